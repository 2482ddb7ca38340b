// The look both windows share: the DPI rule, the theme's objects, and what
// the painting routines put on a real device context.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/handle.h"
#include "common/text.h"
#include "ui/layout.h"
#include "win32_theme/logo.h"
#include "win32_theme/theme.h"

namespace vantiro {
namespace {

// The rows check rounding to the nearest pixel with halves going up: 13 at 144 DPI is 19.5 and
// gives 20, 7 at 144 is 10.5 and gives 11, and 478 at 120 is 597.5 and gives 598. Values just
// above a whole number drop back, as 1 at 120 (1.25) gives 1.
TEST(Scale, RoundsHalvesUpNumberByNumber) {
  struct Case {
    int n, dpi, pixels;
  };
  const Case cases[] = {
      {13, 96, 13},   {13, 120, 16},  {13, 144, 20}, {0, 144, 0},    {1, 144, 2},
      {1, 120, 1},    {3, 120, 4},    {4, 120, 5},   {7, 120, 9},    {7, 144, 11},
      {48, 120, 60},  {88, 144, 132}, {22, 144, 33}, {640, 144, 960}, {700, 144, 1050},
      {192, 110, 220}, {384, 110, 440}, {8, 144, 12}, {478, 120, 598}, {600, 168, 1050},
  };
  for (const Case& c : cases) {
    // Streaming the number and the DPI names the failing row, since one loop covers every case.
    EXPECT_EQ(scale(c.n, c.dpi), c.pixels) << c.n << " at " << c.dpi;
  }
}

// A Span is scaled one term at a time and the rounded terms are then added, so its pixel count can
// differ from scaling the plain sum.
TEST(Scale, SumsAreScaledTermByTerm) {
  // 88 + 22 at 144 DPI is 132 + 33, one below 88 + 22 - 1 scaled whole.
  EXPECT_EQ((Span{88, 22}).pixels(144), 165);
  // The -1 term is 1.5 at 144 DPI, rounded up to 2 and then negated, so the total is 132 + 33 - 2
  // = 163.
  EXPECT_EQ((Span{88, 22, -1}).pixels(144), 163);
  // 600 - 112 - 10 at 120 DPI: 750 - 140 - 13, not scale(478) = 598.
  EXPECT_EQ((Span{600, -112, -10}).pixels(120), 597);
  // A subtracted number is the negation of its scaled magnitude.
  EXPECT_EQ((Span{-13}).pixels(120), -16);
  // repeat(192, 2) adds two terms of 192, so the sum is 20 + 14 + 192 + 192 = 418, unchanged at 96
  // DPI.
  EXPECT_EQ((Span{20, 14} + Span::repeat(192, 2)).pixels(96), 418);
  // at_96_dpi must agree with pixels(96) for the same Span.
  EXPECT_EQ((Span{20, 14} + Span::repeat(192, 2)).at_96_dpi(), 418);
  // An empty Span is zero at any DPI.
  EXPECT_EQ(Span{}.pixels(144), 0);
}

// Reads back the logical font behind a handle. GetObjectW returns the number of bytes it filled,
// so any other count flags a handle that is not a font, and the struct then stays zeroed.
LOGFONTW font_of(HFONT font) {
  LOGFONTW logical{};
  EXPECT_EQ(GetObjectW(font, sizeof logical, &logical), static_cast<int>(sizeof logical));
  return logical;
}

TEST(CreateTheme, FontsFollowTheDpi) {
  struct Case {
    int dpi;
    std::array<int, 5> heights;  // body, bold, title, subtitle, log
  };
  // Each height is the negated scaled size of 13, 13, 20, 12 and 11 at 96 DPI: for example, log 11
  // at 144 is 16.5 and gives -17. A negative lfHeight asks GDI for character height rather than
  // cell height.
  for (const Case& c : {Case{96, {-13, -13, -20, -12, -11}}, Case{144, {-20, -20, -30, -18, -17}},
                        Case{120, {-16, -16, -25, -15, -14}}}) {
    Theme theme = create_theme(c.dpi);
    EXPECT_EQ(theme.dpi, c.dpi);
    struct Expected {
      // A reference into the theme: the table does not own the font, and the theme must outlive
      // it.
      const unique_hfont& font;
      const wchar_t* face;
      int weight;
    };
    // 400, 600 and 700 are GDI's normal, semibold and bold weights.
    const Expected fonts[] = {{theme.body_font, L"Segoe UI", 400},   {theme.bold_font, L"Segoe UI", 700},
                              {theme.title_font, L"Segoe UI", 600},  {theme.subtitle_font, L"Segoe UI", 400},
                              {theme.log_font, L"Consolas", 400}};
    for (std::size_t i = 0; i < std::size(fonts); ++i) {
      const LOGFONTW logical = font_of(fonts[i].font.get());
      EXPECT_EQ(logical.lfHeight, c.heights[i]) << "font " << i << " at " << c.dpi;
      // A zero width lets GDI choose the width that matches the height.
      EXPECT_EQ(logical.lfWidth, 0);
      EXPECT_EQ(logical.lfWeight, fonts[i].weight) << "font " << i;
      EXPECT_EQ(std::wstring(logical.lfFaceName), fonts[i].face);
      EXPECT_FALSE(logical.lfItalic || logical.lfUnderline || logical.lfStrikeOut);
      EXPECT_EQ(logical.lfCharSet, DEFAULT_CHARSET);
      EXPECT_EQ(logical.lfQuality, CLEARTYPE_QUALITY);
    }
    // Each DPI builds a new theme, so each one is released inside the loop.
    release_theme(theme);
  }
}

// Fails the test unless the handle is a solid brush, then returns its colour.
COLORREF brush_color(const unique_hbrush& brush) {
  LOGBRUSH logical{};
  EXPECT_EQ(GetObjectW(brush.get(), sizeof logical, &logical), static_cast<int>(sizeof logical));
  EXPECT_EQ(logical.lbStyle, static_cast<UINT>(BS_SOLID));
  return logical.lbColor;
}

TEST(CreateTheme, BrushesAndPensCarryTheirColours) {
  Theme theme = create_theme(96);
  const std::pair<const unique_hbrush*, COLORREF> brushes[] = {
      {&theme.window_brush, RGB(247, 245, 242)},          {&theme.header_brush, RGB(236, 231, 223)},
      {&theme.accent_brush, RGB(117, 107, 96)},           {&theme.divider_brush, RGB(193, 185, 173)},
      {&theme.primary_brush, RGB(117, 107, 96)},          {&theme.primary_pressed_brush, RGB(94, 85, 75)},
      {&theme.secondary_brush, RGB(239, 235, 229)},       {&theme.secondary_pressed_brush, RGB(226, 220, 211)},
      {&theme.primary_disabled_brush, RGB(184, 176, 166)}, {&theme.track_brush, RGB(232, 227, 219)},
  };
  // Each brush is looked up in turn and compared with its expected colour.
  for (const auto& [brush, color] : brushes) EXPECT_EQ(brush_color(*brush), color);
  // Same colour, separate objects with separate roles.
  EXPECT_NE(theme.accent_brush.get(), theme.primary_brush.get());

  // Each entry lists a pen, its width in pixels and its colour. The focus pen is the only one that
  // is two pixels wide.
  const std::tuple<const unique_hpen*, int, COLORREF> pens[] = {
      {&theme.primary_pen, 1, RGB(94, 85, 75)},
      {&theme.secondary_pen, 1, RGB(193, 185, 173)},
      {&theme.focus_pen, 2, RGB(74, 67, 59)},
  };
  for (const auto& [pen, width, color] : pens) {
    LOGPEN logical{};
    // ASSERT stops the test here, so a failed read does not go on to compare a zeroed LOGPEN.
    ASSERT_EQ(GetObjectW(pen->get(), sizeof logical, &logical), static_cast<int>(sizeof logical));
    EXPECT_EQ(logical.lopnStyle, static_cast<UINT>(PS_SOLID));
    // LOGPEN keeps the pen width in x.
    EXPECT_EQ(logical.lopnWidth.x, width);
    EXPECT_EQ(logical.lopnColor, color);
  }

  // The raw handle is copied before the release, so the test can ask GDI afterwards whether the
  // object still exists.
  const HGDIOBJ window_brush = theme.window_brush.get();
  release_theme(theme);
  // Release must leave every wrapper empty, brushes and fonts alike, which is what makes a second
  // release harmless.
  EXPECT_FALSE(theme.window_brush.valid());
  EXPECT_FALSE(theme.log_font.valid());
  EXPECT_EQ(GetObjectType(window_brush), 0u);  // deleted
  release_theme(theme);                         // a second release does nothing
}

TEST(ProgressFill, FollowsTheFillRule) {
  struct Case {
    RECT bar;
    std::uint32_t percent;
    int dpi;
    RECT fill;
  };
  // In every row the fill is the bar inset by 2 pixels on each side at any DPI. Its width is the
  // inner width times percent / 100, rounded down, but at least scale(8) when the percent is above
  // zero, and its right edge never goes past bar.right - 2. At 0% the right edge equals the left
  // edge. In the 3-pixel bar that limit is 1, left of the fill's start.
  const Case cases[] = {
      {{0, 0, 600, 18}, 0, 96, {2, 2, 2, 16}},      // empty track only
      {{0, 0, 600, 18}, 1, 96, {2, 2, 10, 16}},     // 596 / 100 = 5, raised to 8
      {{0, 0, 600, 18}, 2, 96, {2, 2, 13, 16}},     // 11
      {{0, 0, 600, 18}, 50, 96, {2, 2, 300, 16}},   // 298
      {{0, 0, 600, 18}, 100, 96, {2, 2, 598, 16}},  // the whole inner width
      {{20, 514, 620, 532}, 100, 96, {22, 516, 618, 530}},
      {{0, 0, 900, 27}, 1, 144, {2, 2, 14, 25}},    // at least scale(8) = 12
      {{0, 0, 5, 18}, 1, 96, {2, 2, 3, 16}},        // W = 1, clamped to right - 2
      {{0, 0, 3, 18}, 60, 96, {2, 2, 1, 16}},
  };
  for (const Case& c : cases) {
    const RECT fill = progress_fill(c.bar, c.percent, c.dpi);
    EXPECT_EQ(fill.left, c.fill.left);
    EXPECT_EQ(fill.top, c.fill.top);
    // Shows the percent and the bar width, the two inputs that fix the right edge.
    EXPECT_EQ(fill.right, c.fill.right) << c.percent << "% of " << c.bar.right - c.bar.left;
    EXPECT_EQ(fill.bottom, c.fill.bottom);
  }
}

// A 32-bit top-down bitmap to paint on, filled with a colour no routine
// uses, so that untouched pixels show.
class Canvas {
 public:
  // Magenta, a colour no theme object uses, so any pixel still showing it was never painted.
  static constexpr COLORREF UNTOUCHED = RGB(255, 0, 255);

