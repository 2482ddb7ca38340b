// Driving the real setup windows from a test: a window runs with its own
// message loop on a thread of its own (as the main thread runs it in the
// program), and the test reads its controls back, clicks, answers its
// message boxes and captures what the screen shows.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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

// Writes what the screen shows in `area` (screen coordinates) as a PNG.
bool capture_png(const RECT& area, const std::filesystem::path& file);

// A top-level window run with its own message loop on a thread of its
// own (as the main thread runs it in the program). The thread is a
// single-threaded COM apartment with the common controls initialised, as
// the window start-up makes the main thread. `run` creates the window,
// calls `created` with it once shown and returns the exit code when its
// loop has ended; the window class is unregistered afterwards (a class
// keeps the brush it was registered with, so the next window thread
// registers it afresh with its own theme).
class WindowThread {
 public:
  // What the program asked CreateWindowExW for.
  struct RequestedFrame {
    SIZE size{};
    DWORD style = 0;
  };
  using Runner = std::function<int(const std::function<void(HWND)>& created)>;

  // `unstick` ends what keeps a window that its test left busy from
  // closing (it is called from the test's thread after close requests
  // went unanswered).
  WindowThread(const wchar_t* class_name, Runner run, std::function<void(HWND)> unstick);
  // Answers what message boxes remain, closes the window and joins.
  virtual ~WindowThread();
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
  SIZE requested_size() const { return requested_.size; }
  // The style it asked for (WS_VISIBLE here means created visible).
  DWORD requested_style() const { return requested_.style; }

  // Whether the message loop has ended (the window is gone), waiting up to
  // `limit`.
  bool ended(std::chrono::milliseconds limit = 10s) const;
  int exit_code() const { return exit_code_; }

 private:
  void run(const Runner& runner);

  bool close_within(std::chrono::milliseconds limit) const;

  const wchar_t* class_name_;
  std::function<void(HWND)> unstick_;
  HANDLE ready_ = nullptr;
  HANDLE synced_ = nullptr;           // auto-reset, set by the sync window
  std::atomic<HWND> sync_window_{nullptr};  // a message-only window of the window thread
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> thread_id_{0};
  std::atomic<int> exit_code_{-1};
  RequestedFrame requested_{};
  std::thread thread_;
};

// The installer window of run_installer_window() with a theme for `dpi`.
class InstallerWindowThread : public WindowThread {
 public:
  explicit InstallerWindowThread(int dpi, InstallerWindowSeams seams = {});
};

// The uninstaller window: of run_uninstaller_window() with a theme for
// `dpi`, working on `install_dir`; or the whole window mode of
// run_uninstaller_window_mode() for these arguments (its own start-up, the
// screen's DPI, and whatever follows the loop). The mode must open its
// window: one that hands over to an elevated copy is run directly.
class UninstallerWindowThread : public WindowThread {
 public:
  UninstallerWindowThread(int dpi, std::filesystem::path install_dir, UninstallerWindowSeams seams = {});
  UninstallerWindowThread(std::vector<std::string> arguments, UninstallerModeSeams seams);
};

}  // namespace vantiro::test
