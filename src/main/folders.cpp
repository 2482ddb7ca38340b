/*
 * Chooses the default install and export folders from environment variables, with fixed fallbacks
 * when a variable is missing.
 */
#include "main/folders.h"

#include "common/environment.h"
#include "common/text.h"
#include "elevation/elevation.h"

namespace vantiro {

// Uses the current process's elevation state.
std::filesystem::path default_install_dir() { return default_install_dir(is_elevated()); }

std::filesystem::path default_install_dir(bool elevated) {
  if (elevated) {
    if (auto program_files = env_var("ProgramFiles")) {
      return join(path_from_utf8(*program_files), "VANTIRO");
    }
  } else if (auto local = env_var("LOCALAPPDATA")) {
    return join_all(path_from_utf8(*local), {"Programs", "VANTIRO"});
  }
  // Reached whenever the variable for the given state is missing. An unelevated run without
  // LOCALAPPDATA therefore also gets this folder.
  return std::filesystem::path(L"C:\\Program Files\\VANTIRO");
}

std::filesystem::path default_export_dir() {
  if (auto profile = env_var("USERPROFILE")) {
    return join_all(path_from_utf8(*profile), {"Documents", "VANTIRO", "Exports"});
  }
  return std::filesystem::path(L"C:\\VANTIRO\\Exports");
}

}  // namespace vantiro