  // Builds a memory DC with a DIB section selected into it. This gives direct access to the pixel
  // bytes that GDI draws into.
  Canvas(int width, int height) : width_(width), dc_(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so row 0 is the top row. at() relies on this
    // when it indexes rows.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // 32 bits give 4 bytes per pixel. Rows are then never padded, so the row stride is just the
    // width times 4.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // bits_ receives the address of the pixel memory. That memory belongs to the DIB section and
    // lives as long as bitmap_.
    bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
    // The DC's original bitmap is kept so the destructor can select it back before the DIB section
    // is deleted.
    previous_ = SelectObject(dc_.get(), bitmap_.get());
    // This brush is used only for the first fill and is freed when the constructor ends.
    const unique_hbrush untouched(CreateSolidBrush(UNTOUCHED));
    const RECT all{0, 0, width, height};
    FillRect(dc_.get(), &all, untouched.get());
  }
  // Runs before the members are destroyed, so the DIB is no longer selected into the DC when
  // bitmap_ releases it.
  ~Canvas() { SelectObject(dc_.get(), previous_); }

  HDC dc() const { return dc_.get(); }
  COLORREF at(int x, int y) const {
    // GDI may batch drawing calls, so flushing first makes sure pending output has reached the
    // bits before they are read.
    GdiFlush();
    // Byte offset (y * width + x) * 4: pixel (3, 2) on a 600-wide canvas starts at byte (1200 + 3)
    // * 4 = 4812.
    const auto* pixel = static_cast<const std::uint8_t*>(bits_) + (static_cast<std::size_t>(y) * width_ + x) * 4;
    // The DIB stores blue, green and red in that order, so the bytes are swapped back into a
    // COLORREF.
    return RGB(pixel[2], pixel[1], pixel[0]);
  }
  // Whether any pixel of the rectangle has exactly this colour.
  bool contains(const RECT& area, COLORREF color) const {
    // Scans row by row over the half-open rectangle, so right and bottom are excluded, and returns
    // at the first match.
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        if (at(x, y) == color) return true;
      }
    }
    return false;
  }

