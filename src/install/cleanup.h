// Closing running copies of the renderer and removing earlier
// installations before an install (and during an uninstall). The removal
// is narrow on purpose: only the files the installer itself puts into an
// installation folder, and its "ai" folder, are deleted, never the folder
// as a tree, and folders that look like a source checkout, a drive root or
// a user or system folder are refused. Nothing here fails: every problem
// just means less was removed.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/proven_folder.h"
#include "common/system_folders.h"
#include "install/progress.h"

namespace vantiro {

// The files an install puts into its folder, in the order they are removed.
inline constexpr std::array<std::string_view, 6> cleanup_file_names = {
    "VANTIRO.exe",           "VANTIRO_RivaRare.rbz",        "Uninstall_VANTIRO.exe",
    "Uninstall_VANTIRO.cmd", "Install_SketchUp_Plugin.bat", "export_dir.txt"};

// Asks every running "VANTIRO.exe" to close, then forces the rest, through
// taskkill.exe of the system folder, started with the system's own
// environment; waits 250 and 300 ms so that the processes let go of their
// files. Does nothing without taskkill.
void close_running_instances(const SystemFolders& system);

// The text under which two paths count as the same folder: the canonical
// path when the file system can resolve it (else the path as given), as
// UTF-8, without a leading "\\?\" or trailing separators, lower-cased.
std::string path_key(const std::filesystem::path& path);

// False for an empty path, a root (C:\, \\server\share), a folder holding a
// file "Cargo.toml" or anything named ".git", and the guarded_folders() of
// `system` (the profile, the application data folders, Program Files, the
// Windows and system folders, ProgramData).
bool is_safe_cleanup_dir(const std::filesystem::path& folder, const SystemFolders& system);

// Whether the folder holds an installation: the renderer or the
// uninstaller as a regular file (not a link) of that name.
bool holds_product_files(const std::filesystem::path& folder);

// Whether the folder passes the checks an earlier-installation candidate
// read from a place the user controls must pass: it names the folder
// outright, is the folder itself (its final path is the path given, no
// link on the way), holds an installation and is no guarded folder.
bool is_proven_installation(const std::filesystem::path& folder, const SystemFolders& system);

// Earlier installation folders from the registry, the per-user data file
// and the default locations, in that order: only real folders (not links)
// that is_safe_cleanup_dir accepts, each folder once (by path_key), as
// they were found.
std::vector<std::filesystem::path> find_previous_installations(const SystemFolders& system);

// Deletes the cleanup_file_names files and the "ai" folder of `folder`,
// never the file `keep` (the running program). With `remove_folder`, then
// removes the folder itself if it is empty. Returns how many of those
// items were removed (the folder itself never counts); 0 for a folder that
// is missing, a link, or refused by is_safe_cleanup_dir. The temporary
// files of interrupted writes go too, except those in `staged` (the
// running install's own, waiting to be moved into place).
std::size_t clean_install_dir(const std::filesystem::path& folder,
                              const std::optional<std::filesystem::path>& keep,
                              bool remove_folder, const SystemFolders& system,
                              std::span<const std::filesystem::path> staged = {});

// The install sequence's previous-installation step: reports at 36 (and
// 38 per folder cleaned), closes running copies, cleans every earlier
// installation except the target (`target_key` is its path_key), and with
// `add_shortcuts` removes the old Desktop shortcuts and Start Menu group,
// reached as `places` says (what cannot be proven is left, silently: the
// new shortcuts' step says what it meets there). The files in `staged`
// (this run's) are left alone.
void remove_previous_installations(ProgressSink& sink, const std::string& target_key,
                                   const std::optional<std::filesystem::path>& keep,
                                   bool add_shortcuts, const UserPlaces& places,
                                   const SystemFolders& system,
                                   std::span<const std::filesystem::path> staged = {});

}  // namespace vantiro
