// The uninstall sequence in process: its lines and percentages, what it
// removes after a real install, what it leaves, and the report it returns.
#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/handle.h"
#include "common/text.h"
#include "elevation/elevation.h"
#include "file_system/links.h"
#include "install/install.h"
#include "sketchup/sketchup.h"
#include "support/install_sandbox.h"
#include "support/recording_sink.h"
#include "support/test_support.h"
#include "system/registry/registry.h"
#include "uninstall/uninstall.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::InstallSandbox;
using test::lines_of;
using test::RecordingSink;
using Years = std::vector<std::uint32_t>;

const std::vector<std::string> kLinesWithPlugins = {
    "10|Closing running VANTIRO instances (if any)...",
    "28|Removing Desktop & Start Menu shortcuts...",
    "48|Removing Windows registry registrations...",
    "66|Removing SketchUp Riva Rare plugins (2021-2026)...",
    "86|Removing VANTIRO application files...",
    "100|VANTIRO has been uninstalled.",
};

const std::vector<std::string> kLinesKeepingPlugins = {
    "10|Closing running VANTIRO instances (if any)...",
    "28|Removing Desktop & Start Menu shortcuts...",
    "48|Removing Windows registry registrations...",
    "86|Removing VANTIRO application files...",
    "100|VANTIRO has been uninstalled.",
};

struct Uninstalled {
  UninstallReport report;
  std::vector<std::string> lines;
};

Uninstalled uninstall(const fs::path& install_dir, bool remove_plugins = true,
              std::optional<fs::path> running_program = std::nullopt, bool elevated = true) {
  RecordingSink sink;
  UninstallEnvironment environment;
  environment.running_program = std::move(running_program);
  environment.elevated = elevated;
  Uninstalled run;
  run.report = run_uninstall(UninstallOptions{install_dir, remove_plugins}, sink, environment);
  run.lines = lines_of(sink);
  return run;
}

void install(const InstallSandbox& box, const InstallOptions& options) {
  static const Bytes container = test::sample_container();
  RecordingSink sink;
  auto result = run_install(options, sink, box.environment(container));
  ASSERT_TRUE(result) << result.error();
}

InstallOptions full_install(const InstallSandbox& box, Years years) {
  InstallOptions options = box.options();
  options.install_prerequisites = false;
  options.sketchup_versions = std::move(years);
  return options;
}

fs::path plugins(std::uint32_t year) { return sketchup_plugin_folder(year); }

bool user_key_exists(std::string_view key) {
  unique_hkey opened;
  return RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
}

TEST(RunUninstall, ReportsItsLinesInOrderAndAlwaysCompletes) {
  // A folder that holds nothing of the product, and one that is missing.
  InstallSandbox box;
  fs::create_directories(box.install_dir());
  for (const fs::path& folder : {box.install_dir(), box.root() / "nothing here"}) {
    const Uninstalled with_plugins = uninstall(folder, true);
    EXPECT_EQ(with_plugins.lines, kLinesWithPlugins);
    EXPECT_EQ(with_plugins.report.install_dir, folder);
    EXPECT_EQ(with_plugins.report.desktop_links_removed, 0u);
    EXPECT_EQ(with_plugins.report.su_removed, Years{});

    const Uninstalled keeping_plugins = uninstall(folder, false);
    EXPECT_EQ(keeping_plugins.lines, kLinesKeepingPlugins);
    EXPECT_EQ(keeping_plugins.report.su_removed, Years{});
  }
}