 private:
  // Used only as the row stride in at().
  int width_;
  unique_created_dc dc_;
  unique_hbitmap bitmap_;
  void* bits_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// Fills in the fields that the painting routines read from a WM_DRAWITEM for an owner-drawn
// button. The control handle stays null for routines that do not read the control's text.
DRAWITEMSTRUCT item_on(const Canvas& canvas, RECT area, UINT state, HWND control = nullptr) {
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.itemState = state;
  item.hwndItem = control;
  item.hDC = canvas.dc();
  item.rcItem = area;
  return item;
}

TEST(PaintProgress, DrawsTrackAndFill) {
  Theme theme = create_theme(96);
  // The same colour as the primary and accent brushes.
  const COLORREF fill = RGB(117, 107, 96);
  // The track brush's colour.
  const COLORREF track = RGB(232, 227, 219);
  struct Case {
    std::uint32_t percent;
    // These values are the right edges that progress_fill gives for the same bar, as in its test
    // above.
    int fill_end;  // first x after the fill, or 2 for none
  };
  for (const Case& c : {Case{0, 2}, Case{1, 10}, Case{50, 300}, Case{100, 598}}) {
    Canvas canvas(600, 18);
    paint_progress(item_on(canvas, {0, 0, 600, 18}, 0), theme, c.percent);
    // Row 9 is the middle of the 18-pixel bar. ASSERT stops at the first wrong pixel instead of
    // reporting hundreds.
    for (int x = 2; x < c.fill_end; ++x) ASSERT_EQ(canvas.at(x, 9), fill) << c.percent << "% at " << x;
    // At 100% the fill ends at 598, so no track is left to check.
    if (c.fill_end < 598) {
      EXPECT_EQ(canvas.at(c.fill_end, 9), track) << c.percent << "%";
      // A point halfway between the fill's end and the bar's right edge: for example, a fill
      // ending at 10 samples x = 305.
      EXPECT_EQ(canvas.at(300 + c.fill_end / 2, 9), track) << c.percent << "%";
    }
    // The divider colour.
    EXPECT_EQ(canvas.at(0, 9), RGB(193, 185, 173)) << "track border";
    // The window colour, which shows the track is drawn with rounded corners.
    EXPECT_EQ(canvas.at(0, 0), RGB(247, 245, 242)) << "corner outside the rounded track";
    // Every pixel of the item is painted, so nothing of the canvas colour shows through.
    EXPECT_FALSE(canvas.contains({0, 0, 600, 18}, Canvas::UNTOUCHED));
  }
  release_theme(theme);
}

// An owner-drawn button (in a hidden parent) to read the label from.
struct ButtonControl {
  HWND parent;
  HWND window;
  // The parent is a popup without WS_VISIBLE, so it stays hidden. The button gets id 7 and no
  // font, since only its text is read during painting.
  explicit ButtonControl(const char* text)
      : parent(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 50, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr)),
        window(create_control(0, "BUTTON", text, BS_OWNERDRAW, 0, 0, 120, 30, parent, 7,
                              GetModuleHandleW(nullptr), nullptr)) {}
  // Destroying the parent also destroys its child button.
  ~ButtonControl() { DestroyWindow(parent); }
};

