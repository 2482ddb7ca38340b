/*
 * Reads the Windows and account folders from system functions and known-folder lookups, and lists
 * those that must not be cleaned out. read_system_folders fails only when the Windows or system
 * folder cannot be read; any known folder may be absent, and three of read_user_folders' results
 * are copied in. guarded_folders works on a SystemFolders value it is handed, so callers decide
 * where that value comes from.
 */
#include "common/system_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "common/handle.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// A folder function of the GetSystemDirectoryW kind: it returns the length
// written, or the size needed when the buffer is too small, or 0.
template <class Fn>
std::optional<fs::path> folder_from(Fn get) {
  // Starts at MAX_PATH + 1 and grows to the size the function asks for: a 300-character path first
  // returns 301 (its room with the terminator), the buffer becomes 301, and the second call
  // returns 300, below the size, so the text is cut to 300.
  std::wstring text(MAX_PATH + 1, L'\0');
  for (;;) {
    const UINT got = get(text.data(), static_cast<UINT>(text.size()));
    if (got == 0) return std::nullopt;
    if (got < text.size()) {
      text.resize(got);
      return fs::path(std::move(text));
    }
    text.resize(got);
  }
}

}  // namespace

std::optional<fs::path> known_folder(const GUID& id) {
  wchar_t* text = nullptr;
  // KF_FLAG_DONT_VERIFY: the path Windows names, without creating it.
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &text);
  // Frees the returned text on every path, the failure paths included.
  const scope_exit release([&] { CoTaskMemFree(text); });
  // An empty path is treated like a failure.
  if (FAILED(result) || text == nullptr || *text == L'\0') return std::nullopt;
  return fs::path(text);
}

std::optional<SystemFolders> read_system_folders() {
  // The machine's Windows folder, also for a process in a terminal
  // session whose GetWindowsDirectoryW names a private one.
  std::optional<fs::path> windows = folder_from(GetSystemWindowsDirectoryW);
  std::optional<fs::path> system = folder_from(GetSystemDirectoryW);
  if (!windows || !system) return std::nullopt;
  SystemFolders folders;
  folders.windows = std::move(*windows);
  folders.system = std::move(*system);
  folders.program_files = known_folder(FOLDERID_ProgramFiles);
  folders.program_files_x86 = known_folder(FOLDERID_ProgramFilesX86);
  folders.program_data = known_folder(FOLDERID_ProgramData);
  UserFolders user = read_user_folders();
  folders.profile = std::move(user.profile);
  folders.local_app_data = std::move(user.local_app_data);
  folders.roaming_app_data = std::move(user.roaming_app_data);
  return folders;
}

UserFolders read_user_folders() {
  UserFolders folders;
  folders.profile = known_folder(FOLDERID_Profile);
  folders.local_app_data = known_folder(FOLDERID_LocalAppData);
  folders.roaming_app_data = known_folder(FOLDERID_RoamingAppData);
  folders.desktop = known_folder(FOLDERID_Desktop);
  folders.programs = known_folder(FOLDERID_Programs);
  folders.documents = known_folder(FOLDERID_Documents);
  return folders;
}

std::vector<fs::path> guarded_folders(const SystemFolders& folders) {
  std::vector<fs::path> guarded;
  for (const std::optional<fs::path>& folder :
       {folders.profile, folders.local_app_data, folders.roaming_app_data, folders.program_files,
        folders.program_files_x86}) {
    if (folder) guarded.push_back(*folder);
  }
  // The Windows and system folders are not optional, so they join the list without a check.
  guarded.push_back(folders.windows);
  guarded.push_back(folders.system);
  if (folders.program_data) guarded.push_back(*folders.program_data);
  return guarded;
}

}  // namespace vantiro
