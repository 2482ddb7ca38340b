// A DLL planted beside the setup program (in a Downloads folder) under the
// name of a system DLL that is not a KnownDLL must never be loaded, by the
// loader at start or by the program's own run-time loads. Wine is told to
// prefer such "native" copies wherever it finds them (Windows itself takes
// a DLL from the program's folder first unless it is a KnownDLL).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::run_process;
using test::ScopedEnv;
using test::TempDir;

// The system DLLs the program loads that are not KnownDLLs, those the
// windows will load, and DLLs those pull in.
const std::vector<std::string> kPlantedNames = {
    "crypt32", "wintrust", "version", "urlmon",    "uxtheme", "dwmapi",  "msasn1",
    "wininet", "iertutil", "bcrypt",  "cryptbase", "secur32", "winhttp", "userenv", "oleacc"};

// The KnownDLLs the program delay-imports. Windows never takes them from
// elsewhere; Wine, which keeps no KnownDLLs, would, and so shows whether
// each first call loads them from System32. (Only through the probe: Wine's
// own shell32 delay-loads ole32 by a plain search of the program's folder,
// a load Windows answers with its KnownDLL.)
const std::vector<std::string> kDelayImportedNames = {
    "user32", "gdi32", "shell32", "ole32", "oleaut32", "comdlg32", "shlwapi"};

// Wine's own user32 imports version.dll, so under Wine every program with
// windows takes a version.dll from its folder as it starts (Windows' user32
// imports no such thing). The setup program is run beside all the other
// names; its run-time load of version.dll is checked through the probe.
std::vector<std::string> names_for_the_setup_program() {
  std::vector<std::string> names = kPlantedNames;
  std::erase(names, "version");
  return names;
}

// Wine's per-program overrides for a program file name: prefer a
// "native" copy of each planted name wherever the search finds one. (Set
// in the registry: a child process does not take WINEDLLOVERRIDES from its
// parent's environment block.)
class PreferPlantedCopies {
 public:
  PreferPlantedCopies(const std::wstring& program, const std::vector<std::string>& names)
      : key_(L"Software\\Wine\\AppDefaults\\" + program + L"\\DllOverrides"),
        cleanup_(HKEY_CURRENT_USER, key_) {
    const std::wstring order = L"native,builtin";
    for (const std::string& name : names) {
      RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), widen(name).c_str(), REG_SZ, order.c_str(),
                      static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t)));
    }
  }

 private:
  std::wstring key_;
  test::ScopedRegistryCleanup cleanup_;
};

std::vector<std::string> probe_names() {
  std::vector<std::string> names = kPlantedNames;
  names.insert(names.end(), kDelayImportedNames.begin(), kDelayImportedNames.end());
  return names;
}

// A download folder holding a copy of a program and the marker DLL under
// every planted name.
class PlantedDlls : public ::testing::Test {
 protected:
  fs::path plant_beside(const fs::path& program,
                       const std::vector<std::string>& names = kPlantedNames) {
    fs::copy_file(program, folder_.path() / program.filename());
    const fs::path marker = test::build_dir() / L"test_fixtures" / L"marker" / L"marker.dll";
    for (const std::string& name : names) {
      fs::copy_file(marker, folder_.path() / (widen(name) + L".dll"),
                    fs::copy_options::overwrite_existing);
    }
    return folder_.path() / program.filename();
  }
  std::vector<std::string> marks() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      if (entry.path().extension() == L".loaded") found.push_back(display(entry.path().filename()));
    }
    return found;
  }

  TempDir folder_{"downloads"};
  TempDir work_{"planted_work"};
  ScopedEnv tmp_{"TMP", display(work_.path())};
  ScopedEnv temp_{"TEMP", display(work_.path())};
  PreferPlantedCopies setup_overrides_{L"VANTIRO_Setup.exe", kPlantedNames};
  PreferPlantedCopies probe_overrides_{L"system_dll_probe.exe", probe_names()};
};

TEST_F(PlantedDlls, AreNotLoadedByTheSetupProgram) {
  const fs::path setup = plant_beside(test::setup_exe(), names_for_the_setup_program());

  const auto help = run_process(setup, {"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_EQ(help.out.rfind("VANTIRO Setup Installer\n", 0), 0u) << help.out;

  const auto verify = run_process(setup, {"--verify-payload"});
  EXPECT_EQ(verify.exit_code, 0) << verify.err;
  EXPECT_EQ(verify.out.rfind("Embedded payload verified (", 0), 0u) << verify.out;

  // With the runtime step: the Vulkan loader's version is read and the
  // redistributable's download is tried (and fails without network).
  const auto install = run_process(
      setup, {"--silent", "--install-dir", display(work_ / "install"), "--export-dir",
              display(work_ / "exports"), "--no-shortcuts", "--no-registry"});
  EXPECT_EQ(install.exit_code, 0) << install.err;
  EXPECT_NE(install.out.find("Checking Vulkan Runtime (vulkan-1.dll)..."), std::string::npos);
  EXPECT_NE(install.out.find("SILENT INSTALL OK: "), std::string::npos) << install.out;

  EXPECT_EQ(marks(), std::vector<std::string>{});
}

TEST_F(PlantedDlls, AreNotLoadedByTheSignatureCheckOrTheDownload) {
  const fs::path probe =
      plant_beside(test::build_dir() / L"test_helpers" / L"system_dll_probe.exe");
  const auto result = run_process(probe, {});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(marks(), std::vector<std::string>{});
}

TEST_F(PlantedDlls, AreNotLoadedByTheFirstCallIntoADelayImportedDll) {
  const fs::path probe =
      plant_beside(test::build_dir() / L"test_helpers" / L"system_dll_probe.exe",
                   kDelayImportedNames);
  const auto result = run_process(probe, {"--first-calls"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(marks(), std::vector<std::string>{});
}

// The marker really is loaded where nothing stops it: a plain load from
// the same folder, under the same overrides, leaves the mark looked for.
TEST_F(PlantedDlls, LeaveTheirMarkOnAPlainLoad) {
  const fs::path probe =
      plant_beside(test::build_dir() / L"test_helpers" / L"system_dll_probe.exe", probe_names());
  for (const char* name : {"crypt32.dll", "user32.dll"}) {
    const auto result = run_process(probe, {name});
    EXPECT_EQ(result.exit_code, 0) << name << ": " << result.err;
  }
  std::vector<std::string> found = marks();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"crypt32.dll.loaded", "user32.dll.loaded"}));
}

}  // namespace
}  // namespace vantiro
