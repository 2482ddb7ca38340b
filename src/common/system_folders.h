// The folders of Windows itself and of the account the process runs as,
// read from the system (the Windows and system folder functions, known
// folders), never from environment variables: an elevated process takes
// part of its environment from the user's HKCU\Environment, which any
// program of that user can write. Code that decides what is safe to touch
// or to run receives them as a value, so that tests can hand in their own.
#pragma once

#include <guiddef.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "common/result.h"

namespace vantiro {

struct SystemFolders {
  std::filesystem::path windows;  // C:\Windows
  std::filesystem::path system;   // C:\Windows\System32
  // Machine-wide known folders; nothing when Windows does not name one.
  std::optional<std::filesystem::path> program_files;      // C:\Program Files
  std::optional<std::filesystem::path> program_files_x86;  // C:\Program Files (x86)
  std::optional<std::filesystem::path> program_data;       // C:\ProgramData
  // The account's own known folders. Windows reads the profile from the
  // machine's profile list; the other two the user may move (HKCU), which
  // only matters where they are used as a place, not as a guard.
  std::optional<std::filesystem::path> profile;
  std::optional<std::filesystem::path> local_app_data;
  std::optional<std::filesystem::path> roaming_app_data;
};

// The account's own folders as the system names them (known folders,
// never environment variables). The user may move any of them (HKCU), so
// they are the user's own wherever they are: a redirected Documents on a
// server share, a Desktop synced to the cloud, or a link Wine makes.
struct UserFolders {
  std::optional<std::filesystem::path> profile;
  std::optional<std::filesystem::path> local_app_data;
  std::optional<std::filesystem::path> roaming_app_data;
  std::optional<std::filesystem::path> desktop;
  std::optional<std::filesystem::path> programs;  // the Start Menu's Programs
  std::optional<std::filesystem::path> documents;
};

// Reads them for the running process, each absent that Windows does not
// name.
UserFolders read_user_folders();

// Reads them for the running process; nothing when even the Windows or
// the system folder cannot be had.
std::optional<SystemFolders> read_system_folders();

// The folders that must never be cleaned out as if they were an
// installation folder: the profile, the local and roaming application
// data, both Program Files folders, the Windows folder, the system folder
// and ProgramData (those that are known).
std::vector<std::filesystem::path> guarded_folders(const SystemFolders& folders);

// The path Windows names for the known folder `id` (a FOLDERID_...), without
// creating it; nothing when it names none.
std::optional<std::filesystem::path> known_folder(const GUID& id);

// The user's temporary folder (GetTempPathW), or the bare OS text of why it
// is unknown. Unlike the folders above it comes from the environment (TMP,
// TEMP) and is the user's to write: a place for the user's own files, never
// one trusted by an elevated process.
Result<std::filesystem::path> user_temp_folder();

}  // namespace vantiro
