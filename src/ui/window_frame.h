// What both top-level windows share besides the theme: their window class,
// their place on the screen, the message loop with the keyboard use the
// plain loop lacks, and the keyboard focus kept across deactivation.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "win32_theme/theme.h"

namespace vantiro {

// Registers a class with style 0, no extra bytes, the program's icon
// (resource 1, else the system's application icon), the arrow cursor and
// the theme's window brush. The result is not examined: a class that
// cannot be registered makes the window creation fail.
void register_window_class(HINSTANCE instance, const wchar_t* class_name, WNDPROC procedure,
                           const Theme& theme);

// The outer rectangle of a window with `style` and this client size,
// centred on the primary screen and kept at least at (min_x, min_y).
RECT centred_frame(int client_width, int client_height, DWORD style, int min_x, int min_y);

// Dialog keys for a window that is not a dialog: Tab and Shift+Tab move the
// focus between the enabled WS_TABSTOP controls in creation order; Enter
// presses the focused owner-drawn button, or `default_button` when the
// focus is elsewhere; Escape asks the window to close (WM_CLOSE, which a
// busy window ignores). Space is the controls' own. True when the message
// was used up.
bool handle_dialog_key(HWND window, const MSG& message, int default_button);

// GetMessageW, the dialog keys, TranslateMessage, DispatchMessageW, until
// WM_QUIT.
void run_message_loop(HWND window, int default_button);

// Keyboard focus across activation: WM_ACTIVATE remembers the focused
// control when the window is deactivated (then hands on to DefWindowProcW);
// WM_SETFOCUS gives the focus back to it, or to the first enabled tab stop.
LRESULT remember_focus(HWND window, WPARAM wparam, LPARAM lparam, HWND& remembered);
void restore_focus(HWND window, HWND remembered);

// WM_PAINT of both windows: the header across the client area, never
// narrower than the design's client width (in 96-DPI units).
LRESULT paint_window_header(HWND window, const Theme& theme, int design_width, int header_height,
                            std::string_view title, std::string_view subtitle);

// WM_DRAWITEM of both windows: the control `progress_id` is the progress
// bar at `percent`, every other owner-drawn control a button, the primary
// one `primary_id`. Without a drawing record the message goes on to
// DefWindowProcW.
LRESULT draw_window_item(HWND window, const Theme& theme, WPARAM wparam, LPARAM lparam,
                         UINT progress_id, std::uint32_t percent, UINT primary_id);

}  // namespace vantiro
