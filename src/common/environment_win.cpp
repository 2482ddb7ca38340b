/*
 * Windows implementation of variable lookup, the running program's path and path joining. Where a
 * length is not known in advance, the API is called again with a larger buffer.
 */
#include <windows.h>

#include <vector>

#include "common/environment.h"
#include "common/text.h"

namespace vantiro {

std::optional<std::string> env_var(std::string_view name) {
  const std::wstring wide_name = widen(name);
  // Clearing the last error lets a zero return be told apart: ERROR_ENVVAR_NOT_FOUND means unset,
  // and anything else means set to the empty string.
  SetLastError(ERROR_SUCCESS);
  DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  for (;;) {
    std::wstring value(needed, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    // A successful copy returns a length below `needed` that excludes the NUL; a larger return is
    // the new required size, so the loop tries again.
    if (got < needed) {
      value.resize(got);
      return narrow(value);
    }
    needed = got;  // it grew in between
  }
}

std::optional<std::filesystem::path> current_exe_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return std::nullopt;
    // A result equal to the buffer size means the path was cut off.
    if (got < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), got));
    // Doubling from 260 gives 520 up to 33280; a path that still does not fit then yields nothing.
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path join(const std::filesystem::path& folder, std::string_view name) {
  std::wstring text = folder.native();
  if (!text.empty() && text.back() != L'\\' && text.back() != L'/') text += L'\\';
  text += widen(name);
  return std::filesystem::path(text);
}

std::filesystem::path join_all(std::filesystem::path folder,
                               std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) folder = join(folder, name);
  return folder;
}

}  // namespace vantiro
