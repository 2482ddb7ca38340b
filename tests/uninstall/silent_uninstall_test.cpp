// "--silent-uninstall": how it reads its arguments, and the program run as
// scripts run it, after a real "--silent" install.
#include <gtest/gtest.h>

#include "common/environment.h"
#include "common/file_io.h"
#include "common/handle.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "file_system/links.h"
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
  // The folder used when the arguments give no usable --install-dir.
  const fs::path found = find_uninstall_dir();
  struct Case {
    std::vector<std::string> arguments;
    fs::path install_dir;
    bool remove_plugins;
  };
  // Cases: the last --install-dir wins; one with no value after it is ignored; the word after
  // --install-dir is taken as the folder even when it looks like an option, so --keep-sketchup is
  // not seen. Names match only exactly, so "=" forms, other letter cases, a single dash and
  // "--installdir" are all ignored. Install-only options are ignored, but --keep-sketchup after
  // them still counts.
  const Case cases[] = {
      {{}, found, true},
      {{"--install-dir", "C:\\A", "--install-dir", "C:\\B"}, L"C:\\B", true},
      {{"--keep-sketchup", "--install-dir"}, found, false},
      {{"--install-dir", "--keep-sketchup"}, join(fs::current_path(), "--keep-sketchup"), true},
      // Made absolute as it is read.
      {{"--install-dir", "inst"}, join(fs::current_path(), "inst"), true},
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
  // With no arguments there is no log file and the program does not remove itself. The last --log
  // wins, and a relative one is made absolute against the current folder.
  const SilentUninstallRequest plain = silent_uninstall_request({});
  EXPECT_FALSE(plain.log_file);
  EXPECT_FALSE(plain.remove_self);
  const SilentUninstallRequest quiet =
      silent_uninstall_request({"--log", "a.log", "--remove-self", "--log", "C:\\logs\\b.log"});
  EXPECT_EQ(quiet.log_file, fs::path(L"C:\\logs\\b.log"));
  EXPECT_TRUE(quiet.remove_self);
  EXPECT_EQ(silent_uninstall_request({"--log", "a.log"}).log_file, join(fs::current_path(), "a.log"));
}

// --- The program as a process ----------------------------------------------

test::ProcessResult run(const fs::path& program, const std::string& mode, std::vector<std::string> options) {
  // The mode goes first, ahead of its options.
  options.insert(options.begin(), mode);
  return run_process(program, options);
}

void silent_install(const std::vector<std::string>& options) {
  const auto result = run(test::setup_exe(), "--silent", options);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
}

// Builds the standard output of a successful silent uninstall. The 66% line appears only when
// plugins are removed. For example, expected_output(dir, 2, "[2022, 2025]", true) gives six
// progress lines, then "SILENT UNINSTALL OK: dir=..., desktop_links_removed=2, su_removed=[2022,
// 2025]".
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
  // unique_hkey closes the key if it opened.
  unique_hkey opened;
  return RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
}

TEST(SilentUninstall, RemovesAnInstallationAndKeepsWhatIsTheUsers) {
  InstallSandbox box;
  const std::string install_dir = display(box.install_dir());
  const std::string export_dir = display(box.export_dir());
  const fs::path root = box.root() / "SU root";
  // The first install puts 2024 under a custom SketchUp root with no shortcuts or registration.
  // The second installs 2025 and 2022 with both.
  silent_install({"--install-dir", install_dir, "--export-dir", export_dir, "--sketchup", "2024", "--sketchup-root",
                  display(root), "--skip-redist", "--no-shortcuts", "--no-registry"});
  silent_install({"--install-dir", install_dir, "--export-dir", export_dir, "--sketchup", "2025,2022",
                  "--skip-redist"});
  const fs::path onedrive_desktop = box.onedrive_desktop();
  fs::create_directories(onedrive_desktop);
  // A second desktop holding the shortcut, which accounts for desktop_links_removed=2.
  fs::copy_file(box.desktop() / L"VANTIRO.lnk", onedrive_desktop / L"VANTIRO.lnk");
  // Files the user added in the installation and export folders, which must survive.
  test::write_bytes(box.install_dir() / L"notes.txt", "mine");
  test::write_bytes(box.install_dir() / L"Villa.vantiro", "project");
  test::write_bytes(box.export_dir() / L"render.png", "png");
  test::write_bytes(box.export_dir() / L"Loft.vantiro", "project");

  const auto result = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", install_dir});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // The years come out ascending although they were given as "2025,2022". The 2024 plugin under
  // the custom root is not listed and stays.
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

  // A second run over the emptied folder still succeeds, reporting no links and no years, and
  // still prints the plugin step.
  const auto again = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", install_dir});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, expected_output(box.install_dir(), 0, "[]", true));
}

