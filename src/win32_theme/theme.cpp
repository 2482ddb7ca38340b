/*
 * Paints the program's windows in a fixed warm palette and switches to the system's colours
 * whenever High Contrast is on. window_startup declares DPI awareness, joins COM, registers the
 * common controls and builds a Theme of GDI brushes, pens and fonts for one DPI; window_shutdown
 * frees them and leaves COM again, so it must pair with the startup call on the same thread. The
 * paint functions ask high_contrast() on every paint, so a change of the system setting shows at
 * the next repaint. The answer comes from a replaceable function pointer, which lets the colour
 * path be chosen without the system setting.
 */
#include "win32_theme/theme.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>

#include "common/system_library.h"
#include "common/text.h"
#include "win32_theme/logo.h"

namespace vantiro {
namespace {

// WINDOW_COLOR is both the window brush's colour and the background colour control_colors hands to
// controls, so the two stay in step from this one constant.
constexpr COLORREF WINDOW_COLOR = RGB(247, 245, 242);
constexpr COLORREF TITLE_TEXT = RGB(36, 32, 28);
constexpr COLORREF SUBTITLE_TEXT = RGB(107, 97, 87);
constexpr COLORREF PRIMARY_TEXT = RGB(255, 254, 252);
constexpr COLORREF SECONDARY_TEXT = RGB(42, 37, 32);
constexpr COLORREF SECONDARY_DISABLED_TEXT = RGB(152, 142, 131);
constexpr COLORREF CONTROL_TEXT = RGB(42, 37, 32);

// Below this the screen's answer is taken for a missing one.
constexpr int LOWEST_SCREEN_DPI = 72;

// When SystemParametersInfoW fails, the answer is false and the normal palette is used.
bool system_high_contrast() {
  HIGHCONTRASTW setting{};
  setting.cbSize = sizeof setting;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0) != FALSE &&
         (setting.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// Atomic, so a query replaced on one thread is read whole by a paint on another; it starts as the
// system query.
std::atomic<bool (*)()> high_contrast_query{system_high_contrast};

unique_hbrush brush(COLORREF color) { return unique_hbrush(CreateSolidBrush(color)); }

unique_hpen pen(int width, COLORREF color) { return unique_hpen(CreatePen(PS_SOLID, width, color)); }

// `size` is the character height at 96 DPI, without internal leading.
unique_hfont font(const wchar_t* face, int size, int weight, int dpi) {
  // A negative height asks GDI for the character height, not the cell height, which matches `size`
  // as described above.
  return unique_hfont(CreateFontW(-scale(size, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face));
}

// Not imported by name: the program must start on Windows 10 releases
// that predate the call, where the manifest's awareness setting holds.
void declare_per_monitor_dpi_awareness() {
  using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  // user32 is already loaded here because this file calls its window functions, so the handle is
  // only borrowed and never freed.
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return;
  const auto set_awareness = reinterpret_cast<SetAwareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  if (set_awareness != nullptr) set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// window_dc(nullptr) is the whole screen; a failed DC or a reading below 72, such as 0, falls back
// to 96.
int screen_dpi() {
  const window_dc screen(nullptr);
  if (!screen) return 96;
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSX);
  return dpi < LOWEST_SCREEN_DPI ? 96 : dpi;
}

void fill(HDC dc, int left, int top, int right, int bottom, HBRUSH with) {
  const RECT area{left, top, right, bottom};
  FillRect(dc, &area, with);
}

// A positive biHeight declares bottom-first rows, which matches LOGO_PIXELS; HALFTONE stretches
// the 96-pixel square to `size`. Without pixels nothing is drawn, and the header band shows
// through.
void draw_logo(HDC dc, int x, int y, int size) {
  const std::uint8_t* pixels = LOGO_PIXELS();
  if (pixels == nullptr) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = LOGO_SIZE;
  info.bmiHeader.biHeight = LOGO_SIZE;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = LOGO_BYTES;
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);  // HALFTONE asks for it after the mode is set
  StretchDIBits(dc, x, y, size, size, 0, 0, LOGO_SIZE, LOGO_SIZE, pixels, &info, DIB_RGB_COLORS,
                SRCCOPY);
}

void text_out(HDC dc, int x, int y, std::string_view text) {
  const std::wstring wide = widen(text);
  TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

// The handles are borrowed, not owned: they belong to the Theme, to a ContrastPens, or are the
// system's shared colour brushes, so they must outlive the look.
struct ButtonLook {
  HBRUSH face;
  HPEN border;
  COLORREF text;
  HFONT font;
  bool focus_mark = false;  // a dotted line inside the border
};

// The pens High Contrast needs, made for one paint.
struct ContrastPens {
  unique_hpen border;
  unique_hpen focus;
  unique_hpen disabled;
};

// Made anew for each paint, so the pens follow any change of the system colours.
ContrastPens contrast_pens(const Theme& theme) {
  return {pen(1, GetSysColor(COLOR_BTNTEXT)), pen(theme.scale(2), GetSysColor(COLOR_BTNTEXT)),
          pen(1, GetSysColor(COLOR_GRAYTEXT))};
}

// In High Contrast: the primary button in the selection colours, the
// others in the button colours (a pressed button swaps them), a disabled
// one greyed, the focused one with a wider border and a dotted mark.
ButtonLook contrast_button_look(const Theme& theme, const ContrastPens& pens, bool primary,
                                UINT state) {
  const HFONT font = primary ? theme.bold_font.get() : theme.body_font.get();
  if ((state & ODS_DISABLED) != 0) {
    return {GetSysColorBrush(COLOR_BTNFACE), pens.disabled.get(), GetSysColor(COLOR_GRAYTEXT), font};
  }
  const bool focused = (state & ODS_FOCUS) != 0;
  // True when exactly one of primary and pressed holds: an idle primary button or a pressed
  // secondary button is shown in the selection colours, and a pressed primary button falls back to
  // the button colours.
  const bool selected_colours = primary != ((state & ODS_SELECTED) != 0);
  return {GetSysColorBrush(selected_colours ? COLOR_HIGHLIGHT : COLOR_BTNFACE),
          (focused ? pens.focus : pens.border).get(),
          GetSysColor(selected_colours ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT), font, focused};
}

// Disabled wins over pressed for the primary face, while its text stays PRIMARY_TEXT; a disabled
// secondary button keeps its face and greys only its text. Outside High Contrast, focus shows only
// as the focus pen, with no dotted mark.
ButtonLook button_look(const Theme& theme, bool primary, UINT state) {
  const bool disabled = (state & ODS_DISABLED) != 0;
  const bool pressed = (state & ODS_SELECTED) != 0;
  const bool focused = (state & ODS_FOCUS) != 0;
  if (primary) {
    const unique_hbrush& face = disabled  ? theme.primary_disabled_brush
                                : pressed ? theme.primary_pressed_brush
                                          : theme.primary_brush;
    return {face.get(), (focused ? theme.focus_pen : theme.primary_pen).get(), PRIMARY_TEXT,
            theme.bold_font.get()};
  }
  return {(pressed ? theme.secondary_pressed_brush : theme.secondary_brush).get(),
          (focused ? theme.focus_pen : theme.secondary_pen).get(),
          disabled ? SECONDARY_DISABLED_TEXT : SECONDARY_TEXT, theme.body_font.get()};
}

void rounded_rect(HDC dc, const RECT& area, HPEN border, HBRUSH face, int corner) {
  const selected_object with_pen(dc, border);
  const selected_object with_brush(dc, face);
  // `corner` is the width and height of the ellipse that rounds each corner.
  RoundRect(dc, area.left, area.top, area.right, area.bottom, corner, corner);
}

// comctl32 is loaded here rather than imported: an import is resolved
// before the program runs, together with the DLLs comctl32 itself needs
// (uxtheme), and those would be taken from the program's own folder. The
// manifest still selects version 6. It stays loaded for the process.
void init_common_controls() {
  static const unique_hmodule comctl32 = load_system_library(L"comctl32.dll");
  using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const auto init = system_function<InitCommonControlsExFn>(comctl32, "InitCommonControlsEx");
  // When comctl32 or its function cannot be found, no classes are registered and startup goes on
  // silently.
  if (!init) return;
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  init(&controls);
}

}  // namespace

Theme window_startup(int (*layout_dpi)(int screen_dpi)) {
  // Awareness is declared first because a DPI-unaware process reads 96 from the screen DC;
  // screen_dpi below then sees the monitor's real value.
  declare_per_monitor_dpi_awareness();
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // balanced in window_shutdown
  init_common_controls();
  const int dpi = screen_dpi();
  // `layout_dpi` lets the caller turn the screen DPI into the DPI the layout uses; null takes the
  // screen's.
  return create_theme(layout_dpi != nullptr ? layout_dpi(dpi) : dpi);
}

void window_shutdown(Theme& theme) {
  release_theme(theme);
  CoUninitialize();
}

// Only the fonts and theme.dpi depend on `dpi`; the pen widths here are fixed device pixels.
Theme create_theme(int dpi) {
  Theme theme;
  theme.window_brush = brush(WINDOW_COLOR);
  // This is the header band colour that the logo's pixels were composited on, according to logo.h,
  // so the two must change together.
  theme.header_brush = brush(RGB(236, 231, 223));
  theme.accent_brush = brush(RGB(117, 107, 96));
  theme.divider_brush = brush(RGB(193, 185, 173));
  theme.primary_brush = brush(RGB(117, 107, 96));
  theme.primary_pressed_brush = brush(RGB(94, 85, 75));
  theme.secondary_brush = brush(RGB(239, 235, 229));
  theme.secondary_pressed_brush = brush(RGB(226, 220, 211));
  theme.primary_disabled_brush = brush(RGB(184, 176, 166));
  theme.track_brush = brush(RGB(232, 227, 219));
  theme.primary_pen = pen(1, RGB(94, 85, 75));
  theme.secondary_pen = pen(1, RGB(193, 185, 173));
  theme.focus_pen = pen(2, RGB(74, 67, 59));
  theme.body_font = font(L"Segoe UI", 13, FW_NORMAL, dpi);
  theme.bold_font = font(L"Segoe UI", 13, FW_BOLD, dpi);
  theme.title_font = font(L"Segoe UI", 20, FW_SEMIBOLD, dpi);
  theme.subtitle_font = font(L"Segoe UI", 12, FW_NORMAL, dpi);
  theme.log_font = font(L"Consolas", 11, FW_NORMAL, dpi);
  theme.dpi = dpi;
  return theme;
}

// Frees every GDI object create_theme made, and only those; theme.dpi is left as it was.
void release_theme(Theme& theme) {
  for (unique_hbrush* b :
       {&theme.window_brush, &theme.header_brush, &theme.accent_brush, &theme.divider_brush,
        &theme.primary_brush, &theme.primary_pressed_brush, &theme.secondary_brush,
        &theme.secondary_pressed_brush, &theme.primary_disabled_brush, &theme.track_brush}) {
    b->reset();
  }
  for (unique_hpen* p : {&theme.primary_pen, &theme.secondary_pen, &theme.focus_pen}) p->reset();
  for (unique_hfont* f : {&theme.body_font, &theme.bold_font, &theme.title_font,
                          &theme.subtitle_font, &theme.log_font}) {
    f->reset();
  }
}

void paint_header(HDC dc, const Theme& theme, int width, int height, std::string_view title,
                  std::string_view subtitle) {
  const bool contrast = high_contrast();
  // `height` and the offsets below are in 96-DPI units. With height 72, the band is 72 units and
  // the logo 50 units, centred vertically and starting 18 units in; the text then begins 28 units
  // plus the logo width from the left edge.
  const int band = theme.scale(height);
  if (contrast) {
    // The band in the window's colour, set off by a rule in its text colour.
    fill(dc, 0, 0, width, band, GetSysColorBrush(COLOR_WINDOW));
    // A rule 3 units thick under the band, then a 1-unit line, mirroring the accent and divider
    // lines of the normal palette.
    fill(dc, 0, band, width, band + theme.scale(3), GetSysColorBrush(COLOR_WINDOWTEXT));
    fill(dc, 0, band + theme.scale(3), width, band + theme.scale(4), GetSysColorBrush(COLOR_WINDOW));
  } else {
    fill(dc, 0, 0, width, band, theme.header_brush.get());
    fill(dc, 0, band, width, band + theme.scale(3), theme.accent_brush.get());
    fill(dc, 0, band + theme.scale(3), width, band + theme.scale(4), theme.divider_brush.get());
  }

  const int logo = theme.scale(height - 22);
  draw_logo(dc, theme.scale(18), (band - logo) / 2, logo);

  SetBkMode(dc, TRANSPARENT);
  const int x = theme.scale(28) + logo;
  // The middle is taken in unscaled units and scaled only where it is used, so both text lines
  // keep their offsets at any DPI.
  const int middle = height / 2;
  const selected_object title_font(dc, theme.title_font.get());
  SetTextColor(dc, contrast ? GetSysColor(COLOR_WINDOWTEXT) : TITLE_TEXT);
  text_out(dc, x, theme.scale(middle - 22), title);
  const selected_object subtitle_font(dc, theme.subtitle_font.get());
  SetTextColor(dc, contrast ? GetSysColor(COLOR_WINDOWTEXT) : SUBTITLE_TEXT);
  text_out(dc, x, theme.scale(middle + 4), subtitle);
}

void paint_button(const DRAWITEMSTRUCT& item, const Theme& theme, bool primary) {
  const HDC dc = item.hDC;
  const bool contrast = high_contrast();
  // The pens must live until the end of the paint, because `look` only borrows them.
  const ContrastPens pens = contrast ? contrast_pens(theme) : ContrastPens{};
  const ButtonLook look = contrast ? contrast_button_look(theme, pens, primary, item.itemState)
                                   : button_look(theme, primary, item.itemState);
  // Filling the whole item first repaints the corners that fall outside the rounded shape.
  FillRect(dc, &item.rcItem, window_background(theme, contrast));
  rounded_rect(dc, item.rcItem, look.border, look.face, theme.scale(7));
  if (look.focus_mark) {
    // The dotted pen is drawn in the label colour; transparent mode leaves the face showing
    // through the gaps between the dots.
    const unique_hpen dotted(CreatePen(PS_DOT, 1, look.text));
    const int inset = theme.scale(4);
    const RECT mark{item.rcItem.left + inset, item.rcItem.top + inset, item.rcItem.right - inset,
                    item.rcItem.bottom - inset};
    SetBkMode(dc, TRANSPARENT);
    const selected_object with_pen(dc, dotted.get());
    const selected_object with_brush(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, mark.left, mark.top, mark.right, mark.bottom);
  }

  // The label is read from the control's own text on each paint, so changing the text with
  // SetWindowText is enough to relabel the button.
  const std::wstring label = widen(window_text(item.hwndItem));
  const selected_object font(dc, look.font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, look.text);
  RECT area = item.rcItem;
  DrawTextW(dc, label.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// The fill sits 2 pixels inside the item and is empty at 0. Above 0, it has at least the scaled
// width of 8 units, so 1 percent can be seen, and it is clipped at the inner right edge. Example:
// an item 204 wide gives inner 200; at 50 percent 100 pixels are filled, so right is left + 102.
RECT progress_fill(const RECT& item, std::uint32_t percent, int dpi) {
  RECT fill_area{item.left + 2, item.top + 2, item.left + 2, item.bottom - 2};
  if (percent == 0) return fill_area;
  int inner = item.right - item.left - 4;
  if (inner < 2) inner = 1;
  std::uint32_t filled = static_cast<std::uint32_t>(inner) * percent / 100;
  const auto least = static_cast<std::uint32_t>(scale(8, dpi));
  if (filled < least) filled = least;
  fill_area.right = std::min(item.left + 2 + static_cast<int>(filled), item.right - 2);
  return fill_area;
}

void paint_progress(const DRAWITEMSTRUCT& item, const Theme& theme, std::uint32_t percent) {
  const HDC dc = item.hDC;
  const bool contrast = high_contrast();
  // High Contrast: a track in the window's colours, filled with the
  // selection colour.
  const unique_hpen contrast_border = contrast ? pen(1, GetSysColor(COLOR_WINDOWTEXT)) : unique_hpen();
  FillRect(dc, &item.rcItem, window_background(theme, contrast));
  rounded_rect(dc, item.rcItem, contrast ? contrast_border.get() : theme.secondary_pen.get(),
               contrast ? GetSysColorBrush(COLOR_WINDOW) : theme.track_brush.get(), theme.scale(7));
  // At 0 only the empty track is drawn.
  if (percent == 0) return;
  const RECT filled = progress_fill(item.rcItem, percent, theme.dpi);
  FillRect(dc, &filled, contrast ? GetSysColorBrush(COLOR_HIGHLIGHT) : theme.primary_brush.get());
}

// Draws a group box's frame in the window-text colour itself. The frame's top edge runs through
// the middle of the title's line height, and the measured title area is filled with the window
// colour so the line does not run through the text.
void paint_contrast_group_box(HWND control) {
  const paint_scope paint(control);
  const HDC dc = paint.get();
  RECT client{};
  GetClientRect(control, &client);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  // The control's own font is selected before the metrics are read, so the frame offset and the
  // label box match the text that is drawn.
  const selected_object with_font(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const unique_hpen frame_pen = pen(1, GetSysColor(COLOR_WINDOWTEXT));
  {
    const selected_object with_pen(dc, frame_pen.get());
    const selected_object with_brush(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, client.left, client.top + metrics.tmHeight / 2, client.right, client.bottom);
  }
  const std::wstring title = widen(window_text(control));
  if (title.empty()) return;
  RECT label{client.left + 7, client.top, client.right - 7, client.top + metrics.tmHeight};
  // DT_CALCRECT only measures: it shrinks `label` to the title's size without drawing, and the
  // drawing follows after the fill.
  DrawTextW(dc, title.c_str(), -1, &label, DT_SINGLELINE | DT_CALCRECT);
  FillRect(dc, &label, GetSysColorBrush(COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  DrawTextW(dc, title.c_str(), -1, &label, DT_SINGLELINE);
}

// Asked anew on each call; nothing is cached.
bool high_contrast() { return high_contrast_query.load()(); }

void set_high_contrast_query(bool (*query)()) {
  // Null puts the system's own query back.
  high_contrast_query = query != nullptr ? query : system_high_contrast;
}

HBRUSH window_background(const Theme& theme) { return window_background(theme, high_contrast()); }

// Taking the decision as a parameter lets one paint use a single answer for every step, instead of
// querying twice.
HBRUSH window_background(const Theme& theme, bool contrast) {
  return contrast ? GetSysColorBrush(COLOR_WINDOW) : theme.window_brush.get();
}

// Meant as the answer to a control's colour message: it sets the text and background colours and
// returns the brush that paints the background. The brush belongs to the Theme or the system, so
// the caller must not delete it.
HBRUSH control_colors(HDC dc, const Theme& theme) {
  const bool contrast = high_contrast();
  SetTextColor(dc, contrast ? GetSysColor(COLOR_WINDOWTEXT) : CONTROL_TEXT);
  SetBkColor(dc, contrast ? GetSysColor(COLOR_WINDOW) : WINDOW_COLOR);
  SetBkMode(dc, TRANSPARENT);
  return window_background(theme, contrast);
}

HWND create_control(DWORD ex_style, std::string_view class_name, std::string_view text, DWORD style,
                    int x, int y, int width, int height, HWND parent, int id, HINSTANCE instance,
                    HFONT font) {
  // WS_CHILD and WS_VISIBLE are always added; for a child window, the HMENU argument carries the
  // control ID.
  const HWND control = CreateWindowExW(
      ex_style, widen(class_name).c_str(), widen(text).c_str(), style | WS_CHILD | WS_VISIBLE, x, y,
      width, height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (control != nullptr && font != nullptr) {
    // TRUE in lParam asks the control to redraw with the new font at once.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  return control;
}

std::string window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // A length of 0 or less, which also covers failure, gives empty text.
  if (length < 1) return {};
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, buffer.data(), length + 1);
  // The string is cut at the count actually copied, which can be smaller than the length asked
  // for; a negative count gives empty text.
  return narrow(std::wstring_view(buffer.data(), static_cast<std::size_t>(std::max(copied, 0))));
}

}  // namespace vantiro