TEST(PaintButton, FaceBorderAndTextFollowStyleAndState) {
  Theme theme = create_theme(96);
  ButtonControl button("Install Now");
  ASSERT_NE(button.window, nullptr);
  struct Case {
    bool primary;
    UINT state;
    COLORREF face, border, text;
  };
  // Primary faces use the primary, pressed and disabled brushes. Secondary faces change only when
  // pressed and show a disabled state through grey text. Focus replaces either border with the
  // 2-pixel focus colour, and the primary text colour never changes.
  const Case cases[] = {
      {true, 0, RGB(117, 107, 96), RGB(94, 85, 75), RGB(255, 254, 252)},
      {true, ODS_SELECTED, RGB(94, 85, 75), RGB(94, 85, 75), RGB(255, 254, 252)},
      {true, ODS_DISABLED, RGB(184, 176, 166), RGB(94, 85, 75), RGB(255, 254, 252)},
      {true, ODS_FOCUS, RGB(117, 107, 96), RGB(74, 67, 59), RGB(255, 254, 252)},
      {true, ODS_FOCUS | ODS_SELECTED, RGB(94, 85, 75), RGB(74, 67, 59), RGB(255, 254, 252)},
      {false, 0, RGB(239, 235, 229), RGB(193, 185, 173), RGB(42, 37, 32)},
      {false, ODS_SELECTED, RGB(226, 220, 211), RGB(193, 185, 173), RGB(42, 37, 32)},
      {false, ODS_DISABLED, RGB(239, 235, 229), RGB(193, 185, 173), RGB(152, 142, 131)},
      {false, ODS_FOCUS, RGB(239, 235, 229), RGB(74, 67, 59), RGB(42, 37, 32)},
  };
  for (const Case& c : cases) {
    Canvas canvas(120, 30);
    // The item rectangle covers the whole canvas, so its edges are the canvas edges.
    paint_button(item_on(canvas, {0, 0, 120, 30}, c.state, button.window), theme, c.primary);
    const std::string what = std::string(c.primary ? "primary" : "secondary") + " state " + std::to_string(c.state);
    // A point inside the face, clear of even the 2-pixel border.
    EXPECT_EQ(canvas.at(4, 15), c.face) << what;
    EXPECT_EQ(canvas.at(0, 15), c.border) << what;
    EXPECT_EQ(canvas.at(60, 0), c.border) << what << " (top edge)";
    // Even with the 2-pixel focus pen, only row 0 of the top edge carries the border colour.
    EXPECT_EQ(canvas.at(60, 1), c.face) << what << " (inside the top edge)";
    if (c.border != RGB(74, 67, 59)) {  // the 2-pixel pen reaches into the corner
      // The rounded corner leaves the window colour showing.
      EXPECT_EQ(canvas.at(0, 0), RGB(247, 245, 242)) << what << " (corner)";
    }
    // Only some glyph pixels carry the exact text colour, because glyph edges are blended with the
    // face, so the check asks for any match in the label area.
    EXPECT_TRUE(canvas.contains({20, 5, 100, 25}, c.text)) << what << " (label)";
  }
  release_theme(theme);
}

