/*
 * Checks two guards the cleanup code uses: path_key, which turns a path into a lowercased
 * comparison key, and is_safe_cleanup_dir, which decides whether a folder may be cleaned at all.
 * An existing folder yields one key however it is spelled, while a missing path is only trimmed
 * and lowercased as written. The guard tests offer roots, relative and dotted spellings, links,
 * source checkouts and each folder of SystemFolders, and expect every one refused while a plain
 * folder next to them is accepted. Each test builds its folders in a TempDir and takes its
 * SystemFolders from a TestProfile, except the last, which reads the machine's own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "cleanup_fixtures.h"
#include "file_system/links.h"
#include "common/text.h"
#include "common/system_folders.h"
#include "install/cleanup.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::make_file;
using test::ScopedEnv;
using test::TempDir;

// Uppercases each wide character on its own with towupper, giving a spelling that differs from the
// original only in case; any character towupper leaves unchanged stays as it was.
std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
  return text;
}

TEST(PathKey, SpellingsOfOneExistingFolderShareOneKey) {
  TempDir dir("key");
  const fs::path folder = dir.path() / L"Install Folder Ä";
  fs::create_directories(folder);
  // For an existing folder the key is its display form lowercased, and it is the value every
  // spelling below must reproduce.
  const std::string key = path_key(folder);
  EXPECT_EQ(key, lower_case(display(folder)));

  const std::wstring text = folder.native();
  const fs::path spellings[] = {
      upper(text),
      text + L"\\",
      text + L"\\\\/",
      L"\\\\?\\" + text,
      L"\\\\?\\" + upper(text) + L"\\",
      dir.path() / L"." / L"Install Folder Ä",
      dir.path() / L"Install Folder Ä" / L".." / L"Install Folder Ä",
  };
  for (const fs::path& spelling : spellings) {
    EXPECT_EQ(path_key(spelling), key) << display(spelling);
  }
  // The sibling "Install Folder" is a prefix of the folder's name and must still get a different
  // key, so keys are compared whole and never as prefixes.
  EXPECT_NE(path_key(dir.path() / L"Install Folder"), key);
}

TEST(PathKey, MissingPathsAreKeyedAsWritten) {
  struct Case {
    std::wstring path;
    std::string key;
  };
  const Case cases[] = {
      {L"C:\\No\\Such\\Folder", "c:\\no\\such\\folder"},
      {L"C:\\No\\Such\\Folder\\\\", "c:\\no\\such\\folder"},
      {L"C:/No/Such/Folder/", "c:/no/such/folder"},
      {L"\\\\?\\C:\\No\\Such\\Folder\\", "c:\\no\\such\\folder"},
      {L"\\\\?\\", ""},
      {L"", ""},
      {L"C:\\No\\ÄÖÜ ΣΑΣ", "c:\\no\\äöü σασ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_key(c.path), c.key) << display(c.path);
  }
}

TEST(IsSafeCleanupDir, RefusesRootsAndEmptyPaths) {
  test::TestProfile profile;
  const SystemFolders system = profile.system_folders();
  const std::wstring refused[] = {L"",          L"C:\\",           L"C:",
                                  L"C:/",       L"\\",             L"\\\\server\\share",
                                  L"\\\\server\\share\\", L"\\\\?\\C:\\", L"\\\\?\\UNC\\server\\share\\"};
  for (const std::wstring& path : refused) {
    EXPECT_FALSE(is_safe_cleanup_dir(path, system)) << display(path);
  }
  // One level below a drive root is accepted; the test never creates this folder, so the answer
  // here does not come from looking at it on disk.
  EXPECT_TRUE(is_safe_cleanup_dir(L"C:\\VANTIRO", system));
}

TEST(IsSafeCleanupDir, RefusesPathsThatDoNotNameTheirFolderOutright) {
  test::TestProfile profile;
  const SystemFolders system = profile.system_folders();
  TempDir dir("guard");
  fs::create_directories(dir.path() / L"VANTIRO");
  const std::wstring base = dir.path().native();
  // Relative names, the drive-relative C:VANTIRO, and any path with a . or .. step are refused,
  // even those that land on base\VANTIRO, which is itself accepted below; the refusal comes from
  // the spelling alone.
  const std::wstring refused[] = {
      L".",        L"VANTIRO",         L"C:VANTIRO",         L"C:\\.",
      L"C:\\Windows\\..", base + L"\\VANTIRO\\.", base + L"\\VANTIRO\\x\\..", base + L"\\.\\VANTIRO",
  };
  for (const std::wstring& path : refused) {
    EXPECT_FALSE(is_safe_cleanup_dir(path, system)) << display(path);
  }
  EXPECT_TRUE(is_safe_cleanup_dir(base + L"\\VANTIRO", system));
  // A single trailing separator is not a roundabout spelling and leaves the folder accepted.
  EXPECT_TRUE(is_safe_cleanup_dir(base + L"\\VANTIRO\\", system));
}

// The root and guarded-folder tests look at what the path really names.
TEST(IsSafeCleanupDir, RefusesARootReachedThroughALink) {
  if (!test::is_wine()) GTEST_SKIP() << "host links exist only under Wine";
  test::TestProfile profile;
  const SystemFolders system = profile.system_folders();
  TempDir dir("guard");
  ASSERT_TRUE(test::make_host_symlink(dir.path() / L"drive", L"C:\\"));
  ASSERT_TRUE(test::make_host_symlink(dir.path() / L"profile", profile.profile()));
  // Both answers are taken before the host links are removed, so the links go even if an
  // expectation fails. One link leads to a drive root and the other to the guarded profile; both
  // must be refused although the link paths themselves lie inside a temporary folder.
  const bool drive_safe = is_safe_cleanup_dir(dir.path() / L"drive", system);
  const bool profile_safe = is_safe_cleanup_dir(dir.path() / L"profile", system);
  test::remove_host_link(dir.path() / L"drive");
  test::remove_host_link(dir.path() / L"profile");
  EXPECT_FALSE(drive_safe);
  EXPECT_FALSE(profile_safe);
}

// A link named ".git" protects the folder even when it leads nowhere.
TEST(IsSafeCleanupDir, ADanglingGitLinkStillProtects) {
  test::TestProfile profile;
  const SystemFolders system = profile.system_folders();
  TempDir dir("guard");
  const fs::path folder = dir.path() / L"checkout";
  fs::create_directories(folder);
  // The final argument asks for a folder link, and its target dir\gone is never created, so the
  // link dangles from the start.
  if (!test::make_symlink(folder / L".git", dir.path() / L"gone", true)) {
    GTEST_SKIP() << "cannot make this link here (Wine hides dangling host links altogether)";
  }
  // Refused although .git leads nowhere, so the checkout test looks at the entry itself rather
  // than at what it points to.
  EXPECT_FALSE(is_safe_cleanup_dir(folder, system));
}

TEST(IsSafeCleanupDir, RefusesSourceCheckouts) {
  test::TestProfile profile;
  const SystemFolders system = profile.system_folders();
  TempDir dir("guard");
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& folder);
    bool safe;
  };
  // Only a regular file named Cargo.toml marks a checkout, while .git counts whether it is a
  // folder or a file; a folder named Cargo.toml, or a name such as .gitx that merely starts with
  // .git, leaves the folder accepted.
  const Case cases[] = {
      {"plain folder", [](const fs::path&) {}, true},
      {"Cargo.toml file", [](const fs::path& f) { make_file(f / L"Cargo.toml"); }, false},
      {"Cargo.toml folder", [](const fs::path& f) { fs::create_directories(f / L"Cargo.toml"); },
       true},
      {".git folder", [](const fs::path& f) { fs::create_directories(f / L".git"); }, false},
      {".git file", [](const fs::path& f) { make_file(f / L".git", "gitdir: ../x"); }, false},
      {"other dot folder", [](const fs::path& f) { fs::create_directories(f / L".gitx"); }, true},
  };
  // Each case gets its own numbered folder (0, 1, 2, ...), so the marker one case leaves cannot
  // affect the next.
  int index = 0;
  for (const Case& c : cases) {
    const fs::path folder = dir.path() / std::to_wstring(index++);
    fs::create_directories(folder);
    c.prepare(folder);
    EXPECT_EQ(is_safe_cleanup_dir(folder, system), c.safe) << c.name;
  }
}

TEST(IsSafeCleanupDir, RefusesEachGuardedFolderHoweverSpelled) {
  test::TestProfile profile;
  TempDir dir("guard");
  const fs::path guarded = dir.path() / L"Guarded";
  fs::create_directories(guarded / L"VANTIRO");
  // The guarded entry carries a trailing separator while the candidate has none, so both sides
  // must be normalized before they are compared.
  const fs::path spelled = guarded.native() + L"\\";
  struct Case {
    const char* name;
    void (*place)(SystemFolders& folders, const fs::path& folder);
  };
  const Case cases[] = {
      {"profile", [](SystemFolders& f, const fs::path& p) { f.profile = p; }},
      {"local application data", [](SystemFolders& f, const fs::path& p) { f.local_app_data = p; }},
      {"roaming application data",
       [](SystemFolders& f, const fs::path& p) { f.roaming_app_data = p; }},
      {"Program Files", [](SystemFolders& f, const fs::path& p) { f.program_files = p; }},
      {"Program Files (x86)", [](SystemFolders& f, const fs::path& p) { f.program_files_x86 = p; }},
      {"ProgramData", [](SystemFolders& f, const fs::path& p) { f.program_data = p; }},
      {"Windows folder", [](SystemFolders& f, const fs::path& p) { f.windows = p; }},
      {"system folder", [](SystemFolders& f, const fs::path& p) { f.system = p; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh SystemFolders for each case means only the one field placed below can guard the
    // folder; the first expectation shows it was not guarded beforehand.
    SystemFolders system = profile.system_folders();
    EXPECT_TRUE(is_safe_cleanup_dir(guarded, system));
    c.place(system, spelled);
    EXPECT_FALSE(is_safe_cleanup_dir(guarded, system));
    // An uppercase spelling of the candidate must still match the guarded entry.
    EXPECT_FALSE(is_safe_cleanup_dir(upper(guarded.native()), system));
    // A folder inside a guarded one stays accepted, so the guard covers the exact folder and not
    // its whole subtree.
    EXPECT_TRUE(is_safe_cleanup_dir(guarded / L"VANTIRO", system));
  }
}

// The guard comes from the system, not from variables a user can set for
// an elevated process of theirs (HKCU\Environment): pointing them
// elsewhere neither unguards the real folders nor guards another.
TEST(IsSafeCleanupDir, TheMachinesFoldersAreGuardedWhateverTheEnvironmentSays) {
  TempDir dir("guard");
  const fs::path decoy = dir.path() / L"decoy";
  fs::create_directories(decoy);
  // Every variable that can name a system folder is pointed at the decoy; each ScopedEnv is held
  // in this vector until the test ends.
  std::vector<std::unique_ptr<ScopedEnv>> pointed_away;
  for (const char* variable : {"USERPROFILE", "LOCALAPPDATA", "APPDATA", "ProgramFiles",
                               "ProgramFiles(x86)", "ProgramData", "ALLUSERSPROFILE", "WINDIR",
                               "SystemRoot"}) {
    pointed_away.push_back(std::make_unique<ScopedEnv>(variable, display(decoy)));
  }
  // Read after the variables were changed, so if the real folders are still refused below, the
  // guard cannot have been taken from the variables.
  const SystemFolders system = read_system_folders().value();
  // These members are optional and are dereferenced in the loop, so their presence is asserted
  // first.
  ASSERT_TRUE(system.profile && system.program_data && system.program_files);
  for (const fs::path& folder : {system.windows, system.system, *system.program_data,
                                 *system.program_files, *system.profile}) {
    SCOPED_TRACE(display(folder));
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(is_safe_cleanup_dir(folder, system));
  }
  // The decoy stays accepted even though every variable names it.
  EXPECT_TRUE(is_safe_cleanup_dir(decoy, system));
}

}  // namespace
}  // namespace vantiro
