/*
 * Tests the shell helpers that find the Start Menu group and the Desktop and write .lnk shortcuts,
 * checking every shortcut by reading its fields back through read_link. The folder lookups are
 * steered by APPDATA and USERPROFILE set through ScopedEnv, and by DesktopRedirect, which points
 * the shell's Desktop known folder elsewhere while it lives. The CreateShortcuts fixture builds
 * the install, exports and desktop folders and confirms the redirection before each test. The
 * later tests then drive create_shortcuts through success, partial failure and elevated runs.
 * place_shell_link is checked against a folder renamed after it was proven.
 */
#include "system/shell/shell.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include "common/environment.h"
#include "common/file_io.h"
#include "common/text.h"
#include "support/shell_fixtures.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::DesktopRedirect;
using test::LinkFields;
using test::read_link;
using test::ScopedEnv;
using test::TempDir;

// A run as the user: the Start Menu from APPDATA, the Desktop from the
// shell, the profile candidates from USERPROFILE.
const UserPlaces kAsUser{LinkRule::follow, {}};

// ASSERT_TRUE in a void helper ends only this helper on failure. The calling test goes on, so its
// later checks may fail as well.
void make_folder(const fs::path& folder) { ASSERT_TRUE(create_folders(folder)); }

// Counts regular files only. A folder standing where a shortcut should be is not counted, so a
// count of 3 means three shortcut files.
std::size_t count_files(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

void expect_link(const fs::path& link, const LinkFields& expected) {
  SCOPED_TRACE(display(link));
  const auto fields = read_link(link);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->target, expected.target);
  EXPECT_EQ(fields->arguments, expected.arguments);
  EXPECT_EQ(fields->working_dir, expected.working_dir);
  EXPECT_EQ(fields->icon, expected.icon);
  if (!expected.icon.empty()) {
    EXPECT_EQ(fields->icon_index, 0);
  }
  EXPECT_EQ(fields->description, expected.description);
}

// ---------------------------------------------------------------------------
// Folders

TEST(StartMenuFolder, IsTheVantiroGroupUnderAppdata) {
  {
    // The group is APPDATA joined with Microsoft\Windows\Start Menu\Programs\VANTIRO.
    ScopedEnv appdata("APPDATA", "C:\\Users\\u1\\AppData\\Roaming");
    EXPECT_EQ(start_menu_folder(),
              fs::path(L"C:\\Users\\u1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\VANTIRO"));
  }
  {
    // A trailing separator in APPDATA must not produce a doubled separator in the result.
    ScopedEnv appdata("APPDATA", "D:\\Roaming\\");  // no doubled separator
    EXPECT_EQ(start_menu_folder(),
              fs::path(L"D:\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\VANTIRO"));
  }
  // With APPDATA unset there is no fallback: the result is empty.
  ScopedEnv appdata("APPDATA", std::nullopt);
  EXPECT_EQ(start_menu_folder(), std::nullopt);
}

TEST(DesktopFolder, FollowsARedirectedKnownFolder) {
  TempDir temp("redirect");
  const fs::path onedrive = temp / "OneDrive\\Desktop";
  make_folder(onedrive);
  DesktopRedirect redirect(onedrive);
  // Confirms the redirection first, so a shell that ignored it fails here rather than in
  // desktop_folder.
  ASSERT_EQ(test::shell_desktop(), onedrive) << "the shell did not take the redirection";

  EXPECT_EQ(desktop_folder(), onedrive);
}

