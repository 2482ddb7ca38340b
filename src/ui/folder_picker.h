// The system's folder selection dialog, for the installer's Browse buttons.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantiro {

// Shows the folder dialog, modal to `owner`, with `title` as its caption
// and opened at `initial` when that names a folder (white space around it
// ignored). The chosen folder's file-system path as UTF-8, or nothing when
// the user cancelled or anything failed (nothing is reported).
std::optional<std::string> pick_folder(HWND owner, std::string_view title, std::string_view initial);

}  // namespace vantiro
