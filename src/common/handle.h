// Owners for Windows handles, COM pointers and paired calls. One template
// for every handle kind, with the same verbs everywhere: get, reset,
// release, put. Copies are deleted; closing preserves the thread's last
// error so that a failure can still be read after the owner goes away.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace vantiro {

template <class Traits>
class unique_any {
 public:
  using pointer = typename Traits::pointer;

  unique_any() = default;
  explicit unique_any(pointer value) : value_(value) {}
  unique_any(const unique_any&) = delete;
  unique_any& operator=(const unique_any&) = delete;
  unique_any(unique_any&& other) noexcept : value_(other.release()) {}
  unique_any& operator=(unique_any&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~unique_any() { reset(); }

  pointer get() const { return value_; }
  bool valid() const { return Traits::is_valid(value_); }
  explicit operator bool() const { return valid(); }

  void reset(pointer value = Traits::invalid()) {
    if (Traits::is_valid(value_)) {
      const DWORD last_error = GetLastError();
      Traits::close(value_);
      SetLastError(last_error);
    }
    value_ = value;
  }

  pointer release() { return std::exchange(value_, Traits::invalid()); }

  // For out-parameters: closes what is held and hands out the slot.
  pointer* put() {
    reset();
    return &value_;
  }

 private:
  pointer value_ = Traits::invalid();
};

namespace handle_traits {

// Kernel handles whose "none" value is null (process, thread, mutex...).
struct kernel {
  using pointer = HANDLE;
  static pointer invalid() { return nullptr; }
  static bool is_valid(pointer h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(pointer h) { CloseHandle(h); }
};

// File handles whose "none" value is INVALID_HANDLE_VALUE.
struct file {
  using pointer = HANDLE;
  static pointer invalid() { return INVALID_HANDLE_VALUE; }
  static bool is_valid(pointer h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(pointer h) { CloseHandle(h); }
};

struct hkey {
  using pointer = HKEY;
  static pointer invalid() { return nullptr; }
  static bool is_valid(pointer h) { return h != nullptr; }
  static void close(pointer h) { RegCloseKey(h); }
};

struct hmodule {
  using pointer = HMODULE;
  static pointer invalid() { return nullptr; }
  static bool is_valid(pointer h) { return h != nullptr; }
  static void close(pointer h) { FreeLibrary(h); }
};

struct cotaskmem {
  using pointer = void*;
  static pointer invalid() { return nullptr; }
  static bool is_valid(pointer p) { return p != nullptr; }
  static void close(pointer p) { CoTaskMemFree(p); }
};

// Pens, brushes, fonts and bitmaps: DeleteObject.
template <class T>
struct gdi_object {
  using pointer = T;
  static pointer invalid() { return nullptr; }
  static bool is_valid(pointer h) { return h != nullptr; }
  static void close(pointer h) { DeleteObject(h); }
};

// Device contexts made with CreateCompatibleDC / CreateDCW: DeleteDC.
struct created_dc {
  using pointer = HDC;
  static pointer invalid() { return nullptr; }
  static bool is_valid(pointer h) { return h != nullptr; }
  static void close(pointer h) { DeleteDC(h); }
};

}  // namespace handle_traits

using unique_handle = unique_any<handle_traits::kernel>;
using unique_hfile = unique_any<handle_traits::file>;
using unique_hkey = unique_any<handle_traits::hkey>;
using unique_hmodule = unique_any<handle_traits::hmodule>;
using unique_cotaskmem = unique_any<handle_traits::cotaskmem>;
using unique_hbrush = unique_any<handle_traits::gdi_object<HBRUSH>>;
using unique_hpen = unique_any<handle_traits::gdi_object<HPEN>>;
using unique_hfont = unique_any<handle_traits::gdi_object<HFONT>>;
using unique_hbitmap = unique_any<handle_traits::gdi_object<HBITMAP>>;
using unique_created_dc = unique_any<handle_traits::created_dc>;

// GetDC / ReleaseDC as a pair; a null window means the whole screen.
class window_dc {
 public:
  explicit window_dc(HWND window) : window_(window), dc_(GetDC(window)) {}
  window_dc(const window_dc&) = delete;
  window_dc& operator=(const window_dc&) = delete;
  ~window_dc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// BeginPaint / EndPaint as a pair.
class paint_scope {
 public:
  explicit paint_scope(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
  paint_scope(const paint_scope&) = delete;
  paint_scope& operator=(const paint_scope&) = delete;
  ~paint_scope() { EndPaint(window_, &paint_); }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// SelectObject and the select-back of what was there before, so that a
// painting routine always leaves the device context as it found it.
class selected_object {
 public:
  selected_object(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  selected_object(const selected_object&) = delete;
  selected_object& operator=(const selected_object&) = delete;
  ~selected_object() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// Owns one reference of a COM interface.
template <class T>
class com_ptr {
 public:
  com_ptr() = default;
  com_ptr(const com_ptr&) = delete;
  com_ptr& operator=(const com_ptr&) = delete;
  com_ptr(com_ptr&& other) noexcept : p_(other.release()) {}
  com_ptr& operator=(com_ptr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~com_ptr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset(T* p = nullptr) {
    if (p_ != nullptr) p_->Release();
    p_ = p;
  }
  T* release() { return std::exchange(p_, nullptr); }
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  T* p_ = nullptr;
};

// CoInitializeEx / CoUninitialize as a pair: uninitialises only when the
// initialisation succeeded (S_OK or S_FALSE), leaving a thread that was
// already in another apartment as it was.
class com_apartment {
 public:
  explicit com_apartment(DWORD flags) : result_(CoInitializeEx(nullptr, flags)) {}
  com_apartment(const com_apartment&) = delete;
  com_apartment& operator=(const com_apartment&) = delete;
  ~com_apartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// Runs a callable when the scope ends; for one-off paired calls.
template <class F>
class scope_exit {
 public:
  explicit scope_exit(F f) : f_(std::move(f)) {}
  scope_exit(const scope_exit&) = delete;
  scope_exit& operator=(const scope_exit&) = delete;
  ~scope_exit() {
    if (active_) f_();
  }
  void dismiss() { active_ = false; }

 private:
  F f_;
  bool active_ = true;
};

}  // namespace vantiro