// The shell cannot resolve a known folder that points nowhere; the profile
// candidates are then tried in order.
TEST(DesktopFolder, FallsBackToTheProfileCandidatesWhenTheShellHasNone) {
  TempDir temp("fallback");
  // The redirect target is never created, so the shell cannot resolve the Desktop.
  DesktopRedirect redirect(temp / "gone\\Desktop");
  ASSERT_EQ(test::shell_desktop(), std::nullopt) << "the shell resolved a missing folder";

  // A candidate counts only if it is a folder, and OneDrive\Desktop wins when both are folders.
  // For example, "onedrive is a file" falls through to Desktop, while "both are files" yields
  // nothing.
  enum Kind { none, folder, file };
  const struct {
    const char* label;
    Kind onedrive;
    Kind plain;
    const char* expected;  // relative to the profile, or null for absent
  } cases[] = {
      {"both exist", folder, folder, "OneDrive\\Desktop"},
      {"only plain", none, folder, "Desktop"},
      {"only onedrive", folder, none, "OneDrive\\Desktop"},
      {"onedrive is a file", file, folder, "Desktop"},
      {"neither", none, none, nullptr},
      {"both are files", file, file, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a fresh profile (profile0 to profile5), so folders made for one case cannot
    // satisfy another.
    const fs::path profile = temp / ("profile" + std::to_string(n++));
    make_folder(profile / L"OneDrive");
    for (const auto& [kind, name] : {std::pair{c.onedrive, L"OneDrive\\Desktop"},
                                     std::pair{c.plain, L"Desktop"}}) {
      if (kind == folder) make_folder(profile / name);
      if (kind == file) test::write_bytes(profile / name, "not a folder");
    }
    ScopedEnv userprofile("USERPROFILE", display(profile));

    const auto desktop = desktop_folder();

    if (c.expected == nullptr) {
      EXPECT_EQ(desktop, std::nullopt);
    } else {
      EXPECT_EQ(desktop, join(profile, c.expected));
    }
  }
  // With the shell unresolved and USERPROFILE unset, no candidate is left to try.
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(desktop_folder(), std::nullopt);
}

// The order is the known folder, then OneDrive\Desktop, then Desktop, and a path already listed is
// not repeated.
TEST(DesktopFolders, ListsKnownFolderAndBothCandidatesWithoutDuplicates) {
  TempDir temp("folders");
  const fs::path profile = temp.path();
  ScopedEnv userprofile("USERPROFILE", display(profile));
  {
    // The known folder is the plain candidate: it is listed once.
    make_folder(profile / L"Desktop");
    // The known folder is the plain Desktop, so the plain candidate's later slot is dropped,
    // leaving two entries.
    DesktopRedirect redirect(profile / L"Desktop");
    const std::vector<fs::path> expected = {profile / L"Desktop", profile / L"OneDrive\\Desktop"};
    EXPECT_EQ(desktop_folders(), expected);
  }
  {
    const fs::path elsewhere = temp / "Elsewhere";
    make_folder(elsewhere);
    DesktopRedirect redirect(elsewhere);
    const std::vector<fs::path> expected = {elsewhere, profile / L"OneDrive\\Desktop",
                                            profile / L"Desktop"};
    EXPECT_EQ(desktop_folders(), expected);
  }
  {
    // Candidates are listed whether or not they exist.
    DesktopRedirect redirect(temp / "missing");
    // A known folder that does not resolve is left out, while both profile candidates stay even
    // though neither exists.
    ScopedEnv other_profile("USERPROFILE", "C:\\NoSuchProfile");
    const std::vector<fs::path> expected = {fs::path(L"C:\\NoSuchProfile\\OneDrive\\Desktop"),
                                            fs::path(L"C:\\NoSuchProfile\\Desktop")};
    EXPECT_EQ(desktop_folders(), expected);
  }
  {
    const fs::path elsewhere = temp / "Elsewhere";
    // Elsewhere still exists from the second block, so the shell resolves it; with no profile it
    // is the only entry.
    DesktopRedirect redirect(elsewhere);
    ScopedEnv no_profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(desktop_folders(), std::vector<fs::path>{elsewhere});
  }
}

// ---------------------------------------------------------------------------
// One shortcut

TEST(CreateShellLink, WritesEveryPropertyReadableThroughTheLinkObject) {
  TempDir temp("link");
  // The non-ASCII folder name checks that wide paths reach the link unchanged.
  const fs::path target = temp / "App \u00C9\\VANTIRO.exe";
  make_folder(target.parent_path());
  test::write_bytes(target, "MZ");
  const fs::path link = temp / "nested\\deeper\\VANTIRO.lnk";  // parents are created

  // The description arrives as UTF-8 bytes and must read back as the wide U+2713 check mark. The
  // arguments' inner quotes must survive verbatim.
  const Status result = create_shell_link(link, target, std::string("--flag \"x y\""),
                                          target.parent_path(), target, "Desc \xE2\x9C\x93");

  ASSERT_TRUE(result) << result.error();
  expect_link(link, {target.native(), L"--flag \"x y\"", target.parent_path().native(),
                     target.native(), 0, L"Desc \u2713"});
}

TEST(CreateShellLink, LeavesArgumentsAndIconUnsetWhenAbsent) {
  TempDir temp("bare");
  const fs::path target = temp / "tool.exe";
  test::write_bytes(target, "MZ");
  const fs::path link = temp / "bare.lnk";

  // Absent arguments and icon read back as empty strings, not as the target.
  ASSERT_TRUE(create_shell_link(link, target, std::nullopt, temp.path(), std::nullopt, "d"));

  expect_link(link, {target.native(), L"", temp.path().native(), L"", 0, L"d"});
}

TEST(CreateShellLink, OverwritesAnExistingShortcut) {
  TempDir temp("again");
  const fs::path link = temp / "x.lnk";
  ASSERT_TRUE(create_shell_link(link, temp / "a.exe", std::nullopt, temp.path(), std::nullopt, "first"));
  // Saving to the same name replaces the shortcut, so target and description come from the second
  // call.
  ASSERT_TRUE(create_shell_link(link, temp / "b.exe", std::nullopt, temp.path(), std::nullopt, "second"));

  const auto fields = read_link(link);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->target, (temp / "b.exe").native());
  EXPECT_EQ(fields->description, L"second");
}

