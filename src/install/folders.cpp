#include "install/folders.h"

#include "common/environment.h"
#include "common/text.h"
#include "elevation/elevation.h"

namespace vantiro {

std::optional<std::filesystem::path> machine_install_dir() {
  const std::optional<std::string> program_files = env_var("ProgramFiles");
  if (!program_files) return std::nullopt;
  return join(path_from_utf8(*program_files), "VANTIRO");
}

std::optional<std::filesystem::path> per_user_install_dir() {
  const std::optional<std::string> local = env_var("LOCALAPPDATA");
  if (!local) return std::nullopt;
  return join_all(path_from_utf8(*local), {"Programs", "VANTIRO"});
}

std::filesystem::path default_install_dir() { return default_install_dir(is_elevated()); }

std::filesystem::path default_install_dir(bool elevated) {
  std::optional<std::filesystem::path> folder =
      elevated ? machine_install_dir() : per_user_install_dir();
  if (folder) return std::move(*folder);
  return std::filesystem::path(L"C:\\Program Files\\VANTIRO");
}

std::filesystem::path default_export_dir() {
  if (auto profile = env_var("USERPROFILE")) {
    return join_all(path_from_utf8(*profile), {"Documents", "VANTIRO", "Exports"});
  }
  return std::filesystem::path(L"C:\\VANTIRO\\Exports");
}

}  // namespace vantiro
