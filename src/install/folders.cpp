/*
 * Computes the default install and export folders, choosing the source by elevation: elevated
 * calls ask the system's known-folder lookup, others read environment variables, and fixed C:
 * paths are the last fallback. It also turns command-line text into absolute paths and tells
 * whether a path is fully qualified.
 */
#include "install/folders.h"

#include <windows.h>

#include <optional>
#include <string>

#include <knownfolders.h>

#include "common/environment.h"
#include "common/file_system.h"
#include "common/system_folders.h"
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
  // Elevated, the environment is the user's to set and must not choose
  // where a machine-wide installation goes.
  if (elevated) {
    // When the known-folder lookup fails, this falls through to the fixed C:\Program Files path,
    // never to the environment.
    if (auto program_files = known_folder(FOLDERID_ProgramFiles)) {
      return join(*program_files, "VANTIRO");
    }
  } else if (auto folder = per_user_install_dir()) {
    return std::move(*folder);
  }
  return std::filesystem::path(L"C:\\Program Files\\VANTIRO");
}

std::filesystem::path default_export_dir() { return default_export_dir(is_elevated()); }

std::filesystem::path default_export_dir(bool elevated) {
  std::optional<std::filesystem::path> profile;
  if (elevated) {
    profile = known_folder(FOLDERID_Profile);
  } else if (auto variable = env_var("USERPROFILE")) {
    profile = path_from_utf8(*variable);
  }
  if (profile) return join_all(*profile, {"Documents", "VANTIRO", "Exports"});
  return std::filesystem::path(L"C:\\VANTIRO\\Exports");
}

std::filesystem::path absolute_path(std::string_view value) {
  const std::filesystem::path path = path_from_utf8(value);
  std::optional<std::wstring> full = full_path_text(path);
  // When full_path_text cannot resolve the text, the path is returned as given and may still be
  // relative.
  if (!full) return path;
  return std::filesystem::path(std::move(*full));
}

bool is_full_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  // OR-ing with 0x20 folds an ASCII capital to lower case, so 'D' (0x44) becomes 'd' (0x64) and
  // one range check covers both cases.
  const wchar_t letter = text.empty() ? L'\0' : static_cast<wchar_t>(text[0] | 0x20);
  if (text.size() >= 3 && letter >= L'a' && letter <= L'z' && text[1] == L':') {
    // "C:relinst" is rejected here because its third character is not a separator.
    return separator(text[2]);
  }
  // "\\server\share" and the "\\?\" forms; a single leading separator
  // means the root of the current drive.
  return text.size() >= 3 && separator(text[0]) && separator(text[1]) && !separator(text[2]);
}

}  // namespace vantiro