TEST(PaintButton, LabelIsReadAtPaintTime) {
  Theme theme = create_theme(96);
  ButtonControl button("Install Now");
  Canvas before(160, 30);
  paint_button(item_on(before, {0, 0, 160, 30}, 0, button.window), theme, true);
  // Only the text changes between the two paints: the theme, state and size stay the same, so any
  // difference comes from reading the label again.
  SetWindowTextW(button.window, L"Launch VANTIRO");
  Canvas after(160, 30);
  paint_button(item_on(after, {0, 0, 160, 30}, 0, button.window), theme, true);
  const COLORREF text = RGB(255, 254, 252);
  // The longer label reaches further out on both sides.
  int first_before = 160, first_after = 160;
  // Finds the leftmost column that has any text-coloured pixel on each canvas. A centred longer
  // label starts further left.
  for (int x = 0; x < 160; ++x) {
    for (int y = 0; y < 30; ++y) {
      if (before.at(x, y) == text) first_before = std::min(first_before, x);
      if (after.at(x, y) == text) first_after = std::min(first_after, x);
    }
  }
  EXPECT_LT(first_after, first_before);
  release_theme(theme);
}

TEST(PaintHeader, BandLinesLogoAndTextsAt120Dpi) {
  Theme theme = create_theme(120);
  Canvas canvas(800, 100);
  // The height 70 is given in 96-DPI units: at 120 DPI it becomes 87.5, rounded to 88, so the band
  // covers rows 0 to 87.
  paint_header(canvas.dc(), theme, 800, 70, "VANTIRO Setup", "Subtitle");
  const COLORREF header = RGB(236, 231, 223);
  EXPECT_EQ(canvas.at(799, 0), header);
  EXPECT_EQ(canvas.at(799, 87), header);
  // The accent line is four pixels tall, rows 88 to 91.
  EXPECT_EQ(canvas.at(799, 88), RGB(117, 107, 96));  // accent line 88..91
  EXPECT_EQ(canvas.at(799, 91), RGB(117, 107, 96));
  EXPECT_EQ(canvas.at(799, 92), RGB(193, 185, 173));  // hairline 92
  // Nothing below the hairline is painted.
  EXPECT_EQ(canvas.at(799, 93), Canvas::UNTOUCHED);
  // The 60-pixel logo at (23, 14): its square holds the emblem's colours,
  // the band around it only the header colour.
  int emblem = 0;  // the tile's blue to violet
  // Counts the pixels in the 60-by-60 square whose blue exceeds their red by more than 40.
  for (int y = 14; y < 74; ++y) {
    for (int x = 23; x < 83; ++x) emblem += GetBValue(canvas.at(x, y)) > GetRValue(canvas.at(x, y)) + 40;
  }
  // More than half of the 3600 pixels must be counted.
  EXPECT_GT(emblem, 60 * 60 / 2) << "no emblem inside the logo square";
  // These four pixels lie one step outside the logo square on each side.
  EXPECT_EQ(canvas.at(22, 44), header);
  EXPECT_EQ(canvas.at(83, 44), header);
  EXPECT_EQ(canvas.at(53, 13), header);
  EXPECT_EQ(canvas.at(53, 74), header);
  // Title and subtitle right of the logo (x = scale(28) + 60 = 95).
  EXPECT_TRUE(canvas.contains({95, 16, 300, 45}, RGB(36, 32, 28)));
  EXPECT_TRUE(canvas.contains({95, 48, 300, 70}, RGB(107, 97, 87)));
  // The title colour must not appear left of the text column anywhere in the band.
  EXPECT_FALSE(canvas.contains({0, 0, 94, 88}, RGB(36, 32, 28)));
  release_theme(theme);
}

