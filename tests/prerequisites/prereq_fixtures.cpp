/*
 * Implements the fixtures declared in prereq_fixtures.h. At construction SavedMachineValue records
 * either the first missing key on its HKEY_LOCAL_MACHINE path or the value's type and bytes, and
 * its destructor puts back exactly that state. Its set and remove calls create the key first, so
 * they work whatever existed before. TestWindowsFolder and TestTempFolder point WINDIR, or TMP and
 * TEMP, at a fresh folder through ScopedEnv, and the path helpers name files under the build
 * folder.
 */
#include "prereq_fixtures.h"

#include <regex>

#include "common/text.h"

namespace vantiro::test {
namespace fs = std::filesystem;

SavedMachineValue::SavedMachineValue(std::wstring key, std::wstring value_name)
    : key_(std::move(key)), name_(std::move(value_name)) {
  // The first key on the path that is missing is the one to delete later.
  for (std::size_t end = key_.find(L'\\');; end = key_.find(L'\\', end + 1)) {
    const std::wstring prefix = key_.substr(0, end);
    HKEY probe = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, prefix.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) {
      created_root_ = prefix;
      return;
    }
    RegCloseKey(probe);
    if (end == std::wstring::npos) break;
  }
  // The whole path opened, so the key exists and only the value needs saving.
  DWORD size = 0;
  // This first call passes a null buffer and only asks for the size. If the value is missing,
  // had_value_ stays false and the destructor deletes whatever the test sets.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                   &type_, nullptr, &size) != ERROR_SUCCESS) {
    return;
  }
  data_.resize(size);
  had_value_ = RegGetValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(),
                            RRF_RT_ANY | RRF_NOEXPAND, &type_, data_.data(),
                            &size) == ERROR_SUCCESS;
  // Shrinks the buffer to the size the second call reported, which can be smaller than the first.
  data_.resize(size);
}

SavedMachineValue::~SavedMachineValue() {
  // RegDeleteTreeW removes everything below the created root, and RegDeleteKeyW then removes the
  // root key itself, undoing every key the test created.
  if (created_root_) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, created_root_->c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, created_root_->c_str());
  } else if (had_value_) {
    // Restores the saved type and bytes exactly; because they were read with RRF_NOEXPAND, an
    // expandable string goes back unexpanded.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(), type_, data_.data(),
                    static_cast<DWORD>(data_.size()));
  } else {
    // There was no value before, so whatever the test set is deleted; the result is not checked.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str());
  }
}

void SavedMachineValue::create_key() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    RegCloseKey(key);
  }
}

void SavedMachineValue::set_string(const std::wstring& data) {
  create_key();
  // The size counts the terminating null: L"1" is 2 characters, so 4 bytes.
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(), REG_SZ, data.c_str(),
                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

void SavedMachineValue::set_dword(DWORD data) {
  create_key();
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(), REG_DWORD, &data,
                  sizeof data);
}

void SavedMachineValue::remove() {
  // The key is created first, so after remove() it exists even if it did not before; created_root_
  // still lets the destructor delete it.
  create_key();
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str());
}

void SavedMachineValue::remove_key() {
  // A key that existed before the test is never deleted here.
  if (!created_root_) return;
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, created_root_->c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, created_root_->c_str());
}

TestWindowsFolder::TestWindowsFolder()
    : system32_(dir_.path() / L"System32"), windir_("WINDIR", display(dir_.path())) {
  fs::create_directories(system32_);
}

void TestWindowsFolder::install_loader(const std::string& version) {
  // Overwriting lets a single TestWindowsFolder switch loader versions between test cases.
  fs::copy_file(loader_fixture(version), system32_ / L"vulkan-1.dll",
                fs::copy_options::overwrite_existing);
}

fs::path loader_fixture(const std::string& version) {
  return build_dir() / L"test_fixtures" / L"vulkan" / widen(version) / L"vulkan-1.dll";
}

fs::path probe_child_exe() { return build_dir() / L"test_helpers" / L"probe_child.exe"; }

fs::path vc_redist_standin() {
  return build_dir() / L"test_fixtures" / L"vc_redist" / L"vc_redist_standin.exe";
}

fs::path signed_by_own_root() {
  return build_dir() / L"test_fixtures" / L"vc_redist" / L"signed_by_own_root.exe";
}

TestTempFolder::TestTempFolder()
    : tmp_("TMP", display(dir_.path())), temp_("TEMP", display(dir_.path())) {}

std::vector<fs::path> TestTempFolder::staging_folders() const {
  // regex_match needs the whole name to match, so the fixed name without its 16-digit suffix is
  // not counted.
  static const std::wregex kName(L"vantiro_setup_prereq_[0-9a-f]{16}");
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    if (std::regex_match(entry.path().filename().wstring(), kName)) found.push_back(entry.path());
  }
  return found;
}

Bytes file_bytes(const fs::path& file) {
  const std::string text = read_bytes(file);
  return Bytes(text.begin(), text.end());
}

}  // namespace vantiro::test
