// The user's Desktop and Start Menu folders, shortcut files written through
// the shell's link object, and change notices to Explorer. Everything is per
// user. COM is set up and torn down around each shortcut, so callers need no
// COM of their own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/proven_folder.h"
#include "common/result.h"
#include "elevation/elevation.h"

namespace vantiro {

inline constexpr std::string_view START_MENU_GROUP = "VANTIRO";
inline constexpr std::string_view APP_SHORTCUT_NAME = "VANTIRO.lnk";
inline constexpr std::string_view EXPORTS_SHORTCUT_NAME = "VANTIRO Exports Folder.lnk";
inline constexpr std::string_view UNINSTALL_SHORTCUT_NAME = "Uninstall VANTIRO.lnk";
// The file browser the exports shortcut opens; a fixed path, not looked up.
inline constexpr std::string_view FILE_BROWSER_PATH = "C:\\Windows\\explorer.exe";

enum class ShellChange { created, deleted };

// The user's Desktop: the shell's known folder, or else (when the shell has
// none) %USERPROFILE%\OneDrive\Desktop or %USERPROFILE%\Desktop, whichever
// exists as a folder first.
std::optional<std::filesystem::path> desktop_folder();

// Every folder where an earlier install may have put its Desktop shortcut:
// desktop_folder() and both %USERPROFILE% candidates, without duplicates,
// whether or not they exist.
std::vector<std::filesystem::path> desktop_folders();

// %APPDATA%\Microsoft\Windows\Start Menu\Programs\VANTIRO, or nothing when
// APPDATA is not set. Neither checked nor created.
std::optional<std::filesystem::path> start_menu_folder();

// The same three for a run that reaches the per-user places as `places`
// says: under LinkRule::refuse (elevated) from the folders the system
// names (the Desktop, the profile, the Start Menu's Programs), never from
// the environment; otherwise as above.
std::optional<std::filesystem::path> desktop_folder(const UserPlaces& places);
std::vector<std::filesystem::path> desktop_folders(const UserPlaces& places);
std::optional<std::filesystem::path> start_menu_folder(const UserPlaces& places);

// Writes one shortcut file, creating its folder first. The icon index is
// always 0; `arguments` and `icon` are left unset when absent. Errors are the
// bare I/O text for the folder, or a text naming the failing COM step with
// its HRESULT ("0x" + 8 upper-case hex digits).
Status create_shell_link(const std::filesystem::path& link_path,
                         const std::filesystem::path& target,
                         const std::optional<std::string>& arguments,
                         const std::filesystem::path& working_dir,
                         const std::optional<std::filesystem::path>& icon,
                         std::string_view description);

// create_shell_link for a shortcut `name` in a proven folder: the link
// object saves itself into memory and those bytes are written new and
// moved over `name` through the folder's handle, so a link at the name is
// replaced rather than written through, and no path is saved to (saved by
// path, the shell would follow whatever the path leads to by then). The
// errors are create_shell_link's, a failed write reading as a failed save.
Status place_shell_link(const ProvenFolder& folder, std::string_view name,
                        const std::filesystem::path& target,
                        const std::optional<std::string>& arguments,
                        const std::filesystem::path& working_dir,
                        const std::optional<std::filesystem::path>& icon,
                        std::string_view description);

// The Desktop shortcut and the Start Menu group (application, exports folder,
// uninstaller). Returns the Desktop shortcut's path. Failures of the exports
// and uninstaller shortcuts are ignored; without APPDATA only the Desktop
// shortcut is made.
// The Desktop folder and the group are found and reached (and made) as
// `places` says (ProvenFolder: elevated, no link below the folder the
// system names), and each shortcut's bytes are written through the
// folder's handle under a new name and moved into place, so a link at its
// name is replaced, never written through, and no path is saved to.
Result<std::filesystem::path> create_shortcuts(const std::filesystem::path& install_dir,
                                               const std::filesystem::path& exe_path,
                                               const std::filesystem::path& export_dir,
                                               const std::filesystem::path& uninstaller_path,
                                               const UserPlaces& places = current_user_places());

// Tells Explorer that a file appeared or disappeared, then that its folder
// changed. Synchronous; the outcome is ignored.
void notify_shell(const std::filesystem::path& path, ShellChange change);

// Deletes "VANTIRO.lnk" in every folder of desktop_folders(places) where
// something exists under that name (a link is deleted as a link), telling
// Explorer about each. Each folder is reached as `places` says
// (ProvenFolder: elevated, no link below the folder the system names) and
// the shortcut removed through it. One that cannot be deleted stays and is
// not counted.
RemovalTally remove_desktop_shortcuts(const UserPlaces& places);

// Removes the Start Menu group with everything in it (links inside, or a
// link in its place, are removed as links), through its Programs folder
// reached as `places` says. `removed` is 1 when it existed and went.
RemovalTally remove_start_menu_group(const UserPlaces& places);

}  // namespace vantiro
