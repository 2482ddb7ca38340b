/*
 * Builds the environment for child processes from values the system itself reports, never from
 * this process's variables. ChildEnvironment keeps its variables in insertion order and replaces a
 * value by case-insensitive name. block() sorts a copy into the layout CreateProcessW takes.
 * system_environment fills one from SystemFolders and the machine's processor, computer and user
 * names. machine_temp_folder derives a temporary folder from the Windows folder alone.
 */
#include "common/child_environment.h"

#include <windows.h>

#include <algorithm>

#include "common/environment.h"
#include "common/text.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// An ordinal comparison with case ignored (TRUE), so "Path" and "PATH" match whatever the locale.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Uses the same case-ignoring ordinal order as same_name, so the block's sort agrees with how
// names match.
bool name_before(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
}

// "C:" of "C:\Windows"; the path's root name otherwise.
std::string drive_of(const fs::path& folder) { return display(folder.root_name()); }

// GetNativeSystemInfo reports the machine's own processor even to a 32-bit process running under
// emulation; any other architecture falls back to "AMD64".
std::string processor_architecture() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return "AMD64";
    case PROCESSOR_ARCHITECTURE_ARM64: return "ARM64";
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    default: return "AMD64";
  }
}

std::optional<std::string> computer_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // On success, size holds the length without the terminating NUL, so the view covers exactly the
  // name.
  if (!GetComputerNameW(name, &size)) return std::nullopt;
  return narrow(std::wstring_view(name, size));
}

std::optional<std::string> user_name() {
  wchar_t name[257];
  DWORD size = 257;
  // GetUserNameW's size includes the terminating NUL, hence size - 1; 257 leaves room for the
  // 256-character maximum.
  if (!GetUserNameW(name, &size) || size == 0) return std::nullopt;
  return narrow(std::wstring_view(name, size - 1));
}

}  // namespace

// A linear search keeps the first spelling of a name: set("Path","a") then set("PATH","b") leaves
// the single entry Path=b.
void ChildEnvironment::set(std::string_view name, std::string_view value) {
  const std::wstring wide_name = widen(name);
  const std::wstring wide_value = widen(value);
  for (auto& [existing, text] : variables_) {
    if (same_name(existing, wide_name)) {
      text = wide_value;
      return;
    }
  }
  variables_.emplace_back(wide_name, wide_value);
}

std::optional<std::string> ChildEnvironment::get(std::string_view name) const {
  const std::wstring wide_name = widen(name);
  for (const auto& [existing, text] : variables_) {
    if (same_name(existing, wide_name)) return narrow(text);
  }
  return std::nullopt;
}

std::wstring ChildEnvironment::block() const {
  // Sorts a copy, so block() stays const and get() and set() still see insertion order.
  std::vector<std::pair<std::wstring, std::wstring>> sorted = variables_;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return name_before(a.first, b.first); });
  std::wstring text;
  for (const auto& [name, value] : sorted) {
    text += name;
    text += L'=';
    text += value;
    text += L'\0';
  }
  // Ends the block after the last entry's own NUL; with no variables the block is a single NUL.
  text += L'\0';
  return text;
}

fs::path machine_temp_folder(const SystemFolders& folders) {
  const fs::path system_temp = join(folders.windows, "SystemTemp");
  // The attributes describe the entry itself, so a SystemTemp that is missing, a file, or a
  // reparse point (a link or junction) falls back to Windows\Temp.
  const DWORD attributes = GetFileAttributesW(system_temp.c_str());
  const bool real_folder = attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  return real_folder ? system_temp : join(folders.windows, "Temp");
}

ChildEnvironment system_environment(const SystemFolders& system, const fs::path& temp) {
  ChildEnvironment environment;
  const std::string windows = display(system.windows);
  const std::string system32 = display(system.system);
  environment.set("SystemRoot", windows);
  environment.set("windir", windows);
  environment.set("SystemDrive", drive_of(system.windows));
  environment.set("ComSpec", display(join(system.system, "cmd.exe")));
  // With Windows at C:\Windows this is
  // "C:\Windows\System32;C:\Windows;C:\Windows\System32\Wbem;C:\Windows\System32\WindowsPowerShell\v1.0\",
  // ending with that backslash.
  environment.set("PATH", system32 + ";" + windows + ";" + display(join(system.system, "Wbem")) +
                              ";" + display(join_all(system.system, {"WindowsPowerShell", "v1.0"})) +
                              "\\");
  environment.set("PATHEXT", STANDARD_PATHEXT);
  environment.set("TEMP", display(temp));
  environment.set("TMP", display(temp));
  environment.set("OS", "Windows_NT");
  environment.set("PROCESSOR_ARCHITECTURE", processor_architecture());
  SYSTEM_INFO info{};
  // Only the processor count is read here; the architecture comes from the native query above.
  GetSystemInfo(&info);
  environment.set("NUMBER_OF_PROCESSORS", std::to_string(info.dwNumberOfProcessors));
  // A name that cannot be queried is left unset rather than set to empty.
  if (const auto name = computer_name()) environment.set("COMPUTERNAME", *name);
  if (const auto name = user_name()) environment.set("USERNAME", *name);

  // The pairs refer to the optionals in `system` without copying them, and an absent folder is
  // skipped. ProgramFiles and ProgramW6432 both take program_files.
  const std::pair<const char*, const std::optional<fs::path>&> folders[] = {
      {"ProgramFiles", system.program_files},
      {"ProgramW6432", system.program_files},
      {"ProgramFiles(x86)", system.program_files_x86},
      {"ProgramData", system.program_data},
      {"ALLUSERSPROFILE", system.program_data},
      {"USERPROFILE", system.profile},
      {"LOCALAPPDATA", system.local_app_data},
      {"APPDATA", system.roaming_app_data},
  };
  for (const auto& [name, folder] : folders) {
    if (folder) environment.set(name, display(*folder));
  }
  // The Common Files variables are set only when their Program Files folder is known.
  if (system.program_files) {
    environment.set("CommonProgramFiles", display(join(*system.program_files, "Common Files")));
    environment.set("CommonProgramW6432", display(join(*system.program_files, "Common Files")));
  }
  if (system.program_files_x86) {
    environment.set("CommonProgramFiles(x86)",
                    display(join(*system.program_files_x86, "Common Files")));
  }
  return environment;
}

}  // namespace vantiro