TEST(SilentUninstall, KeepSketchupLastFolderWinsAndATrailingFolderOptionIsIgnored) {
  InstallSandbox box;
  const fs::path other = box.root() / "Other";
  silent_install({"--install-dir", display(box.install_dir()), "--export-dir", display(box.export_dir()),
                  "--sketchup", "2023", "--skip-redist", "--no-shortcuts"});
  // The folder given last wins over the one before --keep-sketchup, and --keep-sketchup removes
  // the 66% step.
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
  // The uninstaller's bytes, to check that the running program is left as it was.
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
  // Two copies named as the uninstaller in other letter cases, one of them beside a renderer, and
  // a setup program that qualifies only by lying beside a renderer.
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
    // Each copy works on its own folder, shows no plugin step because of --keep-sketchup, and
    // stays in place.
    EXPECT_EQ(copy.out, expected_output(folder, 0, "[]", false)) << c.folder;
    EXPECT_TRUE(fs::exists(program)) << c.folder;
    EXPECT_FALSE(fs::exists(folder / L"VANTIRO.exe")) << c.folder;
  }
}

// True when none of the four product names remains; other files in the folder do not count.
bool product_files_gone(const fs::path& folder) {
  for (const wchar_t* name : {L"VANTIRO.exe", L"VANTIRO_RivaRare.rbz", L"Uninstall_VANTIRO.exe", L"export_dir.txt"}) {
    if (fs::exists(folder / name)) return false;
  }
  return true;
}

TEST(SilentUninstall, ARelativeFolderIsTheFolderItNamesWhereTheUninstallStarts) {
  InstallSandbox box;
  silent_install({"--install-dir", display(box.install_dir()), "--export-dir", display(box.export_dir()),
                  "--skip-redist", "--no-shortcuts"});
  const test::ScopedCurrentFolder here(box.install_dir().parent_path());
  // The relative folder is resolved against the current folder, and the output shows the absolute
  // installation folder.
  const auto result = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", ".\\VANTIRO", "--keep-sketchup"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, expected_output(box.install_dir(), 0, "[]", false));
  EXPECT_TRUE(product_files_gone(box.install_dir()));
  EXPECT_FALSE(user_key_exists(UNINSTALL_KEY));
}

