/*
 * Checks how find_previous_installations gathers the folders of an earlier install and how
 * remove_previous_installations cleans them up. Candidates come in a fixed order: the InstallDir
 * value under the app's key, InstallLocation under its uninstall key, the folder of the program
 * path in vantiro_path.txt under local app data, then the per-user and per-machine default
 * folders. The fixture writes these sources into the test's own profile and current-user registry,
 * and the tests check which folders come back: only existing folders that hold the program or its
 * uninstaller, each named directly, each once, and never a root or a guarded folder. The step
 * tests then compare the lines sent to a RecordingSink and what is left on disk.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cleanup_fixtures.h"
#include "file_system/links.h"
#include "common/text.h"
#include "install/cleanup.h"
#include "support/recording_sink.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::make_file;
using Lines = std::vector<std::pair<int, std::string>>;

// Both keys are written under HKEY_CURRENT_USER through set_user_string, and the fixture holds a
// ScopedRegistryCleanup for each.
constexpr wchar_t kAppKey[] = L"Software\\VANTIRO";
constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VANTIRO";

// Stores a REG_SZ value whose byte size counts the terminating null: a 3-character value is (3 +
// 1) × 2 = 8 bytes.
void set_user_string(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Where an earlier install may be found: the two registry values, the data
// file and the two default folders, all in the test's own profile.
class PreviousInstallations : public ::testing::Test {
 protected:
  // A folder that looks like an installation.
  fs::path installation(const std::wstring& name) {
    // Places both executables; the default-folder tests show that either one alone is enough for a
    // folder to count.
    const fs::path folder = dir_.path() / name;
    make_file(folder / L"VANTIRO.exe");
    make_file(folder / L"Uninstall_VANTIRO.exe");
    return folder;
  }
  // Writes the content byte for byte, so tests can put quotes, spaces, line ends or bytes that are
  // not valid UTF-8 around the program path.
  void record_exe_path(const std::string& content) {
    make_file(profile_.local_app_data() / L"VANTIRO" / L"vantiro_path.txt", content);
  }
  fs::path local_default() const {
    return profile_.local_app_data() / L"Programs" / L"VANTIRO";
  }
  fs::path machine_default() const { return profile_.program_files() / L"VANTIRO"; }

  test::TestProfile profile_;
  // Members are built in declaration order, so profile_ already exists when system_ is read from
  // it.
  SystemFolders system_ = profile_.system_folders();
  test::TempDir dir_{"previous"};
  test::ScopedRegistryCleanup app_key_{HKEY_CURRENT_USER, kAppKey};
  test::ScopedRegistryCleanup uninstall_key_{HKEY_CURRENT_USER, kUninstallKey};
};

TEST_F(PreviousInstallations, EverySourceInDiscoveryOrderAsFound) {
  const fs::path registered = installation(L"Registered");
  const fs::path listed = installation(L"Listed");
  const fs::path recorded = installation(L"Recorded Ü");
  // The registry value is padded with spaces and a tab, which must be trimmed before the folder is
  // recognized.
  set_user_string(kAppKey, L"InstallDir", L"  " + registered.native() + L" \t");
  set_user_string(kUninstallKey, L"InstallLocation", listed.native());
  // The data file holds the quoted program path followed by CRLF, and only its folder part becomes
  // the candidate.
  record_exe_path("\"" + display(recorded / L"VANTIRO.exe") + "\"\r\n");
  // Each default folder holds just one of the two executables, and that is enough for it to count.
  make_file(local_default() / L"VANTIRO.exe");
  make_file(machine_default() / L"Uninstall_VANTIRO.exe");

  // The result follows source order: registry values first, then the data file, then the two
  // defaults.
  EXPECT_EQ(find_previous_installations(system_),
            (std::vector<fs::path>{registered, listed, recorded, local_default(),
                                   machine_default()}));
}

TEST_F(PreviousInstallations, OneFolderNamedEverywhereIsFoundOnce) {
  const fs::path folder = installation(L"Same");
  set_user_string(kAppKey, L"InstallDir", folder.native());
  // The same folder in uppercase with a trailing separator keys the same, so it is dropped as a
  // duplicate and the spelling found first is the one returned.
  std::wstring shouted = folder.native() + L"\\";
  for (wchar_t& c : shouted) c = static_cast<wchar_t>(towupper(c));
  set_user_string(kUninstallKey, L"InstallLocation", shouted);
  record_exe_path(display(folder / L"VANTIRO.exe") + "\n");

  EXPECT_EQ(find_previous_installations(system_), std::vector<fs::path>{folder});
}

TEST_F(PreviousInstallations, DataFileFormsThatStillYieldTheFolder) {
  const fs::path folder = installation(L"Data File");
  const std::string exe = display(folder / L"VANTIRO.exe");
  // Accepted forms: the bare path, the path in quotes, leading spaces with CRLF, and an extra
  // leading quote followed by blank lines.
  for (const std::string& content : {exe, "\"" + exe + "\"", "  \"" + exe + "\"\r\n",
                                     "\"\"" + exe + "\"\n\n"}) {
    SCOPED_TRACE(content);
    record_exe_path(content);
    EXPECT_EQ(find_previous_installations(system_), std::vector<fs::path>{folder});
  }
}

TEST_F(PreviousInstallations, CandidatesThatAreNotUsableInstallFoldersAreDropped) {
  // This folder holds both executables yet is still dropped, because its .git folder makes it a
  // source checkout the guard refuses.
  const fs::path checkout = installation(L"Checkout");
  fs::create_directories(checkout / L".git");
  // A folder that was never created.
  set_user_string(kAppKey, L"InstallDir", (dir_.path() / L"Gone").native());
  set_user_string(kUninstallKey, L"InstallLocation", checkout.native());
  record_exe_path("VANTIRO.exe\n");  // no folder part
  fs::create_directories(local_default() / L"VANTIRO.exe");  // a folder, not the program
  fs::create_directories(machine_default());                 // nothing installed in it

  EXPECT_TRUE(find_previous_installations(system_).empty());
}

TEST_F(PreviousInstallations, RootsAndGuardedFoldersAreNeverCandidates) {
  // Drive roots, dotted spellings of roots, the profile and Program Files folders, and a value of
  // spaces only; each is also offered with a trailing separator through the uninstall key, and
  // none may become a candidate.
  for (const std::wstring& registered :
       {std::wstring(L"C:\\"), std::wstring(L"C:\\."), std::wstring(L"C:\\Windows\\.."),
        profile_.profile().native(), profile_.program_files().native(), std::wstring(L"   ")}) {
    SCOPED_TRACE(display(registered));
    set_user_string(kAppKey, L"InstallDir", registered);
    set_user_string(kUninstallKey, L"InstallLocation", registered + L"\\");
    EXPECT_TRUE(find_previous_installations(system_).empty());
  }
}

TEST_F(PreviousInstallations, UnreadableSourcesContributeNothing) {
  const DWORD number = 1;
  // A REG_DWORD where a string is expected is ignored rather than misread.
  RegSetKeyValueW(HKEY_CURRENT_USER, kAppKey, L"InstallDir", REG_DWORD, &number, sizeof number);
  // The data file starts with bytes that make it unreadable as text, so the program path after
  // them yields nothing.
  record_exe_path("\xC3\x28" + display(installation(L"Bad UTF8") / L"VANTIRO.exe"));
  make_file(local_default() / L"VANTIRO.exe");
  {
    // With these variables unset, neither default folder is looked at even though both hold the
    // program, so the defaults, unlike the guard, are taken from the environment.
    test::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
    test::ScopedEnv no_program_files("ProgramFiles", std::nullopt);
    make_file(machine_default() / L"VANTIRO.exe");
    EXPECT_TRUE(find_previous_installations(system_).empty());
  }
  // Once the variables are back, both defaults are found, which shows the empty result above came
  // from the unset variables alone.
  EXPECT_EQ(find_previous_installations(system_),
            (std::vector<fs::path>{local_default(), machine_default()}));
}

// The registry values and the data file are the user's to write, and what
// they name is cleaned with an administrator's rights: a candidate must
// name an earlier installation outright, itself and not through a link.
TEST_F(PreviousInstallations, OnlyInstallationsNamedOutrightAreCandidates) {
  const fs::path real = installation(L"Real");
  const fs::path user = dir_.path() / L"User Folder";
  // A folder of user data that holds no executable of the product.
  make_file(user / L"ai" / L"mine.bin");
  make_file(user / L"export_dir.txt", "the user's own");
  // Holds a folder named like the program, not the program itself.
  fs::create_directories(dir_.path() / L"Program Named Folder" / L"VANTIRO.exe");
  // Makes dir_ the current folder, so the relative spellings below would reach Real if they were
  // resolved; they must be refused all the same.
  const test::ScopedCurrentFolder current(dir_.path());
  const std::wstring base = dir_.path().native();
  const std::wstring refused[] = {
      base + L"\\Real\\.",
      base + L"\\Real\\sub\\..",
      base + L"\\Real\\..\\Real",
      L"Real",
      L".\\Real",
      L"\\\\?\\" + real.native(),
      user.native(),  // never held the product
      base + L"\\Program Named Folder",
  };
  for (const std::wstring& named : refused) {
    SCOPED_TRACE(display(named));
    // Each spelling is tried through the registry first, then through the data file alone with the
    // registry value emptied; the data file holds the spelling followed by VANTIRO.exe.
    set_user_string(kAppKey, L"InstallDir", named);
    EXPECT_TRUE(find_previous_installations(system_).empty());
    record_exe_path(display(fs::path(named) / L"VANTIRO.exe"));
    set_user_string(kAppKey, L"InstallDir", L"");
    EXPECT_TRUE(find_previous_installations(system_).empty());
    // Removed so the next spelling starts with only its registry value.
    fs::remove(profile_.local_app_data() / L"VANTIRO" / L"vantiro_path.txt");
  }
  // The plain absolute spelling of the same folder is accepted, so the refusals above came from
  // the spelling and not from the folder.
  set_user_string(kAppKey, L"InstallDir", real.native());
  EXPECT_EQ(find_previous_installations(system_), std::vector<fs::path>{real});
}

TEST_F(PreviousInstallations, AFolderReachedThroughALinkIsNotACandidate) {
  if (!test::is_wine()) GTEST_SKIP() << "host links exist only under Wine";
  const fs::path real = installation(L"Real");
  // Linked leads back to dir_, so Linked\Real reaches the real installation through a host link.
  ASSERT_TRUE(test::make_host_symlink(dir_.path() / L"Linked", dir_.path()));
  set_user_string(kAppKey, L"InstallDir", (dir_.path() / L"Linked" / L"Real").native());
  // The result is kept before the link is removed, so the link goes whatever the expectations
  // find.
  const std::vector<fs::path> found = find_previous_installations(system_);
  test::remove_host_link(dir_.path() / L"Linked");
  EXPECT_TRUE(found.empty());
  // Looking for candidates deletes nothing: the installation behind the link is intact.
  EXPECT_TRUE(fs::exists(real / L"VANTIRO.exe"));
}

TEST_F(PreviousInstallations, AnOversizedOrIrregularDataFileIsNotRead) {
  const fs::path folder = installation(L"Recorded");
  const fs::path data_file = profile_.local_app_data() / L"VANTIRO" / L"vantiro_path.txt";
  const std::string exe = display(folder / L"VANTIRO.exe");
  // The data file totals exactly 64 × 1024 = 65536 bytes (the path plus padding) and is still
  // read; one byte more and the file is refused whole, not read in part.
  record_exe_path(exe + std::string(64 * 1024 - exe.size(), ' '));
  EXPECT_EQ(find_previous_installations(system_), std::vector<fs::path>{folder});
  record_exe_path(exe + std::string(64 * 1024 - exe.size() + 1, ' '));
  EXPECT_TRUE(find_previous_installations(system_).empty());

  fs::remove(data_file);
  // A folder where the data file should be yields nothing.
  fs::create_directories(data_file);  // a folder of that name
  EXPECT_TRUE(find_previous_installations(system_).empty());
  fs::remove(data_file);
  // The rest needs a host link, which only Wine can make here.
  if (!test::is_wine()) return;
  const fs::path elsewhere = dir_.path() / L"elsewhere.txt";
  test::write_bytes(elsewhere, exe);
  // The data file is a host link to a file holding a valid program path; it must be refused
  // because it is not a regular file of its own.
  ASSERT_TRUE(test::make_host_symlink(data_file, elsewhere));
  const std::vector<fs::path> found = find_previous_installations(system_);
  test::remove_host_link(data_file);
  EXPECT_TRUE(found.empty());
}

// The install's previous-installation step, with the running program kept.
class PreviousInstallationStep : public PreviousInstallations {
 protected:
  // Collects each reported line with the number it was sent with, so tests can compare the exact
  // messages in order.
  test::RecordingSink sink_;
};

TEST_F(PreviousInstallationStep, CleansEarlierFoldersButNotTheTarget) {
  const fs::path target = installation(L"Target");
  const fs::path old = installation(L"Old Place");
  make_file(old / L"ai" / L"model.bin");
  // The target is itself named by a source, with a trailing separator, so the step must recognize
  // it and skip it.
  set_user_string(kAppKey, L"InstallDir", target.native() + L"\\");
  set_user_string(kUninstallKey, L"InstallLocation", old.native());

  // The target as the user typed it: other case, trailing separator.
  std::wstring typed = target.native();
  for (wchar_t& c : typed) c = static_cast<wchar_t>(towlower(c));
  // The arguments after the sink are the target's key, the running program to keep (none here),
  // whether new shortcuts are wanted, a default UserPlaces and the system folders.
  remove_previous_installations(sink_, path_key(typed + L"\\"), std::nullopt, false,
                                UserPlaces{}, system_);

  // Only the old folder goes. Its count of 3 matches its three files (two executables and
  // ai\model.bin), so the folders themselves are not counted.
  EXPECT_EQ(sink_.lines,
            (Lines{{36, "Checking for running VANTIRO & previous installations..."},
                   {38, "[OK] Removed previous installation from " + display(old) +
                            " (3 items)"}}));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(target / L"VANTIRO.exe"));
  EXPECT_TRUE(fs::exists(target / L"Uninstall_VANTIRO.exe"));
}

TEST_F(PreviousInstallationStep, RunningUninstallerInsideAnOldFolderIsKept) {
  const fs::path old = installation(L"Old");
  set_user_string(kAppKey, L"InstallDir", old.native());
  const fs::path running = old / L"Uninstall_VANTIRO.exe";

  // The running uninstaller lies inside the old folder: it stays, the program goes, and the line
  // counts one item.
  remove_previous_installations(sink_, path_key(dir_.path() / L"New"), running, false,
                                UserPlaces{}, system_);

  ASSERT_EQ(sink_.lines.size(), 2u);
  EXPECT_EQ(sink_.lines[1],
            (std::pair<int, std::string>{
                38, "[OK] Removed previous installation from " + display(old) + " (1 items)"}));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_FALSE(fs::exists(old / L"VANTIRO.exe"));
}

TEST_F(PreviousInstallationStep, FoldersNamedRoundaboutAreLeftWhole) {
  const fs::path real = installation(L"Real");
  make_file(real / L"ai" / L"model.bin");
  // All three sources reach Real only through . or .. steps, so none is a candidate and only the
  // opening line is written.
  set_user_string(kAppKey, L"InstallDir", (real / L"sub" / L"..").native());
  set_user_string(kUninstallKey, L"InstallLocation", (real / L".").native());
  record_exe_path(display(real / L"." / L"VANTIRO.exe"));

  remove_previous_installations(sink_, path_key(dir_.path() / L"New"), std::nullopt, false,
                                UserPlaces{}, system_);
  EXPECT_EQ(sink_.lines,
            (Lines{{36, "Checking for running VANTIRO & previous installations..."}}));
  EXPECT_TRUE(fs::exists(real / L"VANTIRO.exe"));
  EXPECT_TRUE(fs::exists(real / L"ai" / L"model.bin"));
}

TEST_F(PreviousInstallationStep, NothingRemovedMeansNoLine) {
  const fs::path user_folder = dir_.path() / L"Only User Files";
  make_file(user_folder / L"notes.txt");
  set_user_string(kAppKey, L"InstallDir", user_folder.native());

  remove_previous_installations(sink_, path_key(dir_.path() / L"New"), std::nullopt, false,
                                UserPlaces{}, system_);
  // A folder without the product is no candidate, so nothing is removed and no removal line
  // follows the opening one.
  EXPECT_EQ(sink_.lines,
            (Lines{{36, "Checking for running VANTIRO & previous installations..."}}));
  EXPECT_TRUE(fs::exists(user_folder / L"notes.txt"));
}

TEST_F(PreviousInstallationStep, OldShortcutsGoOnlyWhenNewOnesAreWanted) {
  const fs::path desktops[] = {profile_.profile() / L"Desktop",
                               profile_.profile() / L"OneDrive" / L"Desktop"};
  const fs::path group = profile_.app_data() / L"Microsoft" / L"Windows" / L"Start Menu" /
                         L"Programs" / L"VANTIRO";
  // Each desktop gets the product shortcut and an unrelated one, and the Start Menu group gets the
  // product and uninstall shortcuts.
  auto make_shortcuts = [&] {
    for (const fs::path& desktop : desktops) {
      make_file(desktop / L"VANTIRO.lnk");
      make_file(desktop / L"Other.lnk");
    }
    make_file(group / L"VANTIRO.lnk");
    make_file(group / L"Uninstall VANTIRO.lnk");
  };
  make_shortcuts();
  // With new shortcuts not wanted, every old shortcut stays.
  remove_previous_installations(sink_, path_key(dir_.path() / L"New"), std::nullopt, false,
                                UserPlaces{}, system_);
  for (const fs::path& desktop : desktops) EXPECT_TRUE(fs::exists(desktop / L"VANTIRO.lnk"));
  EXPECT_TRUE(fs::exists(group / L"VANTIRO.lnk"));

  // With new shortcuts wanted, only the product shortcut goes from each desktop, and the whole
  // Start Menu group folder is removed while its parent stays.
  remove_previous_installations(sink_, path_key(dir_.path() / L"New"), std::nullopt, true,
                                UserPlaces{}, system_);
  for (const fs::path& desktop : desktops) {
    EXPECT_FALSE(fs::exists(desktop / L"VANTIRO.lnk")) << display(desktop);
    EXPECT_TRUE(fs::exists(desktop / L"Other.lnk")) << display(desktop);
  }
  EXPECT_FALSE(fs::exists(group));
  EXPECT_TRUE(fs::exists(group.parent_path()));
}

}  // namespace
}  // namespace vantiro