TEST(CreateShellLink, FolderFailureIsTheBareIoText) {
  TempDir temp("blocked");
  test::write_bytes(temp / "file", "x");
  // A regular file sits where the folder "file" is needed, so the parent folders cannot be
  // created.
  const fs::path link = temp / "file\\sub\\x.lnk";

  const Status result = create_shell_link(link, temp / "a.exe", std::nullopt, temp.path(),
                                          std::nullopt, "d");

  ASSERT_FALSE(result);
  const Status folder = create_folders(link.parent_path());
  ASSERT_FALSE(folder);
  // The failure text is exactly what create_folders reports, with no prefix added by
  // create_shell_link.
  EXPECT_EQ(result.error(), folder.error());
  EXPECT_NE(result.error().find(" (os error "), std::string::npos) << result.error();
}

TEST(CreateShellLink, SaveFailureShowsTheHresult) {
  TempDir temp("save");
  // A folder of the shortcut's name cannot be opened for writing.
  const fs::path link = temp / "occupied.lnk";
  // A folder at the shortcut's own name lets folder creation succeed but makes the save fail.
  make_folder(link);

  const Status result = create_shell_link(link, temp / "a.exe", std::nullopt, temp.path(),
                                          std::nullopt, "d");

  ASSERT_FALSE(result);
  // The error names the interface method and the path, then the HRESULT as eight hex digits.
  EXPECT_EQ(result.error(), "IPersistFile::Save failed for " + display(link) + ": 0x80070005");
}

