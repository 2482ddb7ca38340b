// Where a runtime installer lies between its write and its run, and how it
// is run: a fresh private folder of this process's own (removed when the
// installer is done), the file checked through a handle that denies
// writing and deleting, and started while that handle is held, with the
// system's own environment.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/child_environment.h"
#include "common/private_folder.h"
#include "common/result.h"
#include "common/system_folders.h"

namespace vantiro {

// Where the installers are staged and what their children get as TEMP.
// Elevated, the machine's own temporary folder (machine_temp_folder):
// TEMP and TMP of an elevated process may come from the user's
// HKCU\Environment and name a removable stick or a network share, where a
// folder's access list silently does not exist or the server hands the
// process other bytes than the ones checked. Not elevated, the user's
// temporary folder, which is the user's own.
struct StagingPlace {
  std::filesystem::path parent;
  bool elevated = false;
  ChildEnvironment environment;  // the installers' environment
};

// The place for this process, or the OS text of why the user's temporary
// folder is unknown.
Result<StagingPlace> staging_place(bool elevated, const SystemFolders& system);

// A fresh private folder in the place's parent whose name starts with
// `prefix`. Elevated, its volume must keep access lists (asked through the
// folder's own handle), else the folder is removed again and the error is
// "{folder}: its volume keeps no access lists". Other errors are the bare
// OS text.
Result<PrivateFolder> create_staging_folder(const StagingPlace& place, std::string_view prefix);

// Locks the program file, lets `check` inspect it through the locked
// handle, and runs it while the lock is held: from the path the locked
// handle resolves to (so what starts is what was checked, and a failure
// text names the real file), in `working_folder`, with `environment`.
// `before_lock` (tests) acts on the file first. Every failure is a launch
// error text; a refusal is "Refused to run {path}: {reason}".
Result<int> run_checked(const std::filesystem::path& program,
                        const std::vector<std::string>& arguments,
                        const std::function<Status(HANDLE)>& check,
                        const std::filesystem::path& working_folder,
                        const ChildEnvironment& environment,
                        const std::function<void(const std::filesystem::path&)>& before_lock = {});

}  // namespace vantiro
