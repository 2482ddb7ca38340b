// Fixtures shared by the runtime prerequisite tests: machine registry
// values that are put back as Wine had them, stand-in Vulkan loaders under a
// test WINDIR, and a user temporary folder of the test's own.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "support/test_support.h"

namespace vantiro::test {

// One HKEY_LOCAL_MACHINE value that a test changes. The value (or its
// absence) is saved first and put back afterwards; keys on the path that
// did not exist are deleted again.
class SavedMachineValue {
 public:
  SavedMachineValue(std::wstring key, std::wstring value_name);
  ~SavedMachineValue();
  SavedMachineValue(const SavedMachineValue&) = delete;
  SavedMachineValue& operator=(const SavedMachineValue&) = delete;

  void set_string(const std::wstring& data);
  void set_dword(DWORD data);
  // Removes the value; the key stays (or is created).
  void remove();
  // Removes the whole key; only allowed for a key the test created.
  void remove_key();

 private:
  void create_key();

  std::wstring key_;
  std::wstring name_;
  std::optional<std::wstring> created_root_;
  bool had_value_ = false;
  DWORD type_ = 0;
  std::vector<BYTE> data_;
};

// A stand-in %WINDIR% with a System32 folder, set for this process.
class TestWindowsFolder {
 public:
  TestWindowsFolder();
  // Copies the stand-in loader built for `version` ("1.2.198.0", ...,
  // "none" for one without a version resource) to System32\vulkan-1.dll.
  void install_loader(const std::string& version);
  std::filesystem::path system32() const { return system32_; }

 private:
  TempDir dir_{"windir"};
  std::filesystem::path system32_;
  ScopedEnv windir_;
};

// The stand-in loader built for `version`.
std::filesystem::path loader_fixture(const std::string& version);

// The probe child program (tests/process/helper).
std::filesystem::path probe_child_exe();

// The probe child carrying the Visual C++ redistributable's product name,
// unsigned; and a copy signed by a signer whose organisation is
// "Microsoft Corporation" under a root certificate of its own.
std::filesystem::path vc_redist_standin();
std::filesystem::path signed_by_own_root();

// A stand-in user temporary folder: TMP and TEMP of this process point
// into a fresh folder, so GetTempPathW and the children see it.
class TestTempFolder {
 public:
  TestTempFolder();
  const std::filesystem::path& path() const { return dir_.path(); }
  // The fixed staging folder name of earlier versions, which anyone could
  // make in advance.
  std::filesystem::path fixed_staging() const { return dir_.path() / L"vantiro_setup_prereq"; }
  // The staging folders ("vantiro_setup_prereq_" and 16 hexadecimal
  // digits) that are there now.
  std::vector<std::filesystem::path> staging_folders() const;

 private:
  TempDir dir_{"usertemp"};
  ScopedEnv tmp_;
  ScopedEnv temp_;
};

Bytes file_bytes(const std::filesystem::path& file);

// HKEY_LOCAL_MACHINE's Visual C++ runtime flag, set or cleared for a test.
class VcRuntimeFlag {
 public:
  explicit VcRuntimeFlag(bool installed) {
    if (installed) {
      value_.set_dword(1);
    } else {
      value_.remove();
    }
  }
  SavedMachineValue& value() { return value_; }

 private:
  SavedMachineValue value_{L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64",
                           L"Installed"};
};

}  // namespace vantiro::test