TEST(SilentUninstall, FilesThatCannotBeRemovedKeepTheUninstallerAndItsEntryAndFail) {
  InstallSandbox box;
  silent_install({"--install-dir", display(box.install_dir()), "--export-dir", display(box.export_dir()),
                  "--skip-redist"});
  const std::string dir = display(box.install_dir());
  {
    // Held open without delete sharing, as a renderer that would not close.
    unique_hfile held(CreateFileW((box.install_dir() / L"VANTIRO.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const auto result = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", dir, "--keep-sketchup"});
    // Exit code 1, with the failure at 86% naming the file and a 100% line saying the uninstall is
    // incomplete. No 66% step appears because of --keep-sketchup.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out,
              "[ 10%] Closing running VANTIRO instances (if any)...\n"
              "[ 28%] Removing Desktop & Start Menu shortcuts...\n"
              "[ 48%] Removing Windows registry registrations...\n"
              "[ 86%] Removing VANTIRO application files...\n"
              "[ 86%] Could not remove from " + dir + ": VANTIRO.exe. The uninstaller stays: close the programs "
              "using these files and uninstall again.\n"
              "[100%] VANTIRO was not completely uninstalled.\n");
    EXPECT_EQ(result.err, "SILENT UNINSTALL FAILED: Could not remove from " + dir +
                              ": VANTIRO.exe. The uninstaller stays: close the programs using these files and "
                              "uninstall again.\n");
  }
  // The uninstall can be run again, from the list of programs too.
  const fs::path uninstaller = box.install_dir() / L"Uninstall_VANTIRO.exe";
  EXPECT_TRUE(fs::exists(uninstaller));
  EXPECT_EQ(read_user_string(UNINSTALL_KEY, "UninstallString"), "\"" + display(uninstaller) + "\"");
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO_RivaRare.rbz"));
  EXPECT_FALSE(user_key_exists(APPLICATION_KEY));

  // Run from the installed uninstaller with no folder option, it finds its own folder by its name.
  const auto again = run(uninstaller, "--silent-uninstall", {"--keep-sketchup"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
  EXPECT_FALSE(user_key_exists(UNINSTALL_KEY));
}

TEST(SilentUninstall, AFolderWithoutTheInstallationLeavesTheRegisteredOneWhole) {
  InstallSandbox box;
  silent_install({"--install-dir", display(box.install_dir()), "--export-dir", display(box.export_dir()),
                  "--sketchup", "2024", "--skip-redist"});
  const fs::path wrong = box.root() / "x";
  fs::create_directories(wrong);
  // A folder on a drive that does not exist and an empty existing folder: both fail with no
  // output, name the registered folder, and remove nothing.
  for (const std::string& folder : {std::string("Q:\\x"), display(wrong)}) {
    const auto result = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", folder});
    EXPECT_EQ(result.exit_code, 1) << folder;
    EXPECT_EQ(result.out, "") << folder;
    EXPECT_EQ(result.err, "SILENT UNINSTALL FAILED: No VANTIRO installation in " + folder +
                              ": VANTIRO is installed in " + display(box.install_dir()) +
                              ". Nothing was removed.\n");
  }
  for (std::string_view key : {APPLICATION_KEY, UNINSTALL_KEY, EXTENSION_KEY, CLASS_KEY}) {
    EXPECT_TRUE(user_key_exists(key)) << key;
  }
  EXPECT_TRUE(fs::exists(box.desktop() / L"VANTIRO.lnk"));
  EXPECT_TRUE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
  EXPECT_TRUE(fs::exists(sketchup_plugin_folder(2024) / L"vantiro_live.rb"));

  // Once the installation's folder has gone by hand, its leftovers go.
  fs::remove_all(box.install_dir());
  const auto leftovers = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", "Q:\\x"});
  EXPECT_EQ(leftovers.exit_code, 0) << leftovers.err;
  EXPECT_FALSE(user_key_exists(UNINSTALL_KEY));
  EXPECT_FALSE(fs::exists(box.desktop() / L"VANTIRO.lnk"));
  EXPECT_FALSE(fs::exists(sketchup_plugin_folder(2024) / L"vantiro_live.rb"));
}

TEST(SilentModes, AnotherSetupRunningChangesNothing) {
  InstallSandbox box;
  // The test thread creates and owns the mutex, so both silent modes see another setup running.
  const unique_handle other(CreateMutexW(nullptr, TRUE, L"Local\\VANTIRO_Setup_Run"));
  ASSERT_TRUE(other);
  const auto install = run(test::setup_exe(), "--silent",
                           {"--install-dir", display(box.install_dir()), "--export-dir", display(box.export_dir()),
                            "--skip-redist"});
  EXPECT_EQ(install.exit_code, 1);
  EXPECT_EQ(install.out, "");
  EXPECT_EQ(install.err, "Another VANTIRO setup is running. Wait for it to finish, then try again.\n");
  EXPECT_FALSE(fs::exists(box.install_dir()));
  EXPECT_FALSE(user_key_exists(APPLICATION_KEY));
  // A refused run writes no default log.
  EXPECT_TRUE(box.default_logs().empty()) << "no log either";
  ReleaseMutex(other.get());

  silent_install({"--install-dir", display(box.install_dir()), "--export-dir", display(box.export_dir()),
                  "--skip-redist"});
  // The released mutex is unowned, so a zero-timeout wait takes it again for the uninstall check.
  ASSERT_EQ(WaitForSingleObject(other.get(), 0), WAIT_OBJECT_0);
  const auto uninstall = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", display(box.install_dir())});
  EXPECT_EQ(uninstall.exit_code, 1);
  EXPECT_EQ(uninstall.out, "");
  EXPECT_EQ(uninstall.err, "Another VANTIRO setup is running. Wait for it to finish, then try again.\n");
  EXPECT_TRUE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
  EXPECT_TRUE(user_key_exists(UNINSTALL_KEY));
  ReleaseMutex(other.get());
}

TEST(SilentModes, EveryRunWritesALog) {
  InstallSandbox box;
  const fs::path chosen = box.root() / "install.log";
  // Old content that the run must replace, not append to.
  test::write_bytes(chosen, "an older run's log that is replaced\r\n");
  const auto install = run(test::setup_exe(), "--silent",
                           {"--install-dir", display(box.install_dir()), "--export-dir", display(box.export_dir()),
                            "--skip-redist", "--no-shortcuts", "--log", display(chosen)});
  ASSERT_EQ(install.exit_code, 0) << install.err;
  // Writing a log leaves standard output as it was.
  EXPECT_EQ(install.out.rfind("[  2%] Verifying VANTIRO installation package...\n", 0), 0u) << "standard output as it was";
  EXPECT_TRUE(box.default_logs().empty()) << "--log takes the place of the default log";
  const std::string log = test::read_bytes(chosen);
  EXPECT_EQ(log.find("older run"), std::string::npos);
  EXPECT_NE(log.find("VANTIRO Setup 1.0.0, silent install\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Process: "), std::string::npos) << log;
  EXPECT_NE(log.find(", elevated: yes\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Installation folder: " + display(box.install_dir()) + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Shortcuts: no, registration: yes\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  [  2%] Verifying VANTIRO installation package...\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  [100%] VANTIRO installation complete!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  SILENT INSTALL OK: exe="), std::string::npos) << log;
  // Each line starts with its time stamp: "yyyy-mm-dd hh:mm:ss.mmm  ".
  std::size_t start = 0;
  // Splits the log on CRLF. A 23-character time stamp plus two spaces needs at least 25
  // characters. For "2024-01-02 03:04:05.678  " the '-' is at 4, the space at 10, the ':' at 13,
  // the '.' at 19, and the two spaces at 23 and 24.
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = log.substr(start, end - start);
    ASSERT_GE(line.size(), 25u) << line;
    EXPECT_TRUE(line[4] == '-' && line[10] == ' ' && line[13] == ':' && line[19] == '.' && line.substr(23, 2) == "  ")
        << line;
  }
  // If the last line lacked CRLF, `start` would stop short of the log's size.
  EXPECT_EQ(start, log.size()) << "the last line is ended too";

  // Without --log: a new file in the temporary folder, the error in full
  // when the run fails.
  const fs::path not_a_folder = box.root() / "exports.txt";
  // A file where the export folder should be makes the install fail.
  test::write_bytes(not_a_folder, "a file");
  const auto failed = run(test::setup_exe(), "--silent",
                          {"--install-dir", display(box.install_dir()), "--export-dir", display(not_a_folder),
                           "--skip-redist", "--no-shortcuts"});
  ASSERT_EQ(failed.exit_code, 1);
  std::vector<fs::path> logs = box.default_logs();
  ASSERT_EQ(logs.size(), 1u);
  const std::string name = display(logs[0].filename());
  // VANTIRO_Setup_<yyyyMMdd_HHmmss>_<pid>.log
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // "VANTIRO_Setup_" fills 0 to 13, the date 14 to 21, '_' 22, the time 23 to 28, '_' 29, and the
  // pid runs from 30 up to ".log". A length above 34 (30 + 1 + 4) leaves at least one pid digit.
  ASSERT_GT(name.size(), 34u) << name;
  EXPECT_TRUE(digits(name.substr(14, 8)) && name[22] == '_' && digits(name.substr(23, 6)) && name[29] == '_' &&
              digits(name.substr(30, name.size() - 34)) && name.ends_with(".log"))
      << name;
  const std::string failed_log = test::read_bytes(logs[0]);
  // The error text without its trailing newline, as it must appear after "  ERROR: ".
  const std::string error = failed.err.substr(0, failed.err.size() - 1);
  EXPECT_NE(failed_log.find("  ERROR: " + error + "\r\n"), std::string::npos) << failed_log;

  const auto uninstall = run(test::setup_exe(), "--silent-uninstall",
                             {"--install-dir", display(box.install_dir()), "--log", display(chosen)});
  ASSERT_EQ(uninstall.exit_code, 0) << uninstall.err;
  const std::string uninstall_log = test::read_bytes(chosen);
  EXPECT_NE(uninstall_log.find("VANTIRO Setup 1.0.0, silent uninstall\r\n"), std::string::npos) << uninstall_log;
  EXPECT_NE(uninstall_log.find("  [100%] VANTIRO has been uninstalled.\r\n"), std::string::npos) << uninstall_log;
  EXPECT_NE(uninstall_log.find("  SILENT UNINSTALL OK: dir="), std::string::npos) << uninstall_log;

  // A log file that cannot be written stops the run before it changes anything.
  const auto refused = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", display(box.install_dir()),
                                                                      "--log", display(box.root())});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err.rfind("SILENT UNINSTALL FAILED: Cannot write the log file " + display(box.root()) + ": ", 0),
            0u)
      << refused.err;
  EXPECT_EQ(refused.out, "");
}

