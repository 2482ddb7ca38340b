// The folders proposed when none is given.
#pragma once

#include <filesystem>

namespace vantiro {

// Elevated: %ProgramFiles%\VANTIRO; not elevated:
// %LOCALAPPDATA%\Programs\VANTIRO; otherwise C:\Program Files\VANTIRO.
std::filesystem::path default_install_dir();

// The same choice for a given elevation state.
std::filesystem::path default_install_dir(bool elevated);

// %USERPROFILE%\Documents\VANTIRO\Exports, or C:\VANTIRO\Exports.
std::filesystem::path default_export_dir();

}  // namespace vantiro
