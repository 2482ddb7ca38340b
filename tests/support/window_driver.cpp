/*
 * Lets tests drive the program's real windows: they can read back controls' text, fonts, positions
 * and on-screen pixels, answer message boxes, force a high-contrast colour scheme and save screen
 * areas as PNG files. WindowThread starts a thread that sets up COM, the common controls, a
 * message-only sync window and a CBT hook that records the size and style requested for the
 * watched class, and then runs the window mode. Its constructor blocks on ready_ until the created
 * callback hands over the window or the run ends. Test calls post or send messages to that thread,
 * and sync() waits for a marker message posted behind them. The destructor answers any remaining
 * message boxes and closes the window before joining the thread.
 */
#include "support/window_driver.h"

#include <commctrl.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "common/handle.h"
#include "common/text.h"

namespace vantiro::test {
namespace {

// Class names longer than 63 characters are truncated; the comparison ignores case.
bool has_class(HWND window, const wchar_t* name) {
  wchar_t class_name[64] = {};
  GetClassNameW(window, class_name, 64);
  return CompareStringOrdinal(class_name, -1, name, -1, TRUE) == CSTR_EQUAL;
}

// Shared callback for both enumerations: the LPARAM is the vector to fill, and returning TRUE
// keeps the enumeration going.
BOOL CALLBACK collect_window(HWND window, LPARAM into) {
  reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
  return TRUE;
}

std::vector<HWND> thread_windows(DWORD thread_id) {
  std::vector<HWND> windows;
  EnumThreadWindows(thread_id, collect_window, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> children_of(HWND window) {
  std::vector<HWND> children;
  // EnumChildWindows visits every descendant, not only direct children.
  EnumChildWindows(window, collect_window, reinterpret_cast<LPARAM>(&children));
  return children;
}

void put_be32(std::string& out, std::uint32_t value) {
  // Most significant byte first, as PNG requires: 0x01020304 is written as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void put_chunk(std::string& out, const char* kind, const std::string& data) {
  // A PNG chunk is the big-endian data length, the 4-byte type, the data, and then a CRC-32
  // computed over the type and data but not the length.
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(kind, 4) + data;
  out += body;
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// 8-bit RGB PNG from top-down BGRX rows.
std::string encode_png(const std::uint8_t* bgrx, int width, int height) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + width * 3));
  for (int y = 0; y < height; ++y) {
    // Each row is a filter byte of 0 (no filter) followed by width RGB triples, so a width of 2
    // gives 7 bytes per row.
    raw.push_back('\0');
    const std::uint8_t* row = bgrx + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      // BGRX to RGB: byte 2 is red, byte 1 green and byte 0 blue; the fourth byte is dropped.
      raw.push_back(static_cast<char>(row[x * 4 + 2]));
      raw.push_back(static_cast<char>(row[x * 4 + 1]));
      raw.push_back(static_cast<char>(row[x * 4 + 0]));
    }
  }
  // compressBound gives the worst-case size. compress2 at level 9 writes the zlib stream that IDAT
  // holds and updates packed_size to the real length, which the resize then applies.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_size);

