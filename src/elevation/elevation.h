// Elevation: the token query, the write probe that tells whether a folder
// can be changed without elevation, and the relaunch through the shell's
// "runas" verb. Every failure is a false answer; none is reported.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/proven_folder.h"

namespace vantiro {

// Whether the process token reports elevation; asked afresh on every call.
bool is_elevated();

// The per-user places rule of this process: elevated, links are refused
// on the way from the profile folder the system names for the account;
// not elevated, the user's own links are followed.
UserPlaces current_user_places();

// Whether the folder exists or can be created (it is then left in place)
// and a file can be written in it.
bool probe_write_access(const std::filesystem::path& folder);

// Starts an elevated copy of the running program with `flag` as its only
// argument; true when the shell reports the copy started.
bool relaunch_elevated(const std::string& flag);

// The calls the two checks make; tests stand in for the prompt (and for a
// folder that cannot be written, which Wine's elevated token never meets).
struct ElevationSteps {
  std::function<bool()> is_elevated = vantiro::is_elevated;
  std::function<bool(const std::filesystem::path& folder)> probe_write_access =
      vantiro::probe_write_access;
  std::function<bool(const std::string& flag)> relaunch_elevated = vantiro::relaunch_elevated;
};

// The check before the installer window: true when this process should end
// at once because an elevated copy has taken over.
bool handed_over_to_elevated_installer(const ElevationSteps& steps = {});

// The check before the uninstaller window, for the folder it will clean:
// true when this process should end at once because an elevated copy,
// started with "--uninstall-elevated" alone, has taken over. A folder this
// process can write (a per-user installation) needs no elevation.
bool handed_over_to_elevated_uninstaller(const std::filesystem::path& install_dir,
                                         const ElevationSteps& steps = {});

}  // namespace vantiro
