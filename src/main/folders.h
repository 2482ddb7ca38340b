// The folders proposed when none is given.
#pragma once

#include <filesystem>

namespace vantiro {

// Elevated: %ProgramFiles%\VANTIRO; not elevated:
// %LOCALAPPDATA%\Programs\VANTIRO; otherwise C:\Program Files\VANTIRO.
std::filesystem::path default_install_dir();

// %USERPROFILE%\Documents\VANTIRO\Exports, or C:\VANTIRO\Exports.
std::filesystem::path default_export_dir();

}  // namespace vantiro
