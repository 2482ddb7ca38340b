// What both top-level windows share besides the theme: the window object
// reached from its window, the design every window is made from (class,
// title, client size, header, layout table), the message cases they
// handle alike (painting the header and the owner-drawn items, control
// colours, closing, focus across activation), the message loop with the
// keyboard use the plain loop lacks, and the rule that a run outlives a
// request to quit. Each window's own file holds its layout table and its
// own handlers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "ui/layout.h"
#include "win32_theme/theme.h"

namespace vantiro {

// One window's fixed description, in 96-DPI numbers.
struct WindowDesign {
  const wchar_t* class_name;
  const char* title;
  DWORD style;  // WS_VISIBLE there: the window shows as it is created
  int client_width;
  int client_height;
  int least_x;  // the frame's top-left is kept at least here
  int least_y;
  int header_height;
  const char* header_title;
  const char* header_subtitle;
  std::span<const ControlRow> layout;
  int progress_id;  // the owner-drawn progress bar
  int primary_id;   // the primary button, which Enter presses from anywhere
};

// Registers a class with style 0, no extra bytes, the program's icon
// (resource 1, else the system's application icon), the arrow cursor and
// the theme's window brush. The result is not examined: a class that
// cannot be registered makes the window creation fail.
void register_window_class(HINSTANCE instance, const wchar_t* class_name, WNDPROC procedure,
                           const Theme& theme);

// The work area (the screen without the task bar) of the primary monitor,
// where the windows open.
RECT primary_work_area();

// The outer size of a window of `design` laid out at `dpi` (its frame is
// the system's, at the monitor's own DPI).
SIZE frame_size(const WindowDesign& design, int dpi);

// The DPI a window of `design` is laid out at on a monitor of
// `monitor_dpi` whose work area is `work_area`: the monitor's own when the
// window fits there; else the largest step of 24 below it (120 for 144,
// 144 for 150) at which it fits; never below 96 (a monitor of 96 or less
// keeps its own DPI, fitting or not).
int fitting_dpi(const WindowDesign& design, int monitor_dpi, const RECT& work_area);

// The layout DPI of a window of `design` on the primary monitor whose
// DPI is `screen_dpi`.
int layout_dpi_on_screen(const WindowDesign& design, int screen_dpi);

// Where a window with `style` and this client size opens: centred on the
// primary screen, and along each axis on which it fits moved as little as
// needed to lie inside `work_area`; along an axis on which it does not fit
// it starts `least` pixels inside the work area, so that its top-left
// corner (title bar and first controls) stays visible.
RECT placed_frame(int client_width, int client_height, DWORD style, int least_x, int least_y,
                  const RECT& work_area);

// Dialog keys for a window that is not a dialog: Tab and Shift+Tab move the
// focus between the enabled WS_TABSTOP controls in creation order; Enter
// presses the focused owner-drawn button, or `default_button` when the
// focus is elsewhere; Escape asks the window to close (WM_CLOSE, which a
// busy window ignores). Space is the controls' own. True when the message
// was used up.
bool handle_dialog_key(HWND window, const MSG& message, int default_button);

// The window object of one top-level window. The window reaches it through
// its creation parameter and stores it in GWLP_USERDATA until
// WM_NCDESTROY; the object outlives its window (it destroys one that is
// left when it goes).
class WindowBase {
 public:
  WindowBase(HINSTANCE instance, const Theme& theme, const WindowDesign& design);
  virtual ~WindowBase();
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  // Registers the class and creates the window (null when that failed),
  // shows it, calls `created` with its handle and runs the message loop
  // until the window is gone. 0 after the loop, 1 when the window could
  // not be created.
  int run(const std::function<void(HWND)>& created);

 protected:
  HWND window() const { return window_; }
  HINSTANCE instance() const { return instance_; }
  const Theme& theme() const { return theme_; }

  // WM_CREATE: the window's controls and their first state.
  virtual void on_create() = 0;
  // WM_COMMAND from a control (only once on_create has run).
  virtual void on_command(int id) = 0;
  // Whether a run is active: the window then refuses to close, and a
  // request to quit waits until the run has ended.
  virtual bool run_active() const = 0;
  // Every message the shared cases leave (the worker's notification);
  // DefWindowProcW by default.
  virtual LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);

  // The design's controls in table order; `text_of` fills the rows without
  // a fixed text.
  void create_layout(const std::function<std::string(const ControlRow&)>& text_of);
  // The progress bar at `percent` (0 to 100).
  void set_progress(std::uint32_t percent);
  // The control that has, or gets back with the window's activation, the
  // keyboard focus.
  void focus(HWND control);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  HWND create();
  void run_message_loop();
  LRESULT on_erase_background(HDC dc);
  LRESULT on_paint();
  LRESULT on_draw_item(WPARAM wparam, LPARAM lparam);
  LRESULT on_activate(WPARAM wparam, LPARAM lparam);
  void restore_focus();

  HINSTANCE instance_;
  const Theme& theme_;
  const WindowDesign& design_;
  HWND window_ = nullptr;
  bool created_ = false;         // on_create has run
  std::uint32_t progress_ = 0;   // window thread only
  HWND remembered_focus_ = nullptr;
};

}  // namespace vantiro
