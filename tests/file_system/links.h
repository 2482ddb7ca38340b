// Makes the links the tree removal must not follow. Each maker answers
// whether the platform really produced a link (a reparse point at the
// path): Wine 8 accepts CreateSymbolicLinkW without creating anything and
// refuses FSCTL_SET_REPARSE_POINT, so tests skip what cannot be made.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "common/handle.h"
#include "support/test_support.h"

namespace vantiro::test {

inline bool is_reparse_point(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

inline bool make_symlink(const std::filesystem::path& link, const std::filesystem::path& target,
                         bool folder) {
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                      (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && is_reparse_point(link);
}

// A junction: an empty folder carrying a mount-point reparse buffer.
inline bool make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  unique_hfile folder(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!folder) return false;
  const std::wstring substitute = L"\\??\\" + target.wstring();
  const std::wstring print = target.wstring();
  struct {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
    WCHAR names[2048];
  } buffer{};
  buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
  buffer.substitute_length = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
  buffer.print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(WCHAR));
  buffer.print_length = static_cast<WORD>(print.size() * sizeof(WCHAR));
  std::memcpy(buffer.names, substitute.c_str(), (substitute.size() + 1) * sizeof(WCHAR));
  std::memcpy(buffer.names + substitute.size() + 1, print.c_str(), (print.size() + 1) * sizeof(WCHAR));
  buffer.data_length = static_cast<WORD>(8 + (substitute.size() + print.size() + 2) * sizeof(WCHAR));
  DWORD returned = 0;
  const BOOL set = DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, &buffer,
                                   8 + buffer.data_length, nullptr, 0, &returned, nullptr);
  folder.reset();
  if (!set) {
    RemoveDirectoryW(link.c_str());
    return false;
  }
  return is_reparse_point(link);
}

inline bool is_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Starts a host program. Wine hands back no process handle to wait on for
// host programs, so callers poll for the effect they expect.
inline bool run_host(const wchar_t* program, std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);
  return true;
}

template <class Done>
bool wait_until(Done done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    Sleep(10);
  }
  return false;
}

// The host file name of a Windows path, through Wine's own export.
inline std::wstring host_name(const std::filesystem::path& path) {
  using unix_name_fn = char*(__cdecl*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<unix_name_fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return {};
  char* name = unix_name(path.c_str());
  if (name == nullptr) return {};
  std::wstring out = std::filesystem::path(std::string(name)).wstring();
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// Under Wine only: a symbolic link of the host file system. Wine shows a
// link to a folder as a folder with FILE_ATTRIBUTE_REPARSE_POINT set and
// no readable tag, and a link to a file as a plain file; it opens either
// as its target. Made by running the host's ln.
inline bool make_host_symlink(const std::filesystem::path& link, const std::filesystem::path& target) {
  const std::wstring host_target = host_name(target);
  const std::wstring host_parent = host_name(link.parent_path());
  if (host_target.empty() || host_parent.empty()) return false;
  const std::wstring host_link = host_parent + L"/" + link.filename().wstring();
  return run_host(L"Z:\\bin\\ln", L"ln -s \"" + host_target + L"\" \"" + host_link + L"\"") &&
         wait_until([&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// Removes a host link on the host's terms (Wine cannot remove it itself).
inline void remove_host_link(const std::filesystem::path& link) {
  const std::wstring host_parent = host_name(link.parent_path());
  if (host_parent.empty()) return;
  if (run_host(L"Z:\\bin\\rm", L"rm -f \"" + host_parent + L"/" + link.filename().wstring() + L"\"")) {
    wait_until([&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
  }
}

// Files of another program that planted links lead to: a file and a
// folder with a file inside, each saying "must survive".
struct Elsewhere {
  explicit Elsewhere(std::filesystem::path place) : folder(std::move(place)) {
    std::filesystem::create_directories(folder / L"folder");
    write_bytes(file(), "must survive");
    write_bytes(inside(), "must survive");
  }
  std::filesystem::path file() const { return folder / L"file.rb"; }
  std::filesystem::path inside() const { return folder / L"folder\\inside.rb"; }
  bool intact() const {
    return std::filesystem::exists(file()) && std::filesystem::exists(inside()) &&
           read_bytes(file()) == "must survive" && read_bytes(inside()) == "must survive";
  }

  // Under Wine only: makes the plugin's two names in `plugins` (made when
  // missing) host links, "vantiro_live.rb" to the file and "vantiro_live"
  // to the folder.
  bool link_plugin_names(const std::filesystem::path& plugins) const {
    std::filesystem::create_directories(plugins);
    return make_host_symlink(plugins / L"vantiro_live.rb", file()) &&
           make_host_symlink(plugins / L"vantiro_live", folder / L"folder");
  }
  void unlink_plugin_names(const std::filesystem::path& plugins) const {
    remove_host_link(plugins / L"vantiro_live.rb");
    remove_host_link(plugins / L"vantiro_live");
  }

  std::filesystem::path folder;
};

// Under Wine only: gives `path` the host file mode `mode` ("0311") with
// the host's chmod and waits until `shows` says the change took effect.
template <class Shows>
bool set_host_mode(const std::filesystem::path& path, const wchar_t* mode, Shows shows) {
  const std::wstring host = host_name(path);
  if (host.empty()) return false;
  return run_host(L"Z:\\bin\\chmod", L"chmod " + std::wstring(mode) + L" \"" + host + L"\"") &&
         wait_until(shows);
}

// Whether the folder's entries can be listed by this process.
inline bool can_list(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// Tests that need a process for which folders can be unreadable: root
// loses its DAC override when tests/support/without_dac_override.sh runs
// the suite. The reason to skip otherwise, or nothing.
inline const char* no_unreadable_folders_here() {
  if (!is_wine()) return "host file modes are set under Wine only";
  if (GetEnvironmentVariableW(L"VANTIRO_NO_DAC_OVERRIDE", nullptr, 0) == 0) {
    return "runs only through tests/support/without_dac_override.sh, where folders can be "
           "unreadable to this process";
  }
  return nullptr;
}

}  // namespace vantiro::test