TEST(Logo, IsAnOpaqueSquareOnTheHeaderColour) {
  const std::uint8_t* pixels = LOGO_PIXELS();
  ASSERT_NE(pixels, nullptr);
  // 36864 bytes is 96 × 96 pixels at 4 bytes each.
  EXPECT_EQ(LOGO_BYTES, 36864u);
  std::size_t header_coloured = 0;
  for (std::size_t i = 0; i < LOGO_BYTES; i += 4) {
    // Every alpha byte must be 255, so the logo has no transparent pixels.
    ASSERT_EQ(pixels[i + 3], 255) << "pixel " << i / 4;
    // The bytes are blue, green and red, so 223, 231, 236 is the header colour RGB(236, 231, 223).
    if (pixels[i] == 223 && pixels[i + 1] == 231 && pixels[i + 2] == 236) ++header_coloured;
  }
  // Blue, green, red: the corners are the header colour, the middle is not.
  for (std::size_t corner : {0u, 95u, 95u * 96u, 96u * 96u - 1u}) {
    EXPECT_EQ(pixels[corner * 4 + 0], 223);
    EXPECT_EQ(pixels[corner * 4 + 1], 231);
    EXPECT_EQ(pixels[corner * 4 + 2], 236);
  }
  // Pixel (48, 48), at byte (4608 + 48) * 4 = 18624.
  const std::size_t middle = (48u * 96u + 48u) * 4;
  EXPECT_FALSE(pixels[middle] == 223 && pixels[middle + 1] == 231 && pixels[middle + 2] == 236);
  // More than four rows' worth of header-coloured pixels, but fewer than half of the 9216.
  EXPECT_GT(header_coloured, 96u * 4u);
  EXPECT_LT(header_coloured, 96u * 96u / 2u);
}

