// Driving the program's real windows from a test: a window runs with its
// own message loop on a thread of its own (as the main thread runs it in
// the program), and the test reads its controls back, clicks, answers its
// message boxes and captures what the screen shows.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/installer_window.h"
#include "ui/uninstaller_window.h"
#include "win32_theme/theme.h"

namespace vantiro::test {

using namespace std::chrono_literals;

// Polls `done` every 20 ms until it holds or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s);

// A control's rectangle in its top-level window's client coordinates.
RECT client_rect_of(HWND control);

// The text of a window (any thread), as UTF-8.
std::string text_of(HWND window);

// The window's children in creation order (the order of a layout table).
std::vector<HWND> children_in_creation_order(HWND window);

// A window's class name.
std::wstring class_of(HWND window);

// The font a control was given (WM_GETFONT).
LOGFONTW font_of(HWND control);

// What the screen shows at a point of the window's client area, once the
// window and its children have painted.
COLORREF pixel_of(HWND window, int x, int y);

// pixel_of, read again until it shows `expected` or `limit` passes; the
// last colour read. Wine copies what a window painted to the screen a
// moment later, from the window's own thread, so a read right after the
// paint can still see the colour before it.
COLORREF pixel_becomes(HWND window, int x, int y, COLORREF expected,
                       std::chrono::milliseconds limit = std::chrono::seconds(3));

// Presses a key the way the keyboard does, to the thread of `target`
// (posted, so it passes through the window's message loop).
void press_key(HWND target, WPARAM key);

// Where one control of a layout sits at 96 and at 144 DPI, worked out from
// the design's sums: x, y, width, height.
struct ExpectedControl {
  const char* what;
  RECT at96;
  RECT at144;
};

// Every child of `window`, in creation order, sits where `layout` says for
// `dpi` (96 or 144), and there are as many children as rows.
void expect_layout(HWND window, std::span<const ExpectedControl> layout, int dpi);

// A message box shown by a thread: its caption and its message text.
struct MessageBoxSeen {
  HWND box = nullptr;
  std::string caption;
  std::string text;
};

// The visible message box (dialog class "#32770") of a thread, if any.
std::optional<MessageBoxSeen> find_message_box(DWORD thread_id);

// Waits for a message box of the thread and presses its OK button.
std::optional<MessageBoxSeen> answer_message_box(DWORD thread_id, std::chrono::milliseconds limit = 60s);

// What the screen shows in the window's client area, row by row from the
// top, as COLORREF values; CLR_INVALID where the area lies off the screen.
std::vector<COLORREF> client_pixels(HWND window);

// High Contrast for as long as the object lives: the windows' question
// answered yes (Wine has none) and the system colours set to a black
// high-contrast scheme; the colours in force before come back afterwards.
class HighContrastScope {
 public:
  HighContrastScope();
  ~HighContrastScope();
  HighContrastScope(const HighContrastScope&) = delete;
  HighContrastScope& operator=(const HighContrastScope&) = delete;

  // The scheme's colours, by COLOR_ index.
  static const std::vector<std::pair<int, COLORREF>>& scheme();

 private:
  std::vector<COLORREF> before_;
};

// Writes what the screen shows in `area` (screen coordinates) as a PNG.
bool capture_png(const RECT& area, const std::filesystem::path& file);

// How a window mode runs its window on the calling thread: creates it for
// the theme, hands its handle to `created`, runs the message loop and
// returns the exit code (run_installer_window() with its seams bound).
using RunWindow = std::function<int(const Theme& theme, const std::function<void(HWND)>& created)>;

// What the thread needs to know about the kind of window it runs.
struct WindowKind {
  const wchar_t* class_name;  // registered afresh by every window thread
  int close_command;          // a command that destroys the window once `end_run` has run
  // Ends a run its test left active, for a window that refuses every way
  // of closing while one is (none: the close command alone does).
  void (*end_run)(HWND window) = nullptr;
};

// A window of the program on its own thread, with a theme for `dpi` (the
// window thread is a single-threaded COM apartment, as the window start-up
// makes the main thread).
class WindowThread {
 public:
  WindowThread(int dpi, WindowKind kind, RunWindow run_window);
  // Answers what message boxes remain, closes the window and joins.
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  HWND window() const { return window_; }
  DWORD thread_id() const { return thread_id_; }
  HWND control(int id) const { return GetDlgItem(window_, id); }
  std::string text(int id) const { return text_of(control(id)); }
  bool checked(int id) const;
  bool enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }

  // Sets a control's text (WM_SETTEXT, as typing would leave it).
  void set_text(int id, const std::string& text) const;
  // Posts BM_CLICK to a control and waits until the window thread has
  // handled it (a message box it opened is then showing).
  void click(int id) const;
  // The command a control sends, posted straight to the window (as a key
  // press could before the control is disabled).
  void command(int id) const;
  // Waits until the window thread has handled everything posted before
  // (up to a modal loop it entered, whose dispatching goes on).
  void sync() const;

  // The outer size the program asked CreateWindowExW for (the system may
  // have made the window smaller to fit the screen).
  SIZE requested_size() const { return requested_size_; }
  // The style it asked for (WS_VISIBLE there means created visible).
  DWORD requested_style() const { return requested_style_; }

  // Whether the message loop has ended (the window is gone), waiting up to
  // `limit`.
  bool ended(std::chrono::milliseconds limit = 10s) const;
  int exit_code() const { return exit_code_; }

 private:
  void run(int dpi);

  WindowKind kind_;
  RunWindow run_window_;
  HANDLE ready_ = nullptr;
  HANDLE synced_ = nullptr;           // auto-reset, set by the sync window
  std::atomic<HWND> sync_window_{nullptr};  // a message-only window of the window thread
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> thread_id_{0};
  std::atomic<int> exit_code_{-1};
  SIZE requested_size_{};
  DWORD requested_style_ = 0;
  std::thread thread_;
};

// The installer window of run_installer_window() on its own thread.
class InstallerWindowThread : public WindowThread {
 public:
  explicit InstallerWindowThread(int dpi, InstallerWindowSeams seams = {});
};

// The uninstaller window on its own thread: of run_uninstaller_window()
// working on `install_dir`; or the whole window mode of
// run_uninstaller_window_mode() for these arguments, with its own start-up
// (the screen's DPI) and what follows its loop. The mode must open its
// window: one that hands over to an elevated copy is run directly.
class UninstallerWindowThread : public WindowThread {
 public:
  UninstallerWindowThread(int dpi, std::filesystem::path install_dir, UninstallerWindowSeams seams = {});
  UninstallerWindowThread(std::vector<std::string> arguments, UninstallerModeSeams seams);
};

}  // namespace vantiro::test
