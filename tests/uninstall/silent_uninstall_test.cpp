// "--silent-uninstall": how it reads its arguments, and the program run as
// scripts run it, after a real "--silent" install.
#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/handle.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "install/cleanup.h"
#include "main/silent_uninstall.h"
#include "sketchup/sketchup.h"
#include "support/install_sandbox.h"
#include "support/test_support.h"
#include "system/registry/registry.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::InstallSandbox;
using test::run_process;

TEST(SilentUninstallOptions, FollowTheSilentModesRule) {
  InstallSandbox box;
  const fs::path found = find_uninstall_dir();
  struct Case {
    std::vector<std::string> arguments;
    fs::path install_dir;
    bool remove_plugins;
  };
  const Case cases[] = {
      {{}, found, true},
      {{"--install-dir", "C:\\A", "--install-dir", "C:\\B"}, L"C:\\B", true},
      {{"--keep-sketchup", "--install-dir"}, found, false},
      {{"--install-dir", "--keep-sketchup"}, L"--keep-sketchup", true},
      {{"--keep-sketchup=1", "--Keep-Sketchup", "-keep-sketchup", "--install-dir=C:\\X", "--installdir", "C:\\Y"},
       found, true},
      // The silent install's options mean nothing here.
      {{"--export-dir", "--keep-sketchup", "--sketchup", "2024", "--no-registry"}, found, false},
  };
  for (const Case& c : cases) {
    const UninstallOptions options = silent_uninstall_options(c.arguments);
    EXPECT_EQ(options.install_dir, c.install_dir) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.remove_sketchup_plugins, c.remove_plugins) << ::testing::PrintToString(c.arguments);
  }
}

// --- The program as a process ----------------------------------------------

test::ProcessResult run(const fs::path& program, const std::string& mode, std::vector<std::string> options) {
  options.insert(options.begin(), mode);
  return run_process(program, options);
}

void silent_install(const std::vector<std::string>& options) {
  const auto result = run(test::setup_exe(), "--silent", options);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
}

std::string expected_output(const fs::path& dir, std::size_t links, const std::string& years, bool plugins) {
  std::string out =
      "[ 10%] Closing running VANTIRO instances (if any)...\n"
      "[ 28%] Removing Desktop & Start Menu shortcuts...\n"
      "[ 48%] Removing Windows registry registrations...\n";
  if (plugins) out += "[ 66%] Removing SketchUp Riva Rare plugins (2021-2026)...\n";
  out += "[ 86%] Removing VANTIRO application files...\n"
         "[100%] VANTIRO has been uninstalled.\n";
  return out + "SILENT UNINSTALL OK: dir=" + display(dir) + ", desktop_links_removed=" + std::to_string(links) +
         ", su_removed=" + years + "\n";
}

bool user_key_exists(std::string_view key) {
  unique_hkey opened;
  return RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
}

TEST(SilentUninstall, RemovesAnInstallationAndKeepsWhatIsTheUsers) {
  InstallSandbox box;
  const std::string install_dir = display(box.install_dir());
  const std::string export_dir = display(box.export_dir());
  const fs::path root = box.root() / "SU root";
  silent_install({"--install-dir", install_dir, "--export-dir", export_dir, "--sketchup", "2024", "--sketchup-root",
                  display(root), "--skip-redist", "--no-shortcuts", "--no-registry"});
  silent_install({"--install-dir", install_dir, "--export-dir", export_dir, "--sketchup", "2025,2022",
                  "--skip-redist"});
  const fs::path onedrive_desktop = box.root() / "profile\\OneDrive\\Desktop";
  fs::create_directories(onedrive_desktop);
  fs::copy_file(box.desktop() / L"VANTIRO.lnk", onedrive_desktop / L"VANTIRO.lnk");
  test::write_bytes(box.install_dir() / L"notes.txt", "mine");
  test::write_bytes(box.install_dir() / L"Villa.vantiro", "project");
  test::write_bytes(box.export_dir() / L"render.png", "png");
  test::write_bytes(box.export_dir() / L"Loft.vantiro", "project");

  const auto result = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", install_dir});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected_output(box.install_dir(), 2, "[2022, 2025]", true));

  EXPECT_FALSE(fs::exists(box.desktop() / L"VANTIRO.lnk"));
  EXPECT_FALSE(fs::exists(onedrive_desktop / L"VANTIRO.lnk"));
  EXPECT_FALSE(fs::exists(box.roaming() / L"Microsoft\\Windows\\Start Menu\\Programs\\VANTIRO"));
  for (std::string_view key : {APPLICATION_KEY, UNINSTALL_KEY, EXTENSION_KEY, CLASS_KEY}) {
    EXPECT_FALSE(user_key_exists(key)) << key;
  }
  EXPECT_FALSE(fs::exists(box.local_app_data() / L"VANTIRO"));
  for (const std::uint32_t year : {2022u, 2025u}) {
    EXPECT_FALSE(fs::exists(sketchup_plugin_folder(year) / L"vantiro_live.rb")) << year;
    EXPECT_FALSE(fs::exists(sketchup_plugin_folder(year) / L"vantiro_live")) << year;
  }
  for (const wchar_t* name : {L"VANTIRO.exe", L"VANTIRO_RivaRare.rbz", L"Uninstall_VANTIRO.exe", L"export_dir.txt"}) {
    EXPECT_FALSE(fs::exists(box.install_dir() / name)) << display(name);
  }
  EXPECT_TRUE(fs::exists(sketchup_plugin_folder(2024, root) / L"vantiro_live.rb"));
  EXPECT_TRUE(fs::exists(sketchup_plugin_folder(2024, root) / L"vantiro_live"));
  EXPECT_EQ(test::read_bytes(box.install_dir() / L"notes.txt"), "mine");
  EXPECT_EQ(test::read_bytes(box.install_dir() / L"Villa.vantiro"), "project");
  EXPECT_EQ(test::read_bytes(box.export_dir() / L"render.png"), "png");
  EXPECT_EQ(test::read_bytes(box.export_dir() / L"Loft.vantiro"), "project");

  const auto again = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", install_dir});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, expected_output(box.install_dir(), 0, "[]", true));
}

