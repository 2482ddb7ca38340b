#include "prereq_fixtures.h"

#include "common/text.h"
#include "payload/container.h"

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
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                   &type_, nullptr, &size) != ERROR_SUCCESS) {
    return;
  }
  data_.resize(size);
  had_value_ = RegGetValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(),
                            RRF_RT_ANY | RRF_NOEXPAND, &type_, data_.data(),
                            &size) == ERROR_SUCCESS;
  data_.resize(size);
}

SavedMachineValue::~SavedMachineValue() {
  if (created_root_) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, created_root_->c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, created_root_->c_str());
  } else if (had_value_) {
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(), type_, data_.data(),
                    static_cast<DWORD>(data_.size()));
  } else {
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
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(), REG_SZ, data.c_str(),
                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

void SavedMachineValue::set_dword(DWORD data) {
  create_key();
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(), REG_DWORD, &data,
                  sizeof data);
}

void SavedMachineValue::remove() {
  create_key();
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str());
}

void SavedMachineValue::remove_key() {
  if (!created_root_) return;
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, created_root_->c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, created_root_->c_str());
}

TestWindowsFolder::TestWindowsFolder()
    : system32_(dir_.path() / L"System32"), windir_("WINDIR", display(dir_.path())) {
  fs::create_directories(system32_);
}

void TestWindowsFolder::install_loader(const std::string& version) {
  fs::copy_file(loader_fixture(version), system32_ / L"vulkan-1.dll",
                fs::copy_options::overwrite_existing);
}

fs::path loader_fixture(const std::string& version) {
  return build_dir() / L"test_fixtures" / L"vulkan" / widen(version) / L"vulkan-1.dll";
}

fs::path probe_child_exe() { return build_dir() / L"test_helpers" / L"probe_child.exe"; }

TestTempFolder::TestTempFolder()
    : tmp_("TMP", display(dir_.path())), temp_("TEMP", display(dir_.path())) {}

Bytes make_container(const std::vector<ContainerEntry>& entries) {
  Bytes out(PAYLOAD_MAGIC.begin(), PAYLOAD_MAGIC.end());
  auto put = [&out](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(entries.size(), 4);
  for (const ContainerEntry& entry : entries) {
    put(entry.name.size(), 2);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    put(0, 1);  // stored
    put(entry.bytes.size(), 8);
    put(entry.bytes.size(), 8);
    put(entry.crc.value_or(crc32_of(entry.bytes)), 4);
    out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
  }
  return out;
}

Bytes file_bytes(const fs::path& file) {
  const std::string text = read_bytes(file);
  return Bytes(text.begin(), text.end());
}

}  // namespace vantiro::test