TEST(ControlColors, DarkTextOnTheWindowColour) {
  Theme theme = create_theme(96);
  Canvas canvas(4, 4);
  // OPAQUE is set first so that finding TRANSPARENT afterwards shows control_colors changed the
  // mode.
  SetBkMode(canvas.dc(), OPAQUE);
  // It returns the window brush and sets the DC's colours, the way a handler for a control-colour
  // message would.
  EXPECT_EQ(control_colors(canvas.dc(), theme), theme.window_brush.get());
  EXPECT_EQ(GetTextColor(canvas.dc()), RGB(42, 37, 32));
  EXPECT_EQ(GetBkColor(canvas.dc()), RGB(247, 245, 242));
  EXPECT_EQ(GetBkMode(canvas.dc()), TRANSPARENT);
  release_theme(theme);
}

TEST(CreateControl, TextFontAndStylesAndReadingBack) {
  Theme theme = create_theme(144);
  const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  // The text is UTF-8 with non-ASCII characters and an ampersand. SS_NOPREFIX makes the control
  // show the ampersand as it is.
  const HWND label = create_control(0, "STATIC", "360° & Tour — ünïcode", SS_NOPREFIX, 3, 4, 50, 20,
                                    parent, 42, GetModuleHandleW(nullptr), theme.bold_font.get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(window_text(label), "360° & Tour — ünïcode");
  EXPECT_EQ(GetDlgCtrlID(label), 42);
  // WM_GETFONT returns the font the control was created with.
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), theme.bold_font.get());
  const LONG_PTR style = GetWindowLongPtrW(label, GWL_STYLE);
  // create_control adds WS_CHILD and WS_VISIBLE to the style it is given.
  EXPECT_TRUE((style & WS_CHILD) && (style & WS_VISIBLE) && (style & SS_NOPREFIX));

  SetWindowTextW(label, L"x\xD800y");  // an unpaired surrogate
  // The lone surrogate comes back as U+FFFD, whose UTF-8 bytes are EF BF BD, and the characters
  // around it are kept.
  EXPECT_EQ(window_text(label), "x\xEF\xBF\xBDy");
  SetWindowTextW(label, L"");
  EXPECT_EQ(window_text(label), "");

  // Without a font nothing is set; a class that does not exist gives no
  // handle.
  const HWND plain = create_control(0, "STATIC", "", 0, 0, 0, 5, 5, parent, 43, GetModuleHandleW(nullptr), nullptr);
  // A zero reply means the control was never given a font and uses the system font.
  EXPECT_EQ(SendMessageW(plain, WM_GETFONT, 0, 0), 0);
  // An unknown class gives a null handle even when a font is passed.
  EXPECT_EQ(create_control(0, "NO_SUCH_CLASS", "", 0, 0, 0, 5, 5, parent, 44, GetModuleHandleW(nullptr),
                           theme.body_font.get()),
            nullptr);
  // Destroying the parent also destroys the three controls made in it.
  DestroyWindow(parent);
  release_theme(theme);
}

}  // namespace
}  // namespace vantiro
