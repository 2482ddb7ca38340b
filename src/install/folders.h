// The folders proposed when none is given, shared by the install, the
// uninstall, the earlier-installation cleanup and the windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vantiro {

// %ProgramFiles%\VANTIRO, where a machine-wide installation goes; nothing
// when ProgramFiles is not set.
std::optional<std::filesystem::path> machine_install_dir();

// %LOCALAPPDATA%\Programs\VANTIRO, where a per-user installation goes;
// nothing when LOCALAPPDATA is not set.
std::optional<std::filesystem::path> per_user_install_dir();

// Elevated: the system's Program Files folder (FOLDERID_ProgramFiles, not
// the environment)\VANTIRO; not elevated: per_user_install_dir(); when
// that one is not known: C:\Program Files\VANTIRO.
std::filesystem::path default_install_dir();

// The same choice for a given elevation state.
std::filesystem::path default_install_dir(bool elevated);

// {profile}\Documents\VANTIRO\Exports, or C:\VANTIRO\Exports without a
// profile. The profile is %USERPROFILE% when not elevated and the one the
// system names for the account when elevated.
std::filesystem::path default_export_dir();
std::filesystem::path default_export_dir(bool elevated);

// A path given on the command line, made absolute against the current
// folder as it is read: it is written into the registry, the shortcuts and
// the data files, and cleaned, by code whose current folder is another
// (System32 in an elevated copy started by the shell). Unchanged when the
// system cannot make it absolute.
std::filesystem::path absolute_path(std::string_view value);

// Whether a path names its place outright, whatever the current folder and
// drive: a drive path ("C:\...") or a network path ("\\server\share...").
// "relinst", "C:relinst" and "\relinst" are not.
bool is_full_path(const std::filesystem::path& path);

}  // namespace vantiro
