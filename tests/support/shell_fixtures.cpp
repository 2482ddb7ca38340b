/*
 * Holds shell-level test helpers. read_link loads a shortcut through the shell's COM link object
 * within a single-threaded apartment and reads each text field into a fixed buffer.
 * ShellFolderRedirect saves the named value from both User Shell Folders and Shell Folders under
 * HKCU and writes the test folder to both. On destruction it writes back the saved type and text,
 * or deletes the value when there was none. shell_desktop asks the shell which Desktop it now
 * reports.
 */
#include "support/shell_fixtures.h"

#include <knownfolders.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "common/handle.h"

namespace vantiro::test {
namespace {

constexpr wchar_t kUserShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Passes a zeroed 4096-character buffer. A failed HRESULT becomes the text "<failed>", so a
// comparison shows which field could not be read.
template <class Getter>
std::wstring text_of(Getter get) {
  std::vector<wchar_t> buffer(4096, L'\0');
  if (FAILED(get(buffer.data(), static_cast<int>(buffer.size())))) return L"<failed>";
  return std::wstring(buffer.data());
}

}  // namespace

std::optional<LinkFields> read_link(const std::filesystem::path& link_path) {
  // Declared before the COM pointers, so they are released before the apartment ends.
  const com_apartment apartment(COINIT_APARTMENTTHREADED);
  com_ptr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.put_void()))) {
    return std::nullopt;
  }
  com_ptr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) return std::nullopt;
  if (FAILED(file->Load(link_path.c_str(), STGM_READ))) return std::nullopt;

  LinkFields fields;
  // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
  fields.target = text_of([&](wchar_t* b, int n) { return link->GetPath(b, n, nullptr, SLGP_RAWPATH); });
  fields.arguments = text_of([&](wchar_t* b, int n) { return link->GetArguments(b, n); });
  fields.working_dir = text_of([&](wchar_t* b, int n) { return link->GetWorkingDirectory(b, n); });
  // icon_index is filled by the same call that reads the icon path.
  fields.icon = text_of([&](wchar_t* b, int n) { return link->GetIconLocation(b, n, &fields.icon_index); });
  fields.description = text_of([&](wchar_t* b, int n) { return link->GetDescription(b, n); });
  return fields;
}

namespace {

// The first call gets the size in bytes, and the buffer gets one extra character in case the
// stored data lacks a terminator. RRF_NOEXPAND keeps %VAR% text unexpanded so restoring writes
// back the exact original. The result is nullopt when the value is absent.
std::optional<std::pair<DWORD, std::wstring>> read_entry(const wchar_t* key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                   data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts the text at its first null.
  data.resize(wcsnlen(data.c_str(), data.size()));
  return std::make_pair(type, data);
}

void write_entry(const wchar_t* key, const wchar_t* name, DWORD type, const std::wstring& data) {
  // The size includes the terminating null; errors are ignored.
  RegSetKeyValueW(HKEY_CURRENT_USER, key, name, type, data.c_str(),
                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

void restore_entry(const wchar_t* key, const wchar_t* name, const auto& saved) {
  if (saved) {
    write_entry(key, name, saved->type, saved->data);
  } else {
    // No saved value means none existed, so the test folder's value is deleted.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
  }
}

}  // namespace

ShellFolderRedirect::ShellFolderRedirect(std::wstring name, const std::filesystem::path& folder)
    : name_(std::move(name)) {
  if (auto entry = read_entry(kUserShellFolders, name_.c_str())) {
    user_shell_folders_ = Saved{entry->first, entry->second};
  }
  if (auto entry = read_entry(kShellFolders, name_.c_str())) {
    shell_folders_ = Saved{entry->first, entry->second};
  }
  // Always written as REG_SZ; the original type comes back only on restore.
  write_entry(kUserShellFolders, name_.c_str(), REG_SZ, folder.native());
  write_entry(kShellFolders, name_.c_str(), REG_SZ, folder.native());
}

ShellFolderRedirect::~ShellFolderRedirect() {
  restore_entry(kUserShellFolders, name_.c_str(), user_shell_folders_);
  restore_entry(kShellFolders, name_.c_str(), shell_folders_);
}

std::optional<std::filesystem::path> shell_desktop() {
  PWSTR text = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &text);
  // Frees the shell's string on every path, including failure.
  unique_cotaskmem owner(text);
  if (FAILED(hr) || text == nullptr) return std::nullopt;
  return std::filesystem::path(text);
}

}  // namespace vantiro::test