// The first CoInitializeEx returns S_OK only if the test thread had no COM yet. If
// create_shell_link released or reinitialised COM, the MTA call at 905 would return S_OK instead
// of S_FALSE.
TEST(CreateShellLink, LeavesTheCallersApartmentAlone) {
  // A thread already in the multi-threaded apartment keeps it afterwards.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  TempDir temp("mta");

  const Status result = create_shell_link(temp / "x.lnk", temp / "a.exe", std::nullopt,
                                          temp.path(), std::nullopt, "d");

  EXPECT_TRUE(result) << result.error();
  // Still initialised as multi-threaded: asking for the same mode again is
  // S_FALSE, asking for the other mode fails.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  // Two successful initialisations need two CoUninitialize calls; the refused apartment-threaded
  // call adds none, so the thread ends with COM released.
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
}

// ---------------------------------------------------------------------------
// The shortcut set

class CreateShortcuts : public ::testing::Test {
 protected:
  // The members, the redirection included, are built before SetUp. The shell is asked only after
  // the desktop folder exists, since a missing folder does not resolve.
  void SetUp() override {
    make_folder(desktop_);
    make_folder(install_);
    make_folder(exports_);
    test::write_bytes(exe_, "MZ");
    test::write_bytes(uninstaller_, "MZ");
    ASSERT_EQ(test::shell_desktop(), desktop_) << "the shell did not take the redirection";
  }

  // The group lies under appdata_, because APPDATA is pointed there for runs as the user.
  fs::path group() const { return appdata_.path() / L"Microsoft\\Windows\\Start Menu\\Programs\\VANTIRO"; }

  void expect_full_set() {
    expect_link(desktop_ / L"VANTIRO.lnk",
                {exe_.native(), L"", install_.native(), exe_.native(), 0,
                 L"VANTIRO Real-Time Architectural Renderer"});
    expect_link(group() / L"VANTIRO.lnk",
                {exe_.native(), L"", install_.native(), exe_.native(), 0,
                 L"VANTIRO Real-Time Architectural Renderer"});
    // The exports shortcut opens the folder through explorer.exe with the quoted folder as its
    // argument, and sets no icon.
    expect_link(group() / L"VANTIRO Exports Folder.lnk",
                {L"C:\\Windows\\explorer.exe", L"\"" + exports_.native() + L"\"",
                 exports_.native(), L"", 0, L"Open VANTIRO Render Exports Folder"});
    // The uninstall shortcut starts the uninstaller with --uninstall in the installation folder.
    expect_link(group() / L"Uninstall VANTIRO.lnk",
                {uninstaller_.native(), L"--uninstall", install_.native(), uninstaller_.native(),
                 0, L"Uninstall VANTIRO"});
  }

  // Members are built in declaration order and destroyed in reverse. APPDATA and the Desktop
  // redirection are therefore restored before the temporary folders are removed.
  TempDir temp_{"shortcuts"};
  TempDir appdata_{"appdata"};
  fs::path desktop_ = temp_ / "Desktop";
  fs::path install_ = temp_ / "Program Files\\VANTIRO \u00DF";
  fs::path exports_ = temp_ / "Render Exports";
  fs::path exe_ = install_ / L"VANTIRO.exe";
  fs::path uninstaller_ = install_ / L"Uninstall_VANTIRO.exe";
  DesktopRedirect redirect_{desktop_};
  ScopedEnv appdata_env_{"APPDATA", display(appdata_.path())};
};

TEST_F(CreateShortcuts, WritesTheDesktopShortcutAndTheStartMenuGroup) {
  // On success the result is the path of the Desktop shortcut.
  const auto result = create_shortcuts(install_, exe_, exports_, uninstaller_, kAsUser);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, desktop_ / L"VANTIRO.lnk");
  expect_full_set();
  EXPECT_EQ(count_files(desktop_), 1u);
  EXPECT_EQ(count_files(group()), 3u);
}

// The second run overwrites each shortcut, so the file counts stay at 1 and 3.
TEST_F(CreateShortcuts, RunningTwiceLeavesOneCopyOfEach) {
  ASSERT_TRUE(create_shortcuts(install_, exe_, exports_, uninstaller_, kAsUser));

  const auto result = create_shortcuts(install_, exe_, exports_, uninstaller_, kAsUser);

  ASSERT_TRUE(result) << result.error();
  expect_full_set();
  EXPECT_EQ(count_files(desktop_), 1u);
  EXPECT_EQ(count_files(group()), 3u);
}