// The issue an elevated run met under Wine: TMP and TEMP (in HKCU, the
// user's to set) lead to the system folder, and "--log" names a file
// through a linked folder, or a link, that leads to another program's
// settings. Neither is written through; the run with the linked "--log"
// stops before it changes anything.
TEST(SilentModes, LogsAreNeverWrittenThroughALink) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  InstallSandbox box;
  const fs::path system = box.root() / "system32";
  const fs::path victim = system / "victim.ini";
  fs::create_directories(system);
  test::write_bytes(victim, "[settings]\r\n");
  const fs::path linked_temp = box.root() / "linked temp";
  ASSERT_TRUE(test::make_host_symlink(linked_temp, system));
  {
    const test::ScopedEnv tmp("TMP", display(linked_temp));
    const test::ScopedEnv temp("TEMP", display(linked_temp));
    const auto uninstall = run(test::setup_exe(), "--silent-uninstall", {"--install-dir", display(box.install_dir())});
    // With TMP and TEMP leading through the link, the uninstall still succeeds, and its default
    // log lands elsewhere.
    EXPECT_EQ(uninstall.exit_code, 0) << uninstall.err;
  }
  EXPECT_EQ(box.default_logs().size(), 1u) << "in the profile's own temporary folder";

  const fs::path linked_name = box.root() / "settings.ini";
  ASSERT_TRUE(test::make_host_symlink(linked_name, victim));
  // One log path leads through the linked folder and one is a link to the file itself; each must
  // be refused before any change.
  for (const fs::path& log : {linked_temp / "victim.ini", linked_name}) {
    SCOPED_TRACE(display(log));
    const auto refused = run(test::setup_exe(), "--silent-uninstall",
                             {"--install-dir", display(box.install_dir()), "--log", display(log)});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("SILENT UNINSTALL FAILED: Cannot write the log file " + display(log) + ": ", 0), 0u)
        << refused.err;
  }
  // Only victim.ini remains in the system folder, unchanged.
  std::vector<std::string> in_system;
  for (const auto& entry : fs::directory_iterator(system)) in_system.push_back(display(entry.path().filename()));
  EXPECT_EQ(in_system, std::vector<std::string>{"victim.ini"});
  EXPECT_EQ(test::read_bytes(victim), "[settings]\r\n");
  test::remove_host_link(linked_name);
  test::remove_host_link(linked_temp);
}

