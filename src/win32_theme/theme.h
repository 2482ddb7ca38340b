// One look for both windows: the window start-up and shut-down they share,
// the Theme (every brush, pen and font, made once for the screen DPI), the
// DPI rule every layout number goes through, and the painting of the
// header, the owner-drawn buttons and the progress bar.
//
// Window thread only: nothing here is touched by a worker thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/handle.h"

namespace vantiro {

// A layout number written for 96 DPI, in device pixels at `dpi`. Each number
// of a layout is scaled on its own and the results are added; a negative
// quantity is written as the negation of the scaled magnitude.
constexpr int scale(int n, int dpi) { return (n * dpi + 48) / 96; }

// The GDI objects of the look, created for one DPI. Owned by the window mode
// from window_startup() to window_shutdown(); windows only read it.
struct Theme {
  unique_hbrush window_brush;             // window, around buttons and the bar
  unique_hbrush header_brush;             // header band
  unique_hbrush accent_brush;             // accent line under the header
  unique_hbrush divider_brush;            // hairline under the accent line
  unique_hbrush primary_brush;            // primary button face, progress fill
  unique_hbrush primary_pressed_brush;    // pressed primary button
  unique_hbrush secondary_brush;          // secondary button face
  unique_hbrush secondary_pressed_brush;  // pressed secondary button
  unique_hbrush primary_disabled_brush;   // disabled primary button
  unique_hbrush track_brush;              // progress track
  unique_hpen primary_pen;                // primary button border
  unique_hpen secondary_pen;              // secondary button and track border
  unique_hpen focus_pen;                  // border of the focused button
  unique_hfont body_font;
  unique_hfont bold_font;
  unique_hfont title_font;
  unique_hfont subtitle_font;
  unique_hfont log_font;
  int dpi = 96;

  int scale(int n) const { return vantiro::scale(n, dpi); }
};

// The start-up common to both window modes, before the window class is
// registered: per-monitor DPI awareness, a single-threaded COM apartment on
// this thread, the common controls, and the theme for the screen's DPI, or
// for the DPI `layout_dpi` makes of it (a window too large for the screen
// is laid out smaller).
Theme window_startup(int (*layout_dpi)(int screen_dpi) = nullptr);

// Releases the theme and leaves the COM apartment; after the message loop,
// and also when the window could not be created.
void window_shutdown(Theme& theme);

// The 18 objects for `dpi`. Creation results are not tested: a failed
// object stays null and draws nothing.
Theme create_theme(int dpi);

// Deletes the 18 objects (a second call does nothing).
void release_theme(Theme& theme);

// Whether Windows runs a High Contrast theme (SPI_GETHIGHCONTRAST with
// HCF_HIGHCONTRASTON). Asked at every paint, so that a window repainted
// after the setting changed follows it. Everything painted here then takes
// the system's colours (COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE,
// COLOR_BTNTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_GRAYTEXT)
// instead of the theme's; the emblem stays as it is.
bool high_contrast();

// Replaces the question high_contrast() asks (tests: Wine has no High
// Contrast); null restores the system's.
void set_high_contrast_query(bool (*query)());

// The window's background: the theme's window brush, or the system's
// window colour in High Contrast.
HBRUSH window_background(const Theme& theme);
// The same for a painter that has already asked high_contrast(): one
// system query per paint, and the whole paint follows the same answer.
HBRUSH window_background(const Theme& theme, bool contrast);

// The header band: `width` in device pixels, `height` at 96 DPI; the texts
// are single lines, not clipped.
void paint_header(HDC dc, const Theme& theme, int width, int height, std::string_view title,
                  std::string_view subtitle);

// One owner-drawn push button; its label is read from the control each
// time, so a changed text shows at the next paint.
void paint_button(const DRAWITEMSTRUCT& item, const Theme& theme, bool primary);

// The owner-drawn progress bar; `percent` is 0 to 100 (callers clamp).
void paint_progress(const DRAWITEMSTRUCT& item, const Theme& theme, std::uint32_t percent);

// The filled part of a progress bar drawn in `item`: 2 pixels inside the
// track, at least scale(8) wide, never past the right edge minus 2. Empty
// (right == left) for 0 percent.
RECT progress_fill(const RECT& item, std::uint32_t percent, int dpi);

// A group box in High Contrast (WM_PAINT of the control): its frame and
// its title in the system's window text colour, the title on the window
// colour. The system's own painting may keep its visual style's title
// colour, which need not be readable on the High Contrast window colour.
void paint_contrast_group_box(HWND control);

// The answer to WM_CTLCOLORSTATIC and WM_CTLCOLORBTN: dark text, window
// colour, transparent background; returns the window brush (in High
// Contrast the system's window text and window colours).
HBRUSH control_colors(HDC dc, const Theme& theme);

// A visible child control; `font` (when given) is set on it. No handle when
// creation failed.
HWND create_control(DWORD ex_style, std::string_view class_name, std::string_view text, DWORD style,
                    int x, int y, int width, int height, HWND parent, int id, HINSTANCE instance,
                    HFONT font);

// The window's text as UTF-8 (empty when it has none).
std::string window_text(HWND window);

}  // namespace vantiro
