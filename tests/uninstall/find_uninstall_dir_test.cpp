// The folder an uninstall works on when none is given: the program's own
// folder, the two registered folders, the default, in that order.
#include <gtest/gtest.h>

#include "common/system_folders.h"
#include "common/text.h"
#include "install/folders.h"
#include "support/install_sandbox.h"
#include "support/test_support.h"
#include "system/registry/registry.h"
#include "uninstall/uninstall.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::InstallSandbox;

TEST(IsUninstallerName, LooksForUninstallInTheNameWithoutItsLastExtension) {
  struct Case {
    const wchar_t* program;
    bool uninstaller;
  };
  const Case cases[] = {
      {L"C:\\VANTIRO\\Uninstall_VANTIRO.exe", true},
      {L"C:\\VANTIRO\\UNINSTALL_vantiro.EXE", true},
      {L"C:\\VANTIRO\\MyUnInStAlLer", true},
      {L"C:\\VANTIRO\\setup.uninstall.exe", true},
      {L"C:\\VANTIRO\\VANTIRO_Setup.exe", false},
      {L"C:\\VANTIRO\\setup.uninstall", false},    // only the extension says so
      {L"C:\\Uninstall\\VANTIRO_Setup.exe", false},  // only the folder says so
      {L"C:\\VANTIRO\\Un-install.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_uninstaller_name(c.program), c.uninstaller) << display(c.program);
}

class FindUninstallDir : public ::testing::Test {
 protected:
  InstallSandbox box_;  // clean registry keys and sandboxed defaults
  fs::path folder(const std::string& name) {
    const fs::path path = box_.root() / name;
    fs::create_directories(path);
    return path;
  }
};

TEST_F(FindUninstallDir, AnUninstallerByNameWorksOnItsOwnFolder) {
  ASSERT_TRUE(write_string_value(APPLICATION_KEY, "InstallDir", "D:\\Registered"));
  const fs::path own = folder("Apps\\VANTIRO");
  for (const wchar_t* name : {L"Uninstall_VANTIRO.exe", L"uninstall_vantiro.exe", L"UNINSTALL_VANTIRO.EXE"}) {
    EXPECT_EQ(find_uninstall_dir(own / name), own) << display(name);
  }
}

TEST_F(FindUninstallDir, AProgramBesideTheRendererWorksOnItsOwnFolder) {
  ASSERT_TRUE(write_string_value(APPLICATION_KEY, "InstallDir", "D:\\Registered"));
  const fs::path beside = folder("beside");
  test::write_bytes(beside / L"VANTIRO.exe", "renderer");
  EXPECT_EQ(find_uninstall_dir(beside / L"VANTIRO_Setup.exe"), beside);
  // A folder of that name is no renderer.
  const fs::path decoy = folder("decoy");
  fs::create_directories(decoy / L"VANTIRO.exe");
  EXPECT_EQ(find_uninstall_dir(decoy / L"VANTIRO_Setup.exe"), fs::path(L"D:\\Registered"));
  // Neither an uninstaller nor beside the renderer: a setup program in the
  // user's downloads.
  EXPECT_EQ(find_uninstall_dir(folder("Downloads") / L"VANTIRO_Setup.exe"), fs::path(L"D:\\Registered"));
}

TEST_F(FindUninstallDir, RegisteredFoldersAreTrimmedAndBlankOnesSkipped) {
  struct Case {
    const char* install_dir;      // nullptr: no value
    const char* install_location;
    std::optional<std::wstring> expected;  // nothing: the default
  };
  const Case cases[] = {
      {"  D:\\Apps\\VANTIRO \t", "E:\\Other", L"D:\\Apps\\VANTIRO"},
      {"   ", " E:\\VANTIRO\r\n", L"E:\\VANTIRO"},
      {nullptr, "E:\\VANTIRO", L"E:\\VANTIRO"},
      {"", "\t", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    test::ScopedRegistryCleanup application(HKEY_CURRENT_USER, widen(APPLICATION_KEY));
    test::ScopedRegistryCleanup uninstall(HKEY_CURRENT_USER, widen(UNINSTALL_KEY));
    if (c.install_dir != nullptr) {
      ASSERT_TRUE(write_string_value(APPLICATION_KEY, "InstallDir", c.install_dir));
    }
    if (c.install_location != nullptr) {
      ASSERT_TRUE(write_string_value(UNINSTALL_KEY, "InstallLocation", c.install_location));
    }
    const fs::path expected = c.expected ? fs::path(*c.expected) : default_install_dir();
    EXPECT_EQ(find_uninstall_dir(folder("Downloads") / L"VANTIRO_Setup.exe"), expected)
        << (c.install_dir ? c.install_dir : "-") << " / " << (c.install_location ? c.install_location : "-");
    EXPECT_EQ(find_uninstall_dir(std::nullopt), expected);
  }
}

TEST_F(FindUninstallDir, WithNothingToGoOnIsTheDefaultFolder) {
  const fs::path fallback = default_install_dir();
  EXPECT_EQ(find_uninstall_dir(std::nullopt), fallback);
  // The system's Program Files for an elevated token (never the
  // environment's, the sandbox's), or the sandbox's folder for a plain one.
  EXPECT_TRUE(fallback == read_system_folders().value().program_files.value() / L"VANTIRO" ||
              fallback == box_.local_app_data() / L"Programs\\VANTIRO")
      << display(fallback);
  EXPECT_NE(fallback, box_.root() / L"pf\\VANTIRO");
  // A program path without a folder tells nothing.
  EXPECT_EQ(find_uninstall_dir(fs::path(L"Uninstall_VANTIRO.exe")), fallback);
}

}  // namespace
}  // namespace vantiro