TEST(RunUninstall, RemovesWhatTheInstallMadeAndKeepsWhatIsTheUsers) {
  InstallSandbox box;
  install(box, full_install(box, {2022, 2025}));
  // A second Desktop holding the shortcut, user files among the product's,
  // an "ai" folder of an older version, projects and renders.
  const fs::path onedrive_desktop = box.onedrive_desktop();
  fs::create_directories(onedrive_desktop);
  fs::copy_file(box.desktop() / L"VANTIRO.lnk", onedrive_desktop / L"VANTIRO.lnk");
  test::write_bytes(box.desktop() / L"Other.lnk", "not ours");
  test::write_bytes(box.install_dir() / L"notes.txt", "mine");
  test::write_bytes(box.install_dir() / L"Villa.vantiro", "project");
  fs::create_directories(box.install_dir() / L"ai\\models");
  test::write_bytes(box.install_dir() / L"ai\\models\\m.bin", "model");
  test::write_bytes(box.export_dir() / L"render.png", "png");
  test::write_bytes(box.export_dir() / L"Loft.vantiro", "project");
  test::write_bytes(plugins(2022) / L"other_extension.rb", "someone else's");

  const Uninstalled run = uninstall(box.install_dir());
  EXPECT_EQ(run.lines, kLinesWithPlugins);
  EXPECT_EQ(run.report.install_dir, box.install_dir());
  EXPECT_TRUE(run.report.complete());
  EXPECT_TRUE(run.report.held_installation);
  EXPECT_EQ(run.report.desktop_links_removed, 2u);
  EXPECT_EQ(run.report.su_removed, (Years{2022, 2025}));

  // Gone.
  EXPECT_FALSE(fs::exists(box.desktop() / L"VANTIRO.lnk"));
  EXPECT_FALSE(fs::exists(onedrive_desktop / L"VANTIRO.lnk"));
  EXPECT_FALSE(fs::exists(box.roaming() / L"Microsoft\\Windows\\Start Menu\\Programs\\VANTIRO"));
  for (std::string_view key : {APPLICATION_KEY, UNINSTALL_KEY, EXTENSION_KEY, CLASS_KEY}) {
    EXPECT_FALSE(user_key_exists(key)) << key;
  }
  EXPECT_FALSE(fs::exists(box.local_app_data() / L"VANTIRO"));
  for (const std::uint32_t year : {2022u, 2025u}) {
    EXPECT_FALSE(fs::exists(plugins(year) / L"vantiro_live.rb")) << year;
    EXPECT_FALSE(fs::exists(plugins(year) / L"vantiro_live")) << year;
  }
  for (const wchar_t* name : {L"VANTIRO.exe", L"VANTIRO_RivaRare.rbz", L"Uninstall_VANTIRO.exe",
                              L"export_dir.txt", L"ai"}) {
    EXPECT_FALSE(fs::exists(box.install_dir() / name)) << display(name);
  }
  // Kept.
  EXPECT_TRUE(fs::exists(box.desktop() / L"Other.lnk"));
  EXPECT_EQ(test::read_bytes(box.install_dir() / L"notes.txt"), "mine");
  EXPECT_EQ(test::read_bytes(box.install_dir() / L"Villa.vantiro"), "project");
  EXPECT_EQ(test::read_bytes(box.export_dir() / L"render.png"), "png");
  EXPECT_EQ(test::read_bytes(box.export_dir() / L"Loft.vantiro"), "project");
  EXPECT_EQ(test::read_bytes(plugins(2022) / L"other_extension.rb"), "someone else's");

  // Once more: nothing left to count, the same lines.
  const Uninstalled again = uninstall(box.install_dir());
  EXPECT_EQ(again.lines, kLinesWithPlugins);
  EXPECT_EQ(again.report.desktop_links_removed, 0u);
  EXPECT_EQ(again.report.su_removed, Years{});
}

TEST(RunUninstall, ListsAYearWhenEitherPartOfThePluginWent) {
  InstallSandbox box;
  fs::create_directories(plugins(2021));
  test::write_bytes(plugins(2021) / L"vantiro_live.rb", "loader only");
  fs::create_directories(plugins(2023) / L"vantiro_live\\lib");
  test::write_bytes(plugins(2023) / L"vantiro_live\\lib\\x.rb", "folder only");
  fs::create_directories(plugins(2024));
  test::write_bytes(plugins(2024) / L"vantiro_live", "a file where the folder goes");
  fs::create_directories(plugins(2025) / L"vantiro_live.rb");  // a folder where the loader goes
  install(box, [&] {
    InstallOptions options = box.files_only_options();
    options.sketchup_versions = {2026};
    return options;
  }());

  const Uninstalled kept = uninstall(box.install_dir(), false);
  EXPECT_EQ(kept.report.su_removed, Years{});
  EXPECT_TRUE(fs::exists(plugins(2021) / L"vantiro_live.rb"));
  EXPECT_TRUE(fs::exists(plugins(2026) / L"vantiro_live"));

  const Uninstalled run = uninstall(box.install_dir(), true);
  // A file in the plugin folder's place is the product's name all the
  // same: it goes and its year is listed. A folder in the loader's place
  // is not a file the plugin ever made.
  EXPECT_EQ(run.report.su_removed, (Years{2021, 2023, 2024, 2026}));
  EXPECT_FALSE(fs::exists(plugins(2021) / L"vantiro_live.rb"));
  EXPECT_FALSE(fs::exists(plugins(2023) / L"vantiro_live"));
  EXPECT_FALSE(fs::exists(plugins(2026) / L"vantiro_live.rb"));
  EXPECT_FALSE(fs::exists(plugins(2026) / L"vantiro_live"));
  EXPECT_FALSE(fs::exists(plugins(2024) / L"vantiro_live"));
  EXPECT_TRUE(fs::is_directory(plugins(2025) / L"vantiro_live.rb"));
}