// An elevated uninstall takes its environment partly from the user's
// HKCU\Environment: the folders that must never be cleaned come from the
// system. The sandbox points USERPROFILE and the rest elsewhere; the real
// profile and ProgramData, each holding the names an install writes, keep
// them all.
TEST(SilentUninstall, TheSystemsOwnFoldersAreNeverCleanedWhateverTheEnvironmentSays) {
  InstallSandbox box;
  // The folders come from the system, not from the environment the sandbox redirects.
  const SystemFolders system = read_system_folders().value();
  ASSERT_TRUE(system.profile && system.program_data);
  for (const fs::path& folder : {*system.program_data, *system.profile}) {
    SCOPED_TRACE(display(folder));
    std::vector<fs::path> planted;
    for (const wchar_t* name : {L"export_dir.txt", L"Uninstall_VANTIRO.cmd",
                                L"Install_SketchUp_Plugin.bat"}) {
      const fs::path file = folder / name;
      // A file already there stops the test rather than be overwritten and then deleted.
      ASSERT_FALSE(fs::exists(file)) << "left over from elsewhere";
      test::write_bytes(file, "not the installer's");
      planted.push_back(file);
    }
    const auto result =
        run(test::setup_exe(), "--silent-uninstall", {"--install-dir", display(folder), "--keep-sketchup"});
    EXPECT_EQ(result.exit_code, 0);
    for (const fs::path& file : planted) {
      EXPECT_TRUE(fs::exists(file)) << display(file);
      // The planted files are removed by the test itself.
      fs::remove(file);
    }
  }
}

}  // namespace
}  // namespace vantiro
