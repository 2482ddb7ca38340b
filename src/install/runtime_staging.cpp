/*
 * Decides where runtime installers are staged and runs them. staging_place picks the parent folder
 * and the installers' environment, create_staging_folder makes a private folder there, and
 * run_checked locks, checks and launches the staged file. The place must come first, since both
 * later calls use what it chose.
 */
#include "install/runtime_staging.h"

#include "common/environment.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/os_error.h"
#include "common/process.h"
#include "common/text.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// Asks through the folder's own handle, so the answer concerns the volume the folder actually lies
// on.
bool keeps_access_lists(HANDLE folder) {
  DWORD flags = 0;
  return GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_PERSISTENT_ACLS) != 0;
}

}  // namespace

Result<StagingPlace> staging_place(bool elevated, const SystemFolders& system) {
  StagingPlace place;
  place.elevated = elevated;
  if (elevated) {
    place.parent = machine_temp_folder(system);
  } else {
    Result<fs::path> temp = user_temp_folder();
    if (!temp) return fail(temp.error());
    place.parent = std::move(*temp);
  }
  place.environment = system_environment(system, place.parent);
  return place;
}

Result<PrivateFolder> create_staging_folder(const StagingPlace& place, std::string_view prefix) {
  Result<PrivateFolder> folder = create_private_folder(place.parent, prefix);
  // A failure, a non-elevated place or a volume with access lists passes the result straight
  // through; only an elevated place on a volume without them turns a created folder into an error.
  if (!folder || !place.elevated || keeps_access_lists(folder->handle())) return folder;
  return fail(display(folder->path()) + ": its volume keeps no access lists");
}

Result<int> run_checked(const fs::path& program, const std::vector<std::string>& arguments,
                        const std::function<Status(HANDLE)>& check, const fs::path& working_folder,
                        const ChildEnvironment& environment,
                        const std::function<void(const fs::path&)>& before_lock) {
  // The hook runs before the lock, so anything it swaps in is what the check then sees.
  if (before_lock) before_lock(program);
  Result<unique_hfile> lock = lock_for_launch(program);
  if (!lock) return fail(lock.error());
  // If the final path cannot be read, the given path is used for the launch and the message.
  const fs::path locked = final_path_of(lock->get()).value_or(program);
  if (Status checked = check(lock->get()); !checked) {
    return fail("Refused to run " + display(locked) + ": " + checked.error());
  }
  return run_program(locked, arguments, working_folder, environment);
}

}  // namespace vantiro
