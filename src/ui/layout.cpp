/*
 * Turns a table of control rows into child windows. font_for maps a row's font role to one of the
 * theme's fonts, and create_controls scales each row's spans at the theme's DPI and creates the
 * controls in table order.
 */
#include "ui/layout.h"

namespace vantiro {

HFONT font_for(const Theme& theme, FontRole role) {
  switch (role) {
    case FontRole::bold:
      return theme.bold_font.get();
    case FontRole::log:
      return theme.log_font.get();
    // The body role leaves the switch and shares the final return.
    case FontRole::body:
      break;
  }
  return theme.body_font.get();
}

std::vector<HWND> create_controls(HWND parent, HINSTANCE instance, const Theme& theme,
                                  std::span<const ControlRow> rows,
                                  const std::function<std::string(const ControlRow&)>& text_of) {
  std::vector<HWND> controls;
  controls.reserve(rows.size());
  for (const ControlRow& row : rows) {
    // Only a null text asks text_of; an empty string such as the progress row's "" is used as it
    // is.
    const std::string text = row.text != nullptr ? std::string(row.text) : text_of(row);
    // Each handle is pushed whatever its value, so controls[i] always belongs to rows[i], and
    // create_layout relies on this when it walks both lists by index.
    controls.push_back(create_control(row.ex_style, row.class_name, text, row.style, row.x.pixels(theme.dpi),
                   row.y.pixels(theme.dpi), row.width.pixels(theme.dpi),
                   row.height.pixels(theme.dpi), parent, row.id, instance,
                   font_for(theme, row.font)));
  }
  return controls;
}

}  // namespace vantiro