TEST(RunUninstall, LeavesAPluginInstalledUnderAnotherRoot) {
  InstallSandbox box;
  const fs::path root = box.root() / "Portable SketchUp";
  InstallOptions options = box.files_only_options();
  options.sketchup_versions = {2024};
  options.sketchup_root = root;
  install(box, options);
  const Uninstalled run = uninstall(box.install_dir());
  EXPECT_EQ(run.report.su_removed, Years{});
  EXPECT_TRUE(fs::exists(sketchup_plugin_folder(2024, root) / L"vantiro_live.rb"));
  EXPECT_TRUE(fs::exists(sketchup_plugin_folder(2024, root) / L"vantiro_live"));
}

TEST(RunUninstall, NeverDeletesTheRunningProgram) {
  InstallSandbox box;
  install(box, box.files_only_options());
  // The path differs in letter case from the file on disk.
  const fs::path running = box.install_dir() / L"UNINSTALL_vantiro.EXE";
  uninstall(box.install_dir(), true, running);
  EXPECT_EQ(*read_file(box.install_dir() / L"Uninstall_VANTIRO.exe"), *read_file(test::setup_exe_nopayload()));
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
}

TEST(RunUninstall, AShortcutThatCannotBeDeletedIsLeftAndNotCounted) {
  InstallSandbox box;
  const fs::path onedrive_desktop = box.onedrive_desktop();
  fs::create_directories(onedrive_desktop);
  test::write_bytes(box.desktop() / L"VANTIRO.lnk", "locked");
  test::write_bytes(onedrive_desktop / L"VANTIRO.lnk", "free");
  {
    // Open without sharing delete access: no one can delete it meanwhile.
    unique_hfile locked(CreateFileW((box.desktop() / L"VANTIRO.lnk").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locked);
    const Uninstalled run = uninstall(box.install_dir());
    EXPECT_EQ(run.lines, kLinesWithPlugins);
    EXPECT_EQ(run.report.desktop_links_removed, 1u);
  }
  EXPECT_TRUE(fs::exists(box.desktop() / L"VANTIRO.lnk"));
  EXPECT_FALSE(fs::exists(onedrive_desktop / L"VANTIRO.lnk"));
}

TEST(RunUninstall, DataFolderStaysWhileItHoldsOtherFiles) {
  InstallSandbox box;
  install(box, full_install(box, {}));
  const fs::path data = box.local_app_data() / L"VANTIRO";
  ASSERT_TRUE(fs::exists(data / L"vantiro_path.txt"));
  test::write_bytes(data / L"settings.ini", "user settings");
  uninstall(box.install_dir());
  EXPECT_FALSE(fs::exists(data / L"vantiro_path.txt"));
  EXPECT_FALSE(fs::exists(data / L"export_dir.txt"));
  EXPECT_EQ(test::read_bytes(data / L"settings.ini"), "user settings");
}

// As the user, the environment names the data folder.
TEST(RunUninstall, WithoutLocalAppDataNoDataFileIsDeleted) {
  InstallSandbox box;
  {
    // The install then writes its data files under APPDATA instead.
    test::ScopedEnv unset("LOCALAPPDATA", std::nullopt);
    static const Bytes container = test::sample_container();
    InstallEnvironment as_user = box.environment(container);
    as_user.user_places = test::places_for(LinkRule::follow);
    RecordingSink sink;
    ASSERT_TRUE(run_install(full_install(box, {}), sink, as_user));
    ASSERT_TRUE(fs::exists(box.roaming() / L"VANTIRO\\vantiro_path.txt"));
    UninstallEnvironment uninstall_as_user;
    uninstall_as_user.running_program = std::nullopt;
    uninstall_as_user.user_places = test::places_for(LinkRule::follow);
    (void)run_uninstall({box.install_dir(), true}, sink, uninstall_as_user);
  }
  EXPECT_TRUE(fs::exists(box.roaming() / L"VANTIRO\\vantiro_path.txt"));
  EXPECT_TRUE(fs::exists(box.roaming() / L"VANTIRO\\export_dir.txt"));
}

TEST(RunUninstall, DataFolderThatIsALinkIsNotFollowed) {
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  InstallSandbox box;
  const fs::path elsewhere = box.root() / "elsewhere";
  fs::create_directories(elsewhere);
  test::write_bytes(elsewhere / L"vantiro_path.txt", "not the data file");
  test::write_bytes(elsewhere / L"export_dir.txt", "not the data file");
  ASSERT_TRUE(test::make_host_symlink(box.local_app_data() / L"VANTIRO", elsewhere));
  uninstall(box.install_dir());
  EXPECT_EQ(test::read_bytes(elsewhere / L"vantiro_path.txt"), "not the data file");
  EXPECT_EQ(test::read_bytes(elsewhere / L"export_dir.txt"), "not the data file");
  test::remove_host_link(box.local_app_data() / L"VANTIRO");
}


TEST(RunUninstall, ElevatedItTouchesOnlyFoldersItCanProve) {
  InstallSandbox box;
  // A folder that never held the product, with a file of a name the
  // product uses: elevated, the folder is not this uninstall's to touch;
  // not elevated, the leftover goes as it always did.
  const fs::path stranger = box.root() / "stranger";
  fs::create_directories(stranger);
  for (const bool elevated : {true, false}) {
    test::write_bytes(stranger / L"export_dir.txt", "someone's");
    const Uninstalled run = uninstall(stranger, true, std::nullopt, elevated);
    EXPECT_EQ(run.lines, kLinesWithPlugins) << elevated;
    EXPECT_TRUE(run.report.complete()) << elevated;
    EXPECT_FALSE(run.report.held_installation) << "nothing for the self-removal to remove";
    EXPECT_EQ(fs::exists(stranger / L"export_dir.txt"), elevated);
  }

  // An installation reached through a link cannot be proven to be the
  // folder it names: elevated, nothing at all is removed.
  if (!test::is_wine()) GTEST_SKIP() << "host links are made under Wine only";
  install(box, full_install(box, {2024}));
  const fs::path link = box.root() / "linked";
  ASSERT_TRUE(test::make_host_symlink(link, box.install_dir()));
  const Uninstalled refused = uninstall(link);
  EXPECT_TRUE(refused.lines.empty());
  ASSERT_TRUE(refused.report.refused);
  EXPECT_EQ(*refused.report.refused, "The folder " + display(link) +
                                         " cannot be proven to be the VANTIRO installation folder (it is reached "
                                         "through a link or is a protected folder). Nothing was removed.");
  EXPECT_TRUE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
  EXPECT_TRUE(user_key_exists(UNINSTALL_KEY));
  EXPECT_TRUE(fs::exists(plugins(2024) / L"vantiro_live.rb"));
  test::remove_host_link(link);
}

TEST(RunUninstall, ARelativeFolderIsRefused) {
  InstallSandbox box;
  install(box, full_install(box, {}));
  const Uninstalled run = uninstall(L"VANTIRO");
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(run.report.refused, "The installation folder VANTIRO is not a full path. Nothing was removed.");
  EXPECT_TRUE(user_key_exists(UNINSTALL_KEY));
}

TEST(RunUninstall, TheUninstallerAndItsEntryGoOnlyWithTheLastOtherFile) {
  InstallSandbox box;
  install(box, full_install(box, {}));
  {
    unique_hfile held(CreateFileW((box.install_dir() / L"VANTIRO_RivaRare.rbz").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const Uninstalled run = uninstall(box.install_dir(), false);
    EXPECT_EQ(run.report.remaining, std::vector<std::string>{"VANTIRO_RivaRare.rbz"});
    EXPECT_FALSE(run.report.complete());
    EXPECT_EQ(run.lines.back(), "100|VANTIRO was not completely uninstalled.");
    EXPECT_EQ(run.lines[run.lines.size() - 2], "86|" + incomplete_uninstall_text(run.report));
  }
  EXPECT_TRUE(fs::exists(box.install_dir() / L"Uninstall_VANTIRO.exe"));
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
  EXPECT_TRUE(user_key_exists(UNINSTALL_KEY));
  EXPECT_FALSE(user_key_exists(APPLICATION_KEY));

  // The installed uninstaller, run again, finds its own folder.
  const Uninstalled again = uninstall(box.install_dir(), false, box.install_dir() / L"Uninstall_VANTIRO.exe");
  EXPECT_TRUE(again.report.complete());
  EXPECT_EQ(again.lines, kLinesKeepingPlugins);
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO_RivaRare.rbz"));
  EXPECT_FALSE(user_key_exists(UNINSTALL_KEY));
}

// An installation the process cannot change (Program Files, for a user):
// run as the user, the uninstall refuses before it removes anything, where
// it used to remove every per-user part and then fail on the files. An
// elevated run that cannot write is another failure: it goes on and says
// which files remain. Wine's token is always elevated, and root writes
// anywhere; here the process lacks DAC override and the folder is read-only
// to its owner.
TEST(WithoutDacOverride, AFolderThatCannotBeChangedNeedsAdministratorRights) {
  if (const char* reason = test::no_unreadable_folders_here()) GTEST_SKIP() << reason;
  InstallSandbox box;
  // Installed by the program as a process: after an install run in this
  // one, the host's chmod below was seen not to take effect while other
  // suites ran beside (why is not known).
  const auto installed =
      test::run_process(test::setup_exe(), {"--silent", "--install-dir", display(box.install_dir()), "--export-dir",
                                            display(box.export_dir()), "--sketchup", "2024", "--skip-redist"});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  const auto writable = [&] { return probe_write_access(box.install_dir()); };
  ASSERT_TRUE(test::set_host_mode(box.install_dir(), L"0555", [&] { return !writable(); }));
  const scope_exit restore([&] { (void)test::set_host_mode(box.install_dir(), L"0755", writable); });
  const auto per_user_parts_are = [&](bool there) {
    EXPECT_EQ(fs::exists(box.desktop() / L"VANTIRO.lnk"), there);
    EXPECT_EQ(user_key_exists(APPLICATION_KEY), there);
    EXPECT_EQ(fs::exists(box.local_app_data() / L"VANTIRO\\vantiro_path.txt"), there);
    EXPECT_EQ(fs::exists(plugins(2024) / L"vantiro_live.rb"), there);
  };
  const auto files_stay = [&] {
    EXPECT_TRUE(user_key_exists(UNINSTALL_KEY));
    for (const wchar_t* name : {L"VANTIRO.exe", L"Uninstall_VANTIRO.exe"}) {
      EXPECT_TRUE(fs::exists(box.install_dir() / name)) << display(name);
    }
  };

  const Uninstalled as_user = uninstall(box.install_dir(), true, std::nullopt, false);
  EXPECT_EQ(as_user.report.refused, "Uninstalling VANTIRO from " + display(box.install_dir()) +
                                        " needs administrator rights. Nothing was removed.");
  EXPECT_TRUE(as_user.lines.empty());
  per_user_parts_are(true);
  files_stay();

  const Uninstalled elevated = uninstall(box.install_dir(), true, std::nullopt, true);
  EXPECT_FALSE(elevated.report.refused);
  EXPECT_FALSE(elevated.report.remaining.empty());
  EXPECT_EQ(elevated.lines.back(), "100|VANTIRO was not completely uninstalled.");
  per_user_parts_are(false);
  files_stay();
}

}  // namespace
}  // namespace vantiro