TEST_F(CreateShortcuts, MissingTargetsDoNotStopIt) {
  // Shortcuts are written even though their targets and working folders no longer exist.
  fs::remove_all(install_);
  fs::remove_all(exports_);

  const auto result = create_shortcuts(install_, exe_, exports_, uninstaller_, kAsUser);

  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fs::is_regular_file(group() / L"VANTIRO Exports Folder.lnk"));
  EXPECT_TRUE(fs::is_regular_file(group() / L"Uninstall VANTIRO.lnk"));
}

// Without APPDATA the group is skipped and the call still succeeds; nothing is made under
// appdata_.
TEST_F(CreateShortcuts, WithoutAppdataOnlyTheDesktopShortcutIsMade) {
  ScopedEnv no_appdata("APPDATA", std::nullopt);

  const auto result = create_shortcuts(install_, exe_, exports_, uninstaller_, kAsUser);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, desktop_ / L"VANTIRO.lnk");
  EXPECT_TRUE(fs::is_regular_file(desktop_ / L"VANTIRO.lnk"));
  EXPECT_TRUE(fs::is_empty(appdata_.path()));
}

TEST_F(CreateShortcuts, GroupFolderFailureIsTheBareIoTextAndKeepsTheDesktopShortcut) {
  // APPDATA names a regular file, so the group folder cannot be created under it.
  const fs::path blocker = temp_ / "appdata_file";
  test::write_bytes(blocker, "x");
  ScopedEnv appdata("APPDATA", display(blocker));

  const auto result = create_shortcuts(install_, exe_, exports_, uninstaller_, kAsUser);

  ASSERT_FALSE(result);
  // The error equals create_folders' own text. The Desktop shortcut, written before the group, is
  // kept.
  EXPECT_EQ(result.error(), create_folders(*start_menu_folder()).error());
  EXPECT_TRUE(fs::is_regular_file(desktop_ / L"VANTIRO.lnk"));
}

TEST_F(CreateShortcuts, GroupShortcutFailureIsReportedAndKeepsTheDesktopShortcut) {
  const fs::path occupied = group() / L"VANTIRO.lnk";
  // A folder at the group shortcut's name makes that save fail.
  make_folder(occupied);

  const auto result = create_shortcuts(install_, exe_, exports_, uninstaller_, kAsUser);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "IPersistFile::Save failed for " + display(occupied) + ": 0x80070005");
  EXPECT_TRUE(fs::is_regular_file(desktop_ / L"VANTIRO.lnk"));
  // Nothing after the failing shortcut is attempted.
  EXPECT_FALSE(fs::exists(group() / L"Uninstall VANTIRO.lnk"));
}

// Folders at the names of the exports and uninstall shortcuts make those saves fail, yet the call
// reports success.
TEST_F(CreateShortcuts, ExportsAndUninstallShortcutFailuresAreIgnored) {
  make_folder(group());
  for (const wchar_t* name : {L"VANTIRO Exports Folder.lnk", L"Uninstall VANTIRO.lnk"}) {
    make_folder(group() / name);  // a folder where the shortcut should go
  }

  const auto result = create_shortcuts(install_, exe_, exports_, uninstaller_, kAsUser);

  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fs::is_regular_file(group() / L"VANTIRO.lnk"));
}

