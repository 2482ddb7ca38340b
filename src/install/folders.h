// The folders proposed when none is given, shared by the install, the
// uninstall, the earlier-installation cleanup and the windows.
#pragma once

#include <filesystem>
#include <optional>

namespace vantiro {

// %ProgramFiles%\VANTIRO, where a machine-wide installation goes; nothing
// when ProgramFiles is not set.
std::optional<std::filesystem::path> machine_install_dir();

// %LOCALAPPDATA%\Programs\VANTIRO, where a per-user installation goes;
// nothing when LOCALAPPDATA is not set.
std::optional<std::filesystem::path> per_user_install_dir();

// Elevated: machine_install_dir(); not elevated: per_user_install_dir();
// when that one is not set: C:\Program Files\VANTIRO.
std::filesystem::path default_install_dir();

// The same choice for a given elevation state.
std::filesystem::path default_install_dir(bool elevated);

// %USERPROFILE%\Documents\VANTIRO\Exports, or C:\VANTIRO\Exports.
std::filesystem::path default_export_dir();

}  // namespace vantiro
