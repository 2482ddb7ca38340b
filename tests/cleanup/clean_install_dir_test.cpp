/*
 * Tests for clean_install_dir, which deletes what an install left in a folder and returns how many
 * known items it removed. The fixture fills a folder with every name in cleanup_file_names plus an
 * "ai" tree, inside a test profile whose system folders are handed to the call. The tests check
 * that count, what must survive (user files, a running install's staged files, a kept file, link
 * targets), and cases that delete nothing: project folders, the profile itself, links, relative or
 * roundabout spellings and missing paths.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "cleanup_fixtures.h"
#include "file_system/links.h"
#include "common/handle.h"
#include "common/text.h"
#include "install/cleanup.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::make_file;

// An installation folder as an install leaves it, plus whatever a test
// adds: every known file, and an "ai" folder with content.
class InstallFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names come from the cleaner's own list, so the counts follow it: six names plus the "ai"
    // folder give 7, as AnAiFileIsNotTheAiFolder shows by getting 6 once "ai" is a file.
    for (std::string_view name : cleanup_file_names) make_file(folder_ / widen(name));
    make_file(folder_ / L"ai" / L"models" / L"denoise.bin");
    make_file(folder_ / L"ai" / L"readme.txt");
  }
  bool has(const wchar_t* name) const { return fs::exists(folder_ / name); }

  test::TestProfile profile_;
  // Must stay declared after profile_, since it is built from it; likewise folder_ after dir_.
  SystemFolders system_ = profile_.system_folders();
  test::TempDir dir_{"install"};
  fs::path folder_ = dir_.path() / L"VANTIRO";
};

TEST_F(InstallFolder, RemovesKnownItemsAndTheNowEmptyFolder) {
  // The true argument asks for the emptied folder itself to go as well.
  EXPECT_EQ(clean_install_dir(folder_, std::nullopt, true, system_), 7u);
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(InstallFolder, LeavesTheEmptyFolderUnlessAsked) {
  EXPECT_EQ(clean_install_dir(folder_, std::nullopt, false, system_), 7u);
  ASSERT_TRUE(fs::is_directory(folder_));
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(InstallFolder, UserFilesStayAndKeepTheFolder) {
  make_file(folder_ / L"my notes.txt", "mine");
  make_file(folder_ / L"renders" / L"scene.png", "mine too");
  make_file(folder_ / L"VANTIRO.exe.bak", "not a known name");

  // Still 7: the user's files and the ".bak", which is not an exact known name, are neither
  // removed nor counted, and they keep the folder alive.
  EXPECT_EQ(clean_install_dir(folder_, std::nullopt, true, system_), 7u);
  for (std::string_view name : cleanup_file_names) EXPECT_FALSE(fs::exists(folder_ / widen(name)));
  EXPECT_FALSE(has(L"ai"));
  EXPECT_EQ(test::read_bytes(folder_ / L"my notes.txt"), "mine");
  EXPECT_EQ(test::read_bytes(folder_ / L"renders" / L"scene.png"), "mine too");
  EXPECT_TRUE(has(L"VANTIRO.exe.bak"));
}

TEST_F(InstallFolder, TakesAlongWhatAKilledWriteLeftBehind) {
  make_file(folder_ / L"VANTIRO.exe.~vt3f2a.partial", "torn");
  make_file(folder_ / L"Uninstall_VANTIRO.exe.~vt0001.partial", "torn");

  // Torn ".partial" files are removed but not counted, so the result stays 7 while the folder
  // still ends up gone.
  EXPECT_EQ(clean_install_dir(folder_, std::nullopt, true, system_), 7u);
  EXPECT_FALSE(fs::exists(folder_));
}

// A running install's own files wait under the same kind of name while
// earlier installations are cleaned: those are not leftovers.
TEST_F(InstallFolder, LeavesTheRunningInstallsStagedFilesAlone) {
  const fs::path ours = folder_ / L"VANTIRO.exe.~vt0123456789abcdef.partial";
  const fs::path also_ours = folder_ / L"Uninstall_VANTIRO.exe.~vtfedcba9876543210.partial";
  make_file(ours, "staged");
  make_file(also_ours, "staged");
  make_file(folder_ / L"VANTIRO.exe.~vt3f2a.partial", "torn");
  const fs::path staged[] = {ours, also_ours};

  // The staged paths are passed last; only the unlisted ".~vt3f2a.partial" is taken.
  EXPECT_EQ(clean_install_dir(folder_, std::nullopt, true, system_, staged), 7u);
  EXPECT_EQ(test::read_bytes(ours), "staged");
  EXPECT_EQ(test::read_bytes(also_ours), "staged");
  EXPECT_FALSE(has(L"VANTIRO.exe.~vt3f2a.partial"));
  EXPECT_TRUE(fs::is_directory(folder_)) << "a folder holding them is not empty";
}

TEST_F(InstallFolder, NeverDeletesTheKeptFileHoweverItIsSpelled) {
  const fs::path running = folder_ / L"Uninstall_VANTIRO.exe";
  const fs::path spellings[] = {
      running,
      folder_ / L"UNINSTALL_vantiro.EXE",
      fs::path(L"\\\\?\\" + running.native()),
      folder_ / L"." / L"Uninstall_VANTIRO.exe",
  };
  for (const fs::path& keep : spellings) {
    SCOPED_TRACE(display(keep));
    // Recreates whatever the previous spelling's call deleted, so each spelling starts from a full
    // folder.
    SetUp();
    // 6 is 7 less the kept uninstaller, whatever its case, "\\?\" prefix or "." segment; the file
    // it leaves also keeps the folder.
    EXPECT_EQ(clean_install_dir(folder_, keep, true, system_), 6u);
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::is_directory(folder_));
    EXPECT_FALSE(has(L"VANTIRO.exe"));
    EXPECT_FALSE(has(L"ai"));
  }
}

TEST_F(InstallFolder, KeptFileOutsideTheFolderChangesNothing) {
  const fs::path elsewhere = dir_.path() / L"VANTIRO.exe";
  make_file(elsewhere);
  // A kept path outside the folder excludes nothing, so all 7 go.
  EXPECT_EQ(clean_install_dir(folder_, elsewhere, true, system_), 7u);
  EXPECT_TRUE(fs::exists(elsewhere));
}

TEST_F(InstallFolder, ItemsThatCannotBeDeletedAreNotCounted) {
  // A folder under a known file name, and a file another program holds open.
  fs::remove(folder_ / L"export_dir.txt");
  make_file(folder_ / L"export_dir.txt" / L"inside.txt");
  // Sharing only reads, without FILE_SHARE_DELETE, makes deleting the file fail while held is
  // open.
  unique_hfile held(CreateFileW((folder_ / L"VANTIRO.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);

  // 5 is 7 less the held program and the folder sitting under the file name "export_dir.txt".
  EXPECT_EQ(clean_install_dir(folder_, std::nullopt, true, system_), 5u);
  EXPECT_TRUE(has(L"VANTIRO.exe"));
  EXPECT_TRUE(fs::exists(folder_ / L"export_dir.txt" / L"inside.txt"));
  EXPECT_TRUE(fs::is_directory(folder_));
}

TEST_F(InstallFolder, AnAiFileIsNotTheAiFolder) {
  fs::remove_all(folder_ / L"ai");
  make_file(folder_ / L"ai", "a file named ai");
  EXPECT_EQ(clean_install_dir(folder_, std::nullopt, true, system_), 6u);
  EXPECT_TRUE(has(L"ai"));
}

TEST_F(InstallFolder, RefusedFoldersAreLeftWhole) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& folder);
  };
  const Case cases[] = {
      {"source checkout", [](const fs::path& f) { fs::create_directories(f / L".git"); }},
      {"cargo project", [](const fs::path& f) { make_file(f / L"Cargo.toml"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.prepare(folder_);
    // Either marker makes the call return 0 and touch nothing; the folder is then removed so the
    // next case does not inherit this one's marker.
    EXPECT_EQ(clean_install_dir(folder_, std::nullopt, true, system_), 0u);
    for (std::string_view name : cleanup_file_names) EXPECT_TRUE(fs::exists(folder_ / widen(name)));
    EXPECT_TRUE(has(L"ai"));
    fs::remove_all(folder_);
  }
}

TEST_F(InstallFolder, GuardedFoldersAreLeftWhole) {
  // The profile itself holding the known names (say an install "into"
  // %USERPROFILE% was registered): nothing there is touched.
  for (std::string_view name : cleanup_file_names) make_file(profile_.profile() / widen(name));
  make_file(profile_.profile() / L"ai" / L"x");
  EXPECT_EQ(clean_install_dir(profile_.profile(), std::nullopt, true, system_), 0u);
  // The same profile spelled with a trailing backslash is refused too.
  EXPECT_EQ(clean_install_dir(fs::path(profile_.profile().native() + L"\\"), std::nullopt, true, system_),
            0u);
  for (std::string_view name : cleanup_file_names) {
    EXPECT_TRUE(fs::exists(profile_.profile() / widen(name)));
  }
  EXPECT_TRUE(fs::exists(profile_.profile() / L"ai" / L"x"));
}

// A folder that never held the product (say "--install-dir D:\\Tools")
// loses at most the files an install writes; its "ai" folder and the
// folder itself are the user's.
TEST_F(InstallFolder, AFolderWithoutTheProgramKeepsItsAiFolderAndItself) {
  fs::remove(folder_ / L"VANTIRO.exe");
  fs::remove(folder_ / L"Uninstall_VANTIRO.exe");
  // 4 are the known names still present; the "ai" folder is neither removed nor counted.
  EXPECT_EQ(clean_install_dir(folder_, std::nullopt, true, system_), 4u);
  EXPECT_TRUE(has(L"ai"));
  EXPECT_TRUE(fs::exists(folder_ / L"ai" / L"models" / L"denoise.bin"));

  // A folder named like the program does not make an installation either.
  fs::create_directories(folder_ / L"VANTIRO.exe");
  // With the first call's files already gone, 0 here means the "ai" folder was again not taken.
  EXPECT_EQ(clean_install_dir(folder_, std::nullopt, true, system_), 0u);
  EXPECT_TRUE(has(L"ai"));
}

TEST_F(InstallFolder, KnownNamesThatAreLinksNeverTakeTheirTargets) {
  if (!test::is_wine()) GTEST_SKIP() << "host links exist only under Wine";
  const fs::path outside = dir_.path() / L"outside.txt";
  test::write_bytes(outside, "not the installer's");
  fs::remove(folder_ / L"export_dir.txt");
  ASSERT_TRUE(test::make_host_symlink(folder_ / L"export_dir.txt", outside));
  // The count is not checked; only the link target's content matters.
  clean_install_dir(folder_, std::nullopt, true, system_);
  // The link is removed through the host before checking, so nothing else follows it.
  test::remove_host_link(folder_ / L"export_dir.txt");
  EXPECT_EQ(test::read_bytes(outside), "not the installer's");
}

// The folder is held again for the cleaning; what is held must still be
// the folder its path names, not a link's target (a candidate swapped for
// a link after it was checked).
TEST_F(InstallFolder, APathThatLeadsThroughALinkIsNotCleaned) {
  if (!test::is_wine()) GTEST_SKIP() << "host links exist only under Wine";
  const fs::path linked = dir_.path() / L"linked";
  ASSERT_TRUE(test::make_host_symlink(linked, folder_));
  EXPECT_EQ(clean_install_dir(linked, std::nullopt, true, system_), 0u);
  // A subfolder reached through the link is refused as well.
  EXPECT_EQ(clean_install_dir(linked / L"ai", std::nullopt, true, system_), 0u);
  test::remove_host_link(linked);
  for (std::string_view name : cleanup_file_names) EXPECT_TRUE(has(widen(name).c_str())) << name;
  EXPECT_TRUE(has(L"ai\\readme.txt"));
}

TEST_F(InstallFolder, RelativeOrRoundaboutSpellingsAreNotCleaned) {
  const fs::path parent = folder_.parent_path();
  const fs::path previous = fs::current_path();
  // Makes "VANTIRO" a relative name for the folder; the old directory is restored before any
  // check.
  fs::current_path(parent);
  const std::size_t relative = clean_install_dir(L"VANTIRO", std::nullopt, true, system_);
  fs::current_path(previous);
  EXPECT_EQ(relative, 0u);
  // Both spellings name the same folder yet are refused, leaving the program and "ai" in place.
  EXPECT_EQ(clean_install_dir(folder_ / L"ai" / L"..", std::nullopt, true, system_), 0u);
  EXPECT_EQ(clean_install_dir(folder_ / L".", std::nullopt, true, system_), 0u);
  EXPECT_TRUE(has(L"VANTIRO.exe"));
  EXPECT_TRUE(has(L"ai"));
}

TEST(CleanInstallDir, MissingFolderOrFileIsNothingToDo) {
  test::TestProfile profile;
  const SystemFolders system_ = profile.system_folders();
  test::TempDir dir("install");
  EXPECT_EQ(clean_install_dir(dir.path() / L"missing", std::nullopt, true, system_), 0u);
  make_file(dir.path() / L"VANTIRO.exe");
  // A path naming a file, even one with a known name, is not a folder to clean and stays.
  EXPECT_EQ(clean_install_dir(dir.path() / L"VANTIRO.exe", std::nullopt, true, system_), 0u);
  EXPECT_TRUE(fs::exists(dir.path() / L"VANTIRO.exe"));
}

}  // namespace
}  // namespace vantiro