TEST(SilentUninstall, KeepSketchupLastFolderWinsAndATrailingFolderOptionIsIgnored) {
  InstallSandbox box;
  const fs::path other = box.root() / "Other";
  silent_install({"--install-dir", display(box.install_dir()), "--export-dir", display(box.export_dir()),
                  "--sketchup", "2023", "--skip-redist", "--no-shortcuts"});
  const auto result = run(test::setup_exe(), "--silent-uninstall",
                          {"--install-dir", display(other), "--keep-sketchup", "--install-dir",
                           display(box.install_dir())});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, expected_output(box.install_dir(), 0, "[]", false));
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
  EXPECT_TRUE(fs::exists(sketchup_plugin_folder(2023) / L"vantiro_live.rb"));

  // Without a usable folder option the registered folder is used.
  ASSERT_TRUE(write_string_value(APPLICATION_KEY, "InstallDir", " " + display(other) + " "));
  const auto trailing = run(test::setup_exe(), "--silent-uninstall", {"--keep-sketchup", "--install-dir"});
  EXPECT_EQ(trailing.exit_code, 0);
  EXPECT_EQ(trailing.out, expected_output(other, 0, "[]", false));
}

TEST(SilentUninstall, AnUninstallerCopyWorksOnItsOwnFolderAndLeavesItself) {
  InstallSandbox box;
  silent_install({"--install-dir", display(box.install_dir()), "--export-dir", display(box.export_dir()),
                  "--sketchup", "2026", "--skip-redist", "--no-shortcuts"});
  // The registry names another folder: the program's own folder comes first.
  ASSERT_TRUE(write_string_value(APPLICATION_KEY, "InstallDir", display(box.root() / "Registered")));
  const fs::path installed = box.install_dir() / L"Uninstall_VANTIRO.exe";
  const Bytes uninstaller = *read_file(installed);

  const auto result = run(installed, "--silent-uninstall", {});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, expected_output(box.install_dir(), 0, "[2026]", true));
  EXPECT_EQ(*read_file(installed), uninstaller);
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO_RivaRare.rbz"));

  // Copies of the program named as the uninstaller in any letter case, and
  // a setup program lying beside the renderer.
  struct Case {
    const char* folder;
    const wchar_t* name;
    bool with_renderer;
  };
  const Case cases[] = {
      {"copy one", L"UNINSTALL_vantiro.EXE", false},
      {"copy two", L"uninstall_VANTIRO.exe", true},
      {"beside", L"VANTIRO_Setup.exe", true},
  };
  for (const Case& c : cases) {
    const fs::path folder = box.root() / c.folder;
    fs::create_directories(folder);
    const fs::path program = folder / c.name;
    fs::copy_file(test::setup_exe_nopayload(), program);
    if (c.with_renderer) test::write_bytes(folder / L"VANTIRO.exe", "renderer");
    const auto copy = run(program, "--silent-uninstall", {"--keep-sketchup"});
    EXPECT_EQ(copy.out, expected_output(folder, 0, "[]", false)) << c.folder;
    EXPECT_TRUE(fs::exists(program)) << c.folder;
    EXPECT_FALSE(fs::exists(folder / L"VANTIRO.exe")) << c.folder;
  }
}

// An elevated uninstall takes its environment partly from the user's
// HKCU\Environment: the folders that must never be cleaned come from the
// system. The sandbox points USERPROFILE and the rest elsewhere; the real
// profile and ProgramData, each holding the names an install writes, keep
// them all.
TEST(SilentUninstall, TheSystemsOwnFoldersAreNeverCleanedWhateverTheEnvironmentSays) {
  InstallSandbox box;
  const SystemFolders system = read_system_folders().value();
  ASSERT_TRUE(system.profile && system.program_data);
  for (const fs::path& folder : {*system.program_data, *system.profile}) {
    SCOPED_TRACE(display(folder));
    std::vector<fs::path> planted;
    for (const wchar_t* name : {L"export_dir.txt", L"Uninstall_VANTIRO.cmd",
                                L"Install_SketchUp_Plugin.bat"}) {
      const fs::path file = folder / name;
      ASSERT_FALSE(fs::exists(file)) << "left over from elsewhere";
      test::write_bytes(file, "not the installer's");
      planted.push_back(file);
    }
    const auto result =
        run(test::setup_exe(), "--silent-uninstall", {"--install-dir", display(folder), "--keep-sketchup"});
    EXPECT_EQ(result.exit_code, 0);
    for (const fs::path& file : planted) {
      EXPECT_TRUE(fs::exists(file)) << display(file);
      fs::remove(file);
    }
  }
}

}  // namespace
}  // namespace vantiro
