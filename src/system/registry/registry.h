// The registry: every key and value the program writes (all under
// HKEY_CURRENT_USER, native 64-bit view) and the few generic reads the rest
// of the program needs. All other modules reach the registry through here.
// Texts are UTF-8; each call converts at the Windows boundary. Every key an
// operation opens is closed before it returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vantiro {

// The four keys of the registration set, relative to HKEY_CURRENT_USER.
inline constexpr std::string_view APPLICATION_KEY = "Software\\VANTIRO";
inline constexpr std::string_view UNINSTALL_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VANTIRO";
inline constexpr std::string_view EXTENSION_KEY = "Software\\Classes\\.vantiro";
inline constexpr std::string_view CLASS_KEY = "Software\\Classes\\VANTIRO.Project";

// Application version and the version shown in the list of installed programs.
inline constexpr std::string_view APPLICATION_VERSION = "1.0.0";

// Writes one REG_SZ (stored with its terminating zero) under
// HKEY_CURRENT_USER, creating missing keys on the way. An empty value name
// is the key's default value. Errors:
//   "Registry create failed for {key} (code {code})"
//   "Registry write failed for {key}\{value_name} (code {code})"
Status write_string_value(std::string_view key, std::string_view value_name,
                          std::string_view data);

// Writes one REG_DWORD into UNINSTALL_KEY under HKEY_CURRENT_USER. Errors:
//   "Registry create failed for {key} (code {code})"
//   "Registry DWORD write failed for {key}\{value_name} (code {code})"
Status write_dword_value(std::string_view value_name, std::uint32_t data);

// A REG_SZ of HKEY_CURRENT_USER, or nothing when the key or value is
// missing, is not a string, or holds more than 511 UTF-16 units. The text
// ends at the first zero unit.
std::optional<std::string> read_user_string(std::string_view key, std::string_view value_name);

// The same for HKEY_LOCAL_MACHINE, with a limit of 255 UTF-16 units.
std::optional<std::string> read_machine_string(std::string_view key,
                                               std::string_view value_name);

// The immediate subkeys of a HKEY_LOCAL_MACHINE key in index order; empty
// when the key cannot be opened. The first enumeration error ends the list.
std::vector<std::string> enum_machine_subkeys(std::string_view key);

// Whether a HKEY_LOCAL_MACHINE key can be opened for reading.
bool machine_key_exists(std::string_view key);

// The installed size Windows shows, in KiB: the renderer's byte count / 1024
// (rounded down, truncated to 32 bits), never less than 1024.
std::uint32_t estimated_size_kb_for(std::uint64_t exe_bytes);

// The options of the quiet uninstall command written beside the
// uninstaller's path: a silent uninstall that also removes the uninstaller
// and its emptied folder once it has exited.
inline constexpr std::string_view QUIET_UNINSTALL_OPTIONS = "--silent-uninstall --remove-self";

// Writes the sixteen values of the registration set in their fixed order,
// with "QuietUninstallString" ("{uninstaller}" and QUIET_UNINSTALL_OPTIONS,
// for tools that remove programs without a window) right after
// "UninstallString", and stops at the first failure, returning its text.
// Values already written stay; nothing is rolled back. The paths are
// inserted as given.
Status register_application(std::string_view install_dir, std::string_view exe_path,
                            std::string_view export_dir, std::string_view uninstaller_path,
                            std::uint32_t estimated_size_kb);

// Deletes the uninstall, extension, class and application keys with all
// they hold. Missing or undeletable keys are skipped silently.
void remove_registrations();

// The same in two parts: the entry in the list of installed programs (the
// uninstall key), and the other three keys. An uninstall that leaves files
// behind keeps the entry, so that it can be run again from the list.
void remove_uninstall_entry();
void remove_registrations_but_uninstall_entry();

}  // namespace vantiro
