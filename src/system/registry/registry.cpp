/*
 * Reads and writes the registry values the installer uses. Strings are read from HKEY_CURRENT_USER
 * or HKEY_LOCAL_MACHINE into fixed-size buffers, values are written and trees deleted under
 * HKEY_CURRENT_USER, and machine subkeys are listed. register_application writes its rows in a
 * fixed order through write_string_value and write_dword_value, which both end in write_value. It
 * stops at the first failure, and the rows already written stay in place. The removal functions
 * delete whole key trees and ignore their results.
 */
#include "system/registry/registry.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "common/handle.h"
#include "common/text.h"

namespace vantiro {
namespace {

// Read buffers, in UTF-16 units: a user value may hold 511 units plus its
// terminating zero, a machine value 255.
constexpr std::size_t USER_READ_UNITS = 512;
constexpr std::size_t MACHINE_READ_UNITS = 256;

// Longest key name Windows allows, plus the terminating zero.
constexpr DWORD KEY_NAME_UNITS = 256;

// Appends the Windows status number: 5 gives " (code 5)".
std::string code_suffix(LSTATUS status) {
  return " (code " + std::to_string(static_cast<long>(status)) + ")";
}

// Windows addresses a key's default value by a null name.
const wchar_t* value_name_or_default(const std::wstring& name) {
  return name.empty() ? nullptr : name.c_str();
}

// One value written under HKEY_CURRENT_USER; `write_failed` opens the text
// used when the key was created but the value could not be set.
Status write_value(std::string_view key, std::string_view value_name, DWORD type,
                   const BYTE* data, DWORD size, std::string_view write_failed) {
  const std::wstring wide_key = widen(key);
  const std::wstring wide_name = widen(value_name);
  unique_hkey handle;
  // RegCreateKeyExW opens the key when it exists and otherwise creates it with any absent parents,
  // so a value can be written without a separate create step.
  const LSTATUS created =
      RegCreateKeyExW(HKEY_CURRENT_USER, wide_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, handle.put(), nullptr);
  if (created != ERROR_SUCCESS) {
    return fail("Registry create failed for " + std::string(key) + code_suffix(created));
  }
  const LSTATUS written =
      RegSetValueExW(handle.get(), value_name_or_default(wide_name), 0, type, data, size);
  // The key is closed before the status is checked, so it is released on success and failure
  // alike.
  handle.reset();
  if (written != ERROR_SUCCESS) {
    return fail(std::string(write_failed) + " for " + std::string(key) + "\\" +
                std::string(value_name) + code_suffix(written));
  }
  return {};
}

std::optional<std::string> read_string(HKEY hive, std::string_view key,
                                       std::string_view value_name, std::size_t units) {
  const std::wstring wide_key = widen(key);
  const std::wstring wide_name = widen(value_name);
  unique_hkey handle;
  // A key that is absent or cannot be opened reads the same as an absent value: no string.
  if (RegOpenKeyExW(hive, wide_key.c_str(), 0, KEY_READ, handle.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring buffer(units, L'\0');
  DWORD size = static_cast<DWORD>(units * sizeof(wchar_t));
  // RRF_RT_REG_SZ accepts only REG_SZ data, and a value longer than the buffer fails rather than
  // being cut short. Both cases read as no string.
  const LSTATUS status = RegGetValueW(handle.get(), nullptr, value_name_or_default(wide_name),
                                      RRF_RT_REG_SZ, nullptr, buffer.data(), &size);
  handle.reset();
  if (status != ERROR_SUCCESS) return std::nullopt;

  // size comes back in bytes, including the terminating zero. For "abc" it is 8, which gives 4
  // units, and cutting at the first zero leaves "abc". The min keeps the view inside the buffer.
  const std::size_t count = std::min<std::size_t>(size / sizeof(wchar_t), units);
  const std::wstring_view returned(buffer.data(), count);
  return narrow(returned.substr(0, returned.find(L'\0')));
}

}  // namespace

Status write_string_value(std::string_view key, std::string_view value_name,
                          std::string_view data) {
  const std::wstring wide = widen(data);
  // The size counts the terminating zero: "ab" is 3 units, which is 6 bytes.
  const DWORD size = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
  return write_value(key, value_name, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), size,
                     "Registry write failed");
}

Status write_dword_value(std::string_view value_name, std::uint32_t data) {
  const DWORD value = data;  // REG_DWORD is little-endian, as the machine is
  // Every DWORD value is written under UNINSTALL_KEY.
  return write_value(UNINSTALL_KEY, value_name, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                     sizeof value, "Registry DWORD write failed");
}

std::optional<std::string> read_user_string(std::string_view key, std::string_view value_name) {
  return read_string(HKEY_CURRENT_USER, key, value_name, USER_READ_UNITS);
}

std::optional<std::string> read_machine_string(std::string_view key,
                                               std::string_view value_name) {
  return read_string(HKEY_LOCAL_MACHINE, key, value_name, MACHINE_READ_UNITS);
}

std::vector<std::string> enum_machine_subkeys(std::string_view key) {
  std::vector<std::string> names;
  const std::wstring wide_key = widen(key);
  unique_hkey handle;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_key.c_str(), 0, KEY_READ, handle.put()) !=
      ERROR_SUCCESS) {
    return names;
  }
  std::array<wchar_t, KEY_NAME_UNITS> name{};
  // Indices run from 0 until the first call that does not succeed. The end of the list ends the
  // loop, and so does any other failure.
  for (DWORD index = 0;; ++index) {
    // Reset each time, because RegEnumKeyExW replaces it with the length of the name it returned,
    // not counting the zero.
    DWORD length = KEY_NAME_UNITS;
    if (RegEnumKeyExW(handle.get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.push_back(narrow(std::wstring_view(name.data(), std::min(length, KEY_NAME_UNITS))));
  }
  return names;
}

bool machine_key_exists(std::string_view key) {
  const std::wstring wide_key = widen(key);
  unique_hkey handle;
  // Only opening with read access is tried, so a key that exists but cannot be opened this way
  // reads as absent.
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_key.c_str(), 0, KEY_READ, handle.put()) ==
         ERROR_SUCCESS;
}

std::uint32_t estimated_size_kb_for(std::uint64_t exe_bytes) {
  // Whole kilobytes rounded down, with 1024 as the floor: 300000 bytes give 292 and report 1024,
  // while 5000000 bytes give 4882.
  const auto kb = static_cast<std::uint32_t>(exe_bytes / 1024);
  return std::max<std::uint32_t>(kb, 1024);
}

Status register_application(std::string_view install_dir, std::string_view exe_path,
                            std::string_view export_dir, std::string_view uninstaller_path,
                            std::uint32_t estimated_size_kb) {
  // Paths are quoted so that ones containing spaces stay a single argument. ",0" selects the first
  // icon in the file, and "%1" stands for the path of the opened file.
  const std::string quoted_exe = "\"" + std::string(exe_path) + "\"";
  const std::string icon = quoted_exe + ",0";
  const std::string open_command = quoted_exe + " --load-project \"%1\"";
  const std::string quoted_uninstaller = "\"" + std::string(uninstaller_path) + "\"";
  const std::string quiet_uninstall = quoted_uninstaller + " " + std::string(QUIET_UNINSTALL_OPTIONS);

  struct StringRow {
    std::string_view key;
    std::string_view name;
    std::string_view data;
  };
  const std::string default_icon_key = std::string(CLASS_KEY) + "\\DefaultIcon";
  const std::string command_key = std::string(CLASS_KEY) + "\\shell\\open\\command";
  // An empty name writes the key's default value through value_name_or_default.
  const StringRow strings[] = {
      {APPLICATION_KEY, "InstallDir", install_dir},
      {APPLICATION_KEY, "ExportDir", export_dir},
      {APPLICATION_KEY, "Version", APPLICATION_VERSION},
      {EXTENSION_KEY, "", "VANTIRO.Project"},
      {CLASS_KEY, "", "VANTIRO 3D Render Project"},
      {default_icon_key, "", icon},
      {command_key, "", open_command},
      {UNINSTALL_KEY, "DisplayName", "VANTIRO (Real-Time Architectural Renderer)"},
      {UNINSTALL_KEY, "DisplayVersion", APPLICATION_VERSION},
      {UNINSTALL_KEY, "Publisher", "VANTIRO Studio"},
      {UNINSTALL_KEY, "InstallLocation", install_dir},
      {UNINSTALL_KEY, "DisplayIcon", icon},
      {UNINSTALL_KEY, "UninstallString", quoted_uninstaller},
      {UNINSTALL_KEY, "QuietUninstallString", quiet_uninstall},
  };
  for (const StringRow& row : strings) {
    // The first failed write is returned at once, and the rows before it stay written.
    if (Status written = write_string_value(row.key, row.name, row.data); !written) return written;
  }

  struct DwordRow {
    std::string_view name;
    std::uint32_t data;
  };
  const DwordRow dwords[] = {
      {"NoModify", 1},
      {"NoRepair", 1},
      {"EstimatedSize", estimated_size_kb},
  };
  for (const DwordRow& row : dwords) {
    if (Status written = write_dword_value(row.name, row.data); !written) return written;
  }
  return {};
}

namespace {

void delete_user_tree(std::string_view key) {
  const std::wstring wide_key = widen(key);
  // The result is ignored, so a key that is already gone is no error.
  RegDeleteTreeW(HKEY_CURRENT_USER, wide_key.c_str());
}

}  // namespace

// Deletes the uninstall entry first, then the extension, class and application keys.
void remove_registrations() {
  remove_uninstall_entry();
  remove_registrations_but_uninstall_entry();
}

void remove_uninstall_entry() { delete_user_tree(UNINSTALL_KEY); }

void remove_registrations_but_uninstall_entry() {
  for (std::string_view key : {EXTENSION_KEY, CLASS_KEY, APPLICATION_KEY}) delete_user_tree(key);
}

}  // namespace vantiro
