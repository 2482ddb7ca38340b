// The uninstall sequence: one ordered procedure that removes an
// installation, reporting one line per step to a ProgressSink, and the
// choice of the folder it works on when none is given. Both the silent
// uninstall and the uninstaller window run it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/system_folders.h"
#include "elevation/elevation.h"
#include "install/progress.h"

namespace vantiro {

struct UninstallOptions {
  std::filesystem::path install_dir;
  bool remove_sketchup_plugins = true;
};

struct UninstallReport {
  std::filesystem::path install_dir;       // as the options gave it
  std::size_t desktop_links_removed = 0;   // "VANTIRO.lnk" files deleted
  std::vector<std::uint32_t> su_removed;   // in SKETCHUP_YEARS order
  // Set when nothing at all was removed: the text says why (and where the
  // installation is, when it is elsewhere).
  std::optional<std::string> refused;
  // The product's files (names in the installation folder) that could not
  // be removed; the uninstaller and the entry in the list of installed
  // programs then stay, so that the uninstall can be run again.
  std::vector<std::string> remaining;
  // The folder held the installation when the uninstall started: only
  // then may the self-removal remove it.
  bool held_installation = false;

  // Everything of the installation went (the running program aside).
  bool complete() const { return !refused && remaining.empty(); }
};

// The line and summary texts for an uninstall that did not complete: the
// refusal, or the files that remain.
std::string incomplete_uninstall_text(const UninstallReport& report);

// What the sequence takes from its surroundings; production uses the
// defaults.
struct UninstallEnvironment {
  // Never deleted, whatever folder it lies in.
  std::optional<std::filesystem::path> running_program = current_exe_path();
  // An elevated uninstall works only on folders it can prove.
  bool elevated = is_elevated();
  // How the per-user places (data folder, plugin folders) are reached.
  UserPlaces user_places = current_user_places();
  // The guarded folders and the system's programs; without them the
  // renderer is not closed and no application file is removed.
  std::optional<SystemFolders> system_folders = read_system_folders();
};

// Closes the renderer, then removes the shortcuts, the registrations, the
// per-user data files, optionally the SketchUp plugin of every supported
// year (per-user plugin folders only) and the known application files.
// Left in place: the export folder, project files, unknown files in the
// installation folder and the running program; the folder itself too,
// unless the uninstall runs elevated and the folder, which held the
// installation, is empty by then (it goes through its handle: the
// self-removal names only folders below Program Files when elevated). Runs on
// the calling thread, blocking while taskkill runs.
//
// Which folder it works on, and what it may claim:
// - A folder that holds no installation while the registered folder
//   (InstallDir, then InstallLocation) does: nothing is removed and the
//   report is refused, naming that folder. (When neither holds one, the
//   leftovers of an installation deleted by hand are removed.)
// - Not elevated, an installation folder this process cannot write (the
//   write probe) is refused before anything is removed: it needs
//   administrator rights.
// - Elevated, the files are removed only from the running program's own
//   installation folder or from a folder that proves to be an installation
//   (is_proven_installation); an installation folder that cannot be proven
//   is refused, and a folder without an installation is left alone.
// - The uninstaller and the uninstall entry go only after every other file
//   of the product went; what could not be removed is reported (a line at
//   86 and report.remaining) and the last line then says so.
// Every other failure is ignored and only shows as a smaller report.
UninstallReport run_uninstall(const UninstallOptions& options, ProgressSink& sink,
                              const UninstallEnvironment& environment = {});

// Whether a program's file name (without its last extension, lower-cased)
// contains "uninstall": such a program is an installed uninstaller.
bool is_uninstaller_name(const std::filesystem::path& program);

// The installation folder to uninstall when none is given, first match:
// the running program's folder when the program is an uninstaller by name
// or the folder holds the file "VANTIRO.exe"; the registered InstallDir,
// then InstallLocation (trimmed, empty ones skipped); default_install_dir().
std::filesystem::path find_uninstall_dir();

// The same for a given running program (nothing when it is unknown).
std::filesystem::path find_uninstall_dir(const std::optional<std::filesystem::path>& running_program);

}  // namespace vantiro
