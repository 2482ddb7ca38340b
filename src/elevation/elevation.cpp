/*
 * Answers whether this process runs elevated, probes whether a folder can take a new file, and
 * restarts the program through the shell's "runas" verb. The two handover checks combine these
 * through an ElevationSteps, so tests can replace each step. The uninstaller check asks about
 * elevation first, then runs the write probe, and relaunches only when both say no.
 */
#include "elevation/elevation.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "common/environment.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/system_folders.h"
#include "common/text.h"

namespace vantiro {

bool is_elevated() {
  unique_handle token;
  // A token that cannot be opened or queried counts as not elevated, so callers then take the
  // unelevated path.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
    return false;
  }
  return elevation.TokenIsElevated != 0;
}

UserPlaces current_user_places() {
  UserPlaces places;
  places.rule = link_rule_for(is_elevated());
  places.folders = read_user_folders();
  return places;
}

bool probe_write_access(const std::filesystem::path& folder) {
  if (!create_folders(folder)) return false;
  const std::filesystem::path probe =
      join(folder, ".vantiro_write_probe_" + std::to_string(GetCurrentProcessId()));
  // Only a file this probe creates tells that the folder takes new entries:
  // one left behind (the folder made read-only between a probe's write and
  // its removal) can still be written in a folder that cannot be changed.
  (void)remove_file(probe);
  // CREATE_NEW fails on a name that already exists, which is why the stale probe is removed above.
  // FILE_FLAG_DELETE_ON_CLOSE deletes the probe when this handle closes at the function's end, so
  // a successful probe leaves only the folder behind.
  const unique_hfile file(CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file) return false;
  static constexpr std::uint8_t kOk[] = {'o', 'k'};
  return static_cast<bool>(write_all(file.get(), kOk));
}

bool relaunch_elevated(const std::string& flag) {
  const auto program = current_exe_path();
  if (!program) return false;
  const std::wstring parameters = widen(flag);
  const HINSTANCE result = ShellExecuteW(nullptr, L"runas", program->c_str(), parameters.c_str(),
                                         nullptr, SW_SHOW);
  // ShellExecuteW reports success as a value above 32; 32 or below means the elevated copy did not
  // start.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool handed_over_to_elevated_installer(const ElevationSteps& steps) {
  if (steps.is_elevated()) return false;
  return steps.relaunch_elevated("--gui-elevated");
}

bool handed_over_to_elevated_uninstaller(const std::filesystem::path& install_dir,
                                         const ElevationSteps& steps) {
  if (steps.is_elevated()) return false;
  // A folder this process can already write, such as a per-user installation, is cleaned without
  // asking for elevation.
  if (steps.probe_write_access(install_dir)) return false;
  return steps.relaunch_elevated("--uninstall-elevated");
}

}  // namespace vantiro
