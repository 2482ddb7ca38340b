// Window layouts as tables of 96-DPI numbers. A coordinate is written as
// the numbers of its design (88 + 22, or 20 + 600 - 96): each number is
// scaled on its own and the scaled numbers are added, so that every
// position and size follows the same rounding at any DPI.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "win32_theme/theme.h"

namespace vantiro {

class Span {
 public:
  constexpr Span() = default;
  // A negative number is subtracted: its magnitude is scaled.
  constexpr Span(std::initializer_list<int> numbers) {
    for (int n : numbers) terms_[count_++] = static_cast<std::int16_t>(n);
  }

  constexpr Span operator+(const Span& more) const {
    Span sum = *this;
    for (std::uint8_t i = 0; i < more.count_; ++i) sum.terms_[sum.count_++] = more.terms_[i];
    return sum;
  }

  // The same number `count` times (a column or row step of a grid).
  static constexpr Span repeat(int number, int count) {
    Span span;
    for (int i = 0; i < count; ++i) span.terms_[span.count_++] = static_cast<std::int16_t>(number);
    return span;
  }

  constexpr int at_96_dpi() const {
    int total = 0;
    for (std::uint8_t i = 0; i < count_; ++i) total += terms_[i];
    return total;
  }

  int pixels(int dpi) const {
    int total = 0;
    for (std::uint8_t i = 0; i < count_; ++i) {
      const int n = terms_[i];
      total += n < 0 ? -scale(-n, dpi) : scale(n, dpi);
    }
    return total;
  }

 private:
  // Enough for the longest sum of either window; a longer one does not
  // compile (the table is built at compile time).
  std::array<std::int16_t, 12> terms_{};
  std::uint8_t count_ = 0;
};

enum class FontRole { body, bold, log };

// One child control: identifier (0 for labels), styles besides WS_CHILD and
// WS_VISIBLE, position and size, font and text. A null text is filled in
// when the window is created (folders, probe results).
struct ControlRow {
  int id;
  DWORD ex_style;
  const char* class_name;
  DWORD style;
  Span x, y, width, height;
  FontRole font;
  const char* text;
};

HFONT font_for(const Theme& theme, FontRole role);

// Creates the rows' controls in table order as children of `parent`;
// `text_of` supplies the text of a row whose text is null. The handles in
// table order (null where creation failed).
std::vector<HWND> create_controls(HWND parent, HINSTANCE instance, const Theme& theme,
                     std::span<const ControlRow> rows,
                     const std::function<std::string(const ControlRow&)>& text_of);

}  // namespace vantiro