  std::string header;
  put_be32(header, static_cast<std::uint32_t>(width));
  put_be32(header, static_cast<std::uint32_t>(height));
  // Bit depth 8 and colour type 2 (truecolour RGB), followed by compression, filter and interlace
  // methods 0.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}

// The window thread's slots and class for the creation hook.
thread_local SIZE* requested_size_slot = nullptr;
thread_local DWORD* requested_style_slot = nullptr;
thread_local const wchar_t* watched_class = nullptr;

// Records the size and style of every window created with the watched class, so a later creation
// of that class overwrites the earlier values. Class atoms (IS_INTRESOURCE) are skipped because
// they are not strings, and here the match is case-sensitive. Other threads see null slots, since
// the slots are thread-local and set only by WindowThread::run.
LRESULT CALLBACK creation_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND && requested_size_slot != nullptr) {
    const CREATESTRUCTW& create = *reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
    if (IS_INTRESOURCE(create.lpszClass) == FALSE &&
        CompareStringOrdinal(create.lpszClass, -1, watched_class, -1, FALSE) == CSTR_EQUAL) {
      *requested_size_slot = SIZE{create.cx, create.cy};
      *requested_style_slot = static_cast<DWORD>(create.style);
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // done is checked before any sleep, so at least one check always runs and a condition that
  // already holds returns true at once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    Sleep(20);
  }
  return true;
}

RECT client_rect_of(HWND control) {
  RECT area{};
  GetWindowRect(control, &area);
  // Maps both corners, as two POINTs, from screen coordinates into the root window's client
  // coordinates.
  MapWindowPoints(nullptr, GetAncestor(control, GA_ROOT), reinterpret_cast<POINT*>(&area), 2);
  return area;
}

std::string text_of(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // The buffer leaves room for the terminator. WM_GETTEXT returns the count copied without it, so
  // the resize drops the zero. Sending to another thread's window waits until that thread handles
  // the message.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return narrow(text);
}

std::vector<HWND> children_in_creation_order(HWND window) {
  std::vector<HWND> children;
  // Only direct children, from GW_CHILD along GW_HWNDNEXT, unlike children_of.
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

std::wstring class_of(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

LOGFONTW font_of(HWND control) {
  LOGFONTW logical{};
  // A control with no font set gives a null HFONT; GetObjectW then fails and the zero-filled
  // LOGFONTW is returned.
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof logical, &logical);
  return logical;
}

COLORREF pixel_of(HWND window, int x, int y) {
  // Forces the window and its children to repaint at once. The point is converted to screen
  // coordinates because it is read from the screen DC, so whatever covers the window at that point
  // is what gets read.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  POINT at{x, y};
  ClientToScreen(window, &at);
  const window_dc screen(nullptr);
  return GetPixel(screen.get(), at.x, at.y);
}

COLORREF pixel_becomes(HWND window, int x, int y, COLORREF expected,
                       std::chrono::milliseconds limit) {
  COLORREF seen = pixel_of(window, x, y);
  (void)wait_until([&] { return (seen = pixel_of(window, x, y)) == expected; }, limit);
  return seen;
}

void press_key(HWND target, WPARAM key) {
  // lParam 1 is a repeat count of one; 0xC0000001 adds the previous-state and transition bits that
  // a key release carries.
  PostMessageW(target, WM_KEYDOWN, key, 1);
  PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

void expect_layout(HWND window, std::span<const ExpectedControl> layout, int dpi) {
  const std::vector<HWND> children = children_in_creation_order(window);
  // ASSERT_EQ returns from the function on a count mismatch, so the loop never indexes past either
  // list.
  ASSERT_EQ(children.size(), layout.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    // Any dpi other than 96 uses the 144 table. The expected RECT's right and bottom hold a width
    // and a height, not edges.
    const RECT expected = dpi == 96 ? layout[i].at96 : layout[i].at144;
    const RECT actual = client_rect_of(children[i]);
    EXPECT_EQ(actual.left, expected.left) << layout[i].what << " at " << dpi;
    EXPECT_EQ(actual.top, expected.top) << layout[i].what << " at " << dpi;
    EXPECT_EQ(actual.right - actual.left, expected.right) << layout[i].what << " at " << dpi;
    EXPECT_EQ(actual.bottom - actual.top, expected.bottom) << layout[i].what << " at " << dpi;
  }
}

std::optional<MessageBoxSeen> find_message_box(DWORD thread_id) {
  for (HWND window : thread_windows(thread_id)) {
    // Only visible dialogs count. The first one found is returned even if no message text is found
    // for it.
    if (!IsWindowVisible(window) || !has_class(window, L"#32770")) continue;
    MessageBoxSeen seen{window, text_of(window), ""};
    // The message is the first Static child with non-empty text; empty Static children are passed
    // over.
    for (HWND child : children_of(window)) {
      if (!has_class(child, L"Static")) continue;
      std::string text = text_of(child);
      if (!text.empty()) {
        seen.text = std::move(text);
        break;
      }
    }
    return seen;
  }
  return std::nullopt;
}

std::optional<MessageBoxSeen> answer_message_box(DWORD thread_id, std::chrono::milliseconds limit) {
  std::optional<MessageBoxSeen> seen;
  // seen is reassigned on every poll, so after success it holds the box from the last check.
  if (!wait_until([&] { return (seen = find_message_box(thread_id)).has_value(); }, limit)) {
    return std::nullopt;
  }
  PostMessageW(seen->box, WM_COMMAND, IDOK, 0);
  // A box that stays open is recorded as a failure, but the box found is still returned.
  EXPECT_TRUE(wait_until([&] { return !IsWindow(seen->box); }, 10s)) << "the message box stayed";
  return seen;
}

namespace {

// The screen's pixels in `area` (screen coordinates), top-down BGRX rows;
// empty when they cannot be read.
std::vector<std::uint8_t> screen_bgrx(const RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const window_dc screen(nullptr);
  const unique_created_dc memory(CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height asks for a top-down DIB, so row 0 is the top of the area.
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const unique_hbitmap bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // A zero-sized area or a failed allocation returns empty here.
  if (!bitmap || bits == nullptr) return {};
  {
    // The bitmap is selected only for the copy; leaving the scope restores the previous object
    // before the bits are read.
    const selected_object select(memory.get(), bitmap.get());
    if (!BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY)) return {};
  }
  // Makes sure GDI has finished writing into the section's memory before it is read directly.
  GdiFlush();
  const auto* begin = static_cast<const std::uint8_t*>(bits);
  return std::vector<std::uint8_t>(begin, begin + static_cast<std::size_t>(width) * height * 4);
}

}  // namespace

std::vector<COLORREF> client_pixels(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  // Taken before the mapping: the client rectangle starts at 0,0, so right is the width.
  const int width = client.right;
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  // Every entry starts as CLR_INVALID, and only pixels that lie on the primary screen are
  // overwritten.
  std::vector<COLORREF> pixels(static_cast<std::size_t>(width) * (client.bottom - client.top), CLR_INVALID);
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT visible{};
  // A window wholly off the screen keeps every entry CLR_INVALID.
  if (!IntersectRect(&visible, &client, &screen)) return pixels;
  const std::vector<std::uint8_t> bgrx = screen_bgrx(visible);
  const int visible_width = visible.right - visible.left;
  for (std::size_t i = 0; i + 3 < bgrx.size(); i += 4) {
    // Screen pixels are mapped back to client coordinates. If the window's left edge lies 10
    // pixels left of the screen, visible.left - client.left is 10, so the first pixel read lands
    // in column 10.
    const int x = static_cast<int>(i / 4) % visible_width + visible.left - client.left;
    const int y = static_cast<int>(i / 4) / visible_width + visible.top - client.top;
    pixels[static_cast<std::size_t>(y) * width + x] = RGB(bgrx[i + 2], bgrx[i + 1], bgrx[i]);
  }
  return pixels;
}

const std::vector<std::pair<int, COLORREF>>& HighContrastScope::scheme() {
  // Built once and shared by the constructor and destructor, so both walk the same indexes in the
  // same order and before_ stays aligned with them.
  static const std::vector<std::pair<int, COLORREF>> colours = {
      {COLOR_WINDOW, RGB(0, 0, 0)},          {COLOR_WINDOWTEXT, RGB(255, 255, 255)},
      {COLOR_BTNFACE, RGB(0, 0, 0)},         {COLOR_BTNTEXT, RGB(255, 255, 255)},
      {COLOR_HIGHLIGHT, RGB(26, 235, 255)},  {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},
      {COLOR_GRAYTEXT, RGB(63, 242, 63)},
  };
  return colours;
}

HighContrastScope::HighContrastScope() {
  std::vector<int> indexes;
  std::vector<COLORREF> colours;
  for (const auto& [index, colour] : scheme()) {
    indexes.push_back(index);
    colours.push_back(colour);
    before_.push_back(GetSysColor(index));
  }
  // The query is replaced with one that always answers true; the destructor passes nullptr
  // instead.
  set_high_contrast_query([] { return true; });
  SetSysColors(static_cast<int>(indexes.size()), indexes.data(), colours.data());
}

HighContrastScope::~HighContrastScope() {
  std::vector<int> indexes;
  for (const auto& entry : scheme()) indexes.push_back(entry.first);
  set_high_contrast_query(nullptr);
  // SetSysColors changes the colours for the whole session, so they are restored in the same index
  // order.
  SetSysColors(static_cast<int>(indexes.size()), indexes.data(), before_.data());
}

bool capture_png(const RECT& area, const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bgrx = screen_bgrx(area);
  if (bgrx.empty()) return false;
  // The size comes from area, which matches what screen_bgrx read.
  const std::string png = encode_png(bgrx.data(), area.right - area.left, area.bottom - area.top);
  std::ofstream out(file, std::ios::binary);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  // The stream state after the write reports success; a file that cannot be opened gives false.
  return static_cast<bool>(out);
}

// --- the window thread -------------------------------------------------------

namespace {

constexpr wchar_t SYNC_CLASS[] = L"VANTIRO_TEST_SYNC";
constexpr UINT SYNC_MESSAGE = WM_APP + 77;

// Posted messages are handled in order, so one posted behind a click is
// handled once the click has been.
LRESULT CALLBACK sync_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == SYNC_MESSAGE) {
    // lparam is the event to set, which is the synced_ handle passed by sync().
    SetEvent(reinterpret_cast<HANDLE>(lparam));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_sync_window() {
  WNDCLASSW sync_class{};
  sync_class.lpfnWndProc = sync_procedure;
  sync_class.hInstance = GetModuleHandleW(nullptr);
  sync_class.lpszClassName = SYNC_CLASS;
  RegisterClassW(&sync_class);  // already there from an earlier window thread: fine
  // HWND_MESSAGE makes this a message-only window that belongs to the calling window thread and is
  // never shown.
  return CreateWindowExW(0, SYNC_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

WindowThread::WindowThread(int dpi, WindowKind kind, RunWindow run_window)
    : kind_(kind),
      run_window_(std::move(run_window)),
      ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      synced_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  // The thread starts only after every member is initialised. Failures of the 60 s wait are
  // recorded without throwing, and window_ stays null if no window was created.
  thread_ = std::thread([this, dpi] { run(dpi); });
  EXPECT_EQ(WaitForSingleObject(ready_, 60000), WAIT_OBJECT_0);
  EXPECT_NE(window_, nullptr) << "the window was not created";
}

InstallerWindowThread::InstallerWindowThread(int dpi, InstallerWindowSeams seams)
    : WindowThread(dpi, {INSTALLER_WINDOW_CLASS, ID_CLOSE},
                   [seams = std::move(seams)](const Theme& theme, const std::function<void(HWND)>& created) {
                     // seams is moved into the lambda, so the window mode reads the copy held by
                     // the thread's RunWindow.
                     return run_installer_window(GetModuleHandleW(nullptr), theme, seams, created);
                   }) {}

namespace {

// An uninstaller window left busy ends its run as the worker would.
void finish_uninstall(HWND window) {
  // Serves as end_run: posts an UninstallDone for the state's install folder, so that the busy
  // window finishes its run and the cancel command can then destroy it.
  post_uninstall_event(window, UninstallDone{UninstallReport{uninstaller_state().install_dir(), 0, {}}});
}

// ID_UNINSTALL_CANCEL serves as the close command for both uninstaller constructors.
constexpr WindowKind UNINSTALLER_KIND = {UNINSTALLER_WINDOW_CLASS, ID_UNINSTALL_CANCEL, finish_uninstall};

}  // namespace

UninstallerWindowThread::UninstallerWindowThread(int dpi, std::filesystem::path install_dir,
                                                 UninstallerWindowSeams seams)
    : WindowThread(dpi, UNINSTALLER_KIND,
                   [install_dir = std::move(install_dir), seams = std::move(seams)](
                       const Theme& theme, const std::function<void(HWND)>& created) {
                     return run_uninstaller_window(GetModuleHandleW(nullptr), theme, install_dir, seams,
                                                   created);
                   }) {}

// The mode makes its own theme; the one the thread offers goes unused.
UninstallerWindowThread::UninstallerWindowThread(std::vector<std::string> arguments,
                                                 UninstallerModeSeams seams)
    : WindowThread(96, UNINSTALLER_KIND,
                   [arguments = std::move(arguments), seams = std::move(seams)](
                       const Theme&, const std::function<void(HWND)>& created) mutable {
                     // mutable lets the lambda store the thread's callback into its own copy of
                     // seams, which is how this mode reports its window.
                     seams.created = created;
                     return run_uninstaller_window_mode(arguments, seams);
                   }) {}

void WindowThread::run(int dpi) {
  // Set first, so that message boxes can be found while the window runs.
  thread_id_ = GetCurrentThreadId();
  const com_apartment apartment(COINIT_APARTMENTTHREADED);
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  sync_window_ = create_sync_window();
  // These must be set before the hook is installed and the window created, or the hook ignores the
  // creation.
  requested_size_slot = &requested_size_;
  requested_style_slot = &requested_style_;
  watched_class = kind_.class_name;
  // A hook for this thread only (no module, the current thread id) sees every window created on
  // it.
  const HHOOK hook = SetWindowsHookExW(WH_CBT, creation_hook, nullptr, GetCurrentThreadId());
  Theme theme = create_theme(dpi);
  // Blocks in the message loop. created fires once the window exists and releases the constructor.
  // exit_code_ is written only after the loop returns, which ended() relies on.
  exit_code_ = run_window_(theme, [this](HWND window) {
    window_ = window;
    SetEvent(ready_);
  });
  UnhookWindowsHookEx(hook);
  DestroyWindow(sync_window_);
  // The class keeps the brush it was registered with: the next window
  // thread registers it afresh with its own theme.
  UnregisterClassW(kind_.class_name, GetModuleHandleW(nullptr));
  release_theme(theme);
  SetEvent(ready_);  // also when the window could not be created
}

WindowThread::~WindowThread() {
  // Each round answers a showing message box before anything else and otherwise re-posts the
  // message, every 30 ms for up to 30 s, until ended() holds.
  const auto close_with = [this](UINT message, WPARAM wparam) {
    return wait_until(
        [&] {
          if (ended(0ms)) return true;
          if (auto box = find_message_box(thread_id_)) {
            PostMessageW(box->box, WM_COMMAND, IDOK, 0);
          } else if (IsWindow(window_)) {
            PostMessageW(window_, message, wparam, 0);
          }
          Sleep(30);
          return false;
        },
        30s);
  };
  // A window left busy by its test ignores WM_CLOSE; the close command
  // destroys it regardless.
  EXPECT_TRUE(close_with(WM_CLOSE, 0)) << "the window did not close";
  // Reached only when WM_CLOSE did not end the run: end_run finishes the busy run so the close
  // command can destroy the window.
  if (!ended(0ms) && kind_.end_run != nullptr && IsWindow(window_)) kind_.end_run(window_);
  if (!ended(0ms) && !close_with(WM_COMMAND, MAKEWPARAM(kind_.close_command, BN_CLICKED))) {
    ADD_FAILURE() << "the window thread does not end";
    // Detached rather than joined so the destructor returns instead of hanging.
    thread_.detach();
    return;
  }
  thread_.join();
  CloseHandle(ready_);
  CloseHandle(synced_);
}

bool WindowThread::checked(int id) const {
  // SendMessageW runs on the window thread, so the read reflects the control's current state.
  return SendMessageW(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void WindowThread::set_text(int id, const std::string& text) const {
  // The converted string lives until SendMessageW returns, and the send waits until the window
  // thread has handled the text.
  SendMessageW(control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widen(text).c_str()));
}

void WindowThread::click(int id) const {
  // Posted rather than sent, so a modal loop the click opens does not block the test; sync() then
  // waits until the click has been handled.
  PostMessageW(control(id), BM_CLICK, 0, 0);
  sync();
}

void WindowThread::command(int id) const {
  // lParam carries the control's handle, as a real BN_CLICKED notification does.
  PostMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control(id)));
  sync();
}

void WindowThread::sync() const {
  ASSERT_TRUE(PostMessageW(sync_window_, SYNC_MESSAGE, 0, reinterpret_cast<LPARAM>(synced_)));
  // After 30 s without a response the failure is recorded and the call returns anyway.
  EXPECT_EQ(WaitForSingleObject(synced_, 30000), WAIT_OBJECT_0) << "the window thread did not respond";
}

bool WindowThread::ended(std::chrono::milliseconds limit) const {
  // Both checks are needed, because the window can be destroyed before run_window_ returns and
  // exit_code_ is stored. Each wait has its own limit, so the total can reach twice the limit.
  return wait_until([this] { return !IsWindow(window_); }, limit) &&
         wait_until([this] { return exit_code_ != -1; }, limit);
}

}  // namespace vantiro::test