// Elevated, the Desktop and the Start Menu are the folders the system
// names; the environment, the user's to set, chooses nothing.
TEST_F(CreateShortcuts, ElevatedTheyGoWhereTheSystemNamesTheFolders) {
  // The elevated places name their own Desktop and Programs folders, separate from the redirected
  // desktop_ and from APPDATA.
  TempDir named("named");
  UserPlaces elevated{LinkRule::refuse, {}};
  elevated.folders.desktop = named / "Desktop";
  elevated.folders.programs = named / "Start Menu\\Programs";

  const auto result = create_shortcuts(install_, exe_, exports_, uninstaller_, elevated);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, named / "Desktop\\VANTIRO.lnk");
  expect_link(named / "Desktop\\VANTIRO.lnk",
              {exe_.native(), L"", install_.native(), exe_.native(), 0,
               L"VANTIRO Real-Time Architectural Renderer"});
  EXPECT_EQ(count_files(named / "Start Menu\\Programs\\VANTIRO"), 3u);
  // Neither the redirected Desktop nor APPDATA receives anything, so the elevated run ignored
  // both.
  EXPECT_FALSE(fs::exists(desktop_ / L"VANTIRO.lnk"));
  EXPECT_TRUE(fs::is_empty(appdata_.path()));
}

// The shortcut is written through the proven folder's handle, never saved
// by path: whatever is at the folder's path after the proof (where a link
// swapped in would lead) gets nothing. Windows writes it into the renamed
// folder; Wine loses track of a folder renamed while open and places no
// shortcut at all.
TEST(PlaceShellLink, WritesThroughTheFolderNeverToItsPath) {
  TempDir temp("placed");
  fs::create_directories(temp / "Desktop");
  // The folder is proven under the LinkRule::refuse rule, relative to temp as its base.
  auto folder = ProvenFolder::open(temp.path(), temp / "Desktop", LinkRule::refuse);
  ASSERT_TRUE(folder) << folder.error();
  const fs::path exe = temp / "VANTIRO.exe";
  const LinkFields expected{exe.native(), L"--x", temp.path().native(), exe.native(), 0,
                            L"VANTIRO Real-Time Architectural Renderer"};
  const auto place = [&] {
    return place_shell_link(*folder, "VANTIRO.lnk", exe, std::string("--x"), temp.path(), exe,
                            "VANTIRO Real-Time Architectural Renderer");
  };
  const Status placed = place();
  ASSERT_TRUE(placed) << placed.error();
  expect_link(temp / "Desktop\\VANTIRO.lnk", expected);
  EXPECT_EQ(count_files(temp / "Desktop"), 1u);

  // The proven folder is renamed and an empty folder is put at its old path. The first shortcut is
  // then removed, so a second write can be detected in moved.
  fs::rename(temp / "Desktop", temp / "moved");
  fs::create_directories(temp / "Desktop");
  fs::remove(temp / "moved\\VANTIRO.lnk");
  if (place()) {
    expect_link(temp / "moved\\VANTIRO.lnk", expected);
  } else {
    EXPECT_FALSE(fs::exists(temp / "moved\\VANTIRO.lnk"));
  }
  // Whichever way the second write went, the new folder at the old path stays empty.
  EXPECT_TRUE(fs::is_empty(temp / "Desktop"));
}

TEST(CreateShortcutsWithoutDesktop, FailsBeforeCreatingAnything) {
  TempDir temp("nodesktop");
  TempDir appdata("nodesktop_appdata");
  // The redirection target and both profile candidates are missing, so the Desktop cannot be
  // resolved.
  DesktopRedirect redirect(temp / "gone");
  ScopedEnv profile("USERPROFILE", display(temp.path()));
  ScopedEnv appdata_env("APPDATA", display(appdata.path()));

  const auto result = create_shortcuts(temp / "i", temp / "i\\VANTIRO.exe", temp / "e",
                                       temp / "i\\Uninstall_VANTIRO.exe", kAsUser);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Windows Desktop folder could not be resolved");
  // Both folders stay empty: the Desktop lookup fails before the group folder or any shortcut is
  // made.
  EXPECT_TRUE(fs::is_empty(temp.path()));
  EXPECT_TRUE(fs::is_empty(appdata.path()));
}

}  // namespace
}  // namespace vantiro
