// Folders reached from a trusted root without following a link, and the
// entries removed and written through them; the tree removal and the file
// removal where the folder holding an entry cannot be read.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/file_system.h"
#include "common/os_error.h"
#include "common/proven_folder.h"
#include "common/text.h"
#include "file_system/links.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

ByteView bytes_of(const std::string& text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool exists_no_follow(const fs::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::size_t entry_count(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

TEST(ProvenFolder, OpensAndCreatesFoldersBelowItsRootOnly) {
  TempDir temp("proven");
  fs::create_directories(temp / "a");

  auto created = ProvenFolder::open(temp.path(), temp / "a\\b\\c", LinkRule::refuse, true);
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(is_real_folder(temp / "a\\b\\c"));
  EXPECT_EQ(fs::path(created->path()).filename(), L"c");

  auto missing = ProvenFolder::open(temp.path(), temp / "a\\x", LinkRule::refuse);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(exists_no_follow(temp / "a\\x"));

  for (const fs::path& outside : {temp / "..", fs::path(temp / "a\\..\\..\\b"),
                                  fs::path(L"C:\\Windows"), fs::path(temp.path().native() + L"x")}) {
    auto refused = ProvenFolder::open(temp / "a", outside, LinkRule::refuse);
    ASSERT_FALSE(refused) << display(outside);
    EXPECT_EQ(refused.error(), os_error_text(ERROR_BAD_PATHNAME)) << display(outside);
  }
  // A file on the way is no folder.
  write_bytes(temp / "a\\file", "x");
  EXPECT_FALSE(ProvenFolder::open(temp.path(), temp / "a\\file\\d", LinkRule::refuse, true));
}

// The user's own links are followed when the process runs as the user;
// elevated, a link anywhere below the root ends the walk, and nothing is
// created behind it.
TEST(ProvenFolder, RefusesALinkOnTheWayOnlyUnderTheRefuseRule) {
  if (!test::is_wine()) GTEST_SKIP() << "host links exist only under Wine";
  TempDir temp("proven");
  fs::create_directories(temp / "real\\Plugins");
  fs::create_directories(temp / "user");
  ASSERT_TRUE(test::make_host_symlink(temp / "user\\moved", temp / "real"));

  auto refused = ProvenFolder::open(temp.path(), temp / "user\\moved\\Plugins", LinkRule::refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), os_error_text(ERROR_CANT_ACCESS_FILE));
  EXPECT_FALSE(ProvenFolder::open(temp.path(), temp / "user\\moved\\New", LinkRule::refuse, true));
  EXPECT_FALSE(exists_no_follow(temp / "real\\New"));

  auto followed = ProvenFolder::open(temp.path(), temp / "user\\moved\\Plugins", LinkRule::follow);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(fs::path(followed->path()).parent_path().filename(), L"real");

  // The root is the user's folder wherever it leads (Wine makes Documents
  // and Desktop links to the home folder); only below it are links refused.
  auto rooted = ProvenFolder::open(temp / "user\\moved", temp / "user\\moved\\Plugins",
                                   LinkRule::refuse);
  ASSERT_TRUE(rooted) << rooted.error();
  EXPECT_EQ(fs::path(rooted->path()).parent_path().filename(), L"real");
  ASSERT_TRUE(test::make_host_symlink(temp / "real\\Plugins\\deeper", temp / "user"));
  EXPECT_FALSE(ProvenFolder::open(temp / "user\\moved", temp / "user\\moved\\Plugins\\deeper",
                                  LinkRule::refuse));
  test::remove_host_link(temp / "real\\Plugins\\deeper");
  test::remove_host_link(temp / "user\\moved");
}

// Elevated, each per-user place is walked to from the folder the system
// names for it that holds it most closely; a place in none of them is
// refused.
TEST(ProvenFolder, PlacesAreReachedFromTheirClosestAnchor) {
  TempDir temp("proven");
  UserPlaces places{LinkRule::refuse, {}};
  places.folders.profile = temp / "profile";
  places.folders.roaming_app_data = temp / "profile\\AppData\\Roaming";
  places.folders.documents = temp / "server\\share\\ana\\Documents";  // redirected away
  struct Case {
    fs::path place;
    std::optional<fs::path> anchor;
  };
  const Case cases[] = {
      {temp / "profile\\AppData\\Roaming\\SketchUp", places.folders.roaming_app_data},
      {temp / "profile\\AppData\\Roaming", places.folders.roaming_app_data},
      {temp / "profile\\AppData\\RoamingX", places.folders.profile},
      {temp / "profile\\Desktop", places.folders.profile},
      {temp / "server\\share\\ana\\Documents\\VANTIRO", places.folders.documents},
      {temp / "server\\share\\bob", std::nullopt},
      {temp / "profile\\..\\elsewhere", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(anchor_of(places, c.place), c.anchor) << display(c.place);

  const fs::path redirected = temp / "server\\share\\ana\\Documents\\VANTIRO";
  auto made = ProvenFolder::open_place(places, redirected, true);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(is_real_folder(redirected));
  auto outside = ProvenFolder::open_place(places, temp / "server\\share\\bob", true);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), os_error_text(ERROR_BAD_PATHNAME));
  EXPECT_FALSE(exists_no_follow(temp / "server\\share\\bob"));
}

TEST(ProvenFolder, RemovesItsOwnEntriesByShape) {
  TempDir temp("proven");
  const fs::path folder = temp / "Plugins";
  fs::create_directories(folder / L"tree\\deep");
  write_bytes(folder / L"tree\\deep\\a.txt", "x");
  write_bytes(folder / L"loader.rb", "x");
  fs::create_directories(folder / L"folder.rb");
  write_bytes(folder / L"other.txt", "stays");

  auto proven = ProvenFolder::open(temp.path(), folder, LinkRule::refuse);
  ASSERT_TRUE(proven) << proven.error();
  EXPECT_EQ(proven->remove(L"LOADER.rb", EntryShape::file), Removal::removed);
  EXPECT_EQ(proven->remove(L"loader.rb", EntryShape::file), Removal::missing);
  EXPECT_EQ(proven->remove(L"folder.rb", EntryShape::file), Removal::failed);
  EXPECT_EQ(proven->remove(L"other.txt", EntryShape::tree), Removal::failed);
  EXPECT_EQ(proven->remove(L"tree", EntryShape::tree), Removal::removed);
  EXPECT_FALSE(exists_no_follow(folder / L"loader.rb"));
  EXPECT_FALSE(exists_no_follow(folder / L"tree"));
  EXPECT_TRUE(is_real_folder(folder / L"folder.rb"));
  EXPECT_EQ(read_bytes(folder / L"other.txt"), "stays");

  // Held open by another program without delete sharing: in use, not
  // unprovable.
  const unique_hfile held(CreateFileW((folder / L"other.txt").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  EXPECT_EQ(proven->remove(L"other.txt", EntryShape::file), Removal::failed);
  EXPECT_EQ(read_bytes(folder / L"other.txt"), "stays");
}

// Wine opens a host link as its target: the proof by final path is what
// keeps the target, a file or a whole folder, from being deleted.
TEST(ProvenFolder, RefusesEntriesThatAreHostLinks) {
  if (!test::is_wine()) GTEST_SKIP() << "host links exist only under Wine";
  TempDir temp("proven");
  const test::Elsewhere elsewhere(temp / "elsewhere");
  const fs::path folder = temp / "Plugins";
  ASSERT_TRUE(elsewhere.link_plugin_names(folder));

  auto proven = ProvenFolder::open(temp.path(), folder, LinkRule::refuse);
  ASSERT_TRUE(proven) << proven.error();
  EXPECT_EQ(proven->remove(L"vantiro_live.rb", EntryShape::file), Removal::refused);
  EXPECT_EQ(proven->remove(L"vantiro_live", EntryShape::tree), Removal::refused);
  EXPECT_TRUE(elsewhere.intact());
  elsewhere.unlink_plugin_names(folder);
}

// A new file is written beside the name and renamed over it: a link at the
// name is replaced, its target never written.
TEST(ProvenFolder, WritesNewFilesMovedIntoPlace) {
  TempDir temp("proven");
  const fs::path folder = temp / "VANTIRO";
  auto proven = ProvenFolder::open(temp.path(), folder, LinkRule::refuse, true);
  ASSERT_TRUE(proven) << proven.error();
  for (const char* text : {"first", "second"}) {
    const Status written = proven->write(L"vantiro_path.txt", bytes_of(text));
    ASSERT_TRUE(written) << written.error();
  }
  EXPECT_EQ(read_bytes(folder / L"vantiro_path.txt"), "second");
  EXPECT_EQ(entry_count(folder), 1u);

  fs::create_directories(folder / L"a folder");
  EXPECT_FALSE(proven->write(L"a folder", bytes_of("x")));
  EXPECT_TRUE(is_real_folder(folder / L"a folder"));
  EXPECT_EQ(entry_count(folder), 2u);  // no temporary file left behind

  if (!test::is_wine()) return;
  write_bytes(temp / "victim.txt", "must survive");
  ASSERT_TRUE(test::make_host_symlink(folder / L"export_dir.txt", temp / "victim.txt"));
  const Status replaced = proven->write(L"export_dir.txt", bytes_of("E:\\exports"));
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(read_bytes(temp / "victim.txt"), "must survive");
  EXPECT_EQ(read_bytes(folder / L"export_dir.txt"), "E:\\exports");
}

// The data folder's removal goes through the handle of its proven parent:
// only while empty, and never by path, so a folder put at the proven path
// afterwards (where a swapped link would lead the path) is never removed.
TEST(ProvenFolder, RemovesAnEmptyFolderThroughItsHandleNeverByItsPath) {
  TempDir temp("proven");
  fs::create_directories(temp / "local\\VANTIRO");
  fs::create_directories(temp / "local\\Full");
  write_bytes(temp / "local\\Full\\kept.txt", "x");
  auto parent = ProvenFolder::open(temp.path(), temp / "local", LinkRule::refuse);
  ASSERT_TRUE(parent) << parent.error();

  EXPECT_EQ(parent->remove(L"Full", EntryShape::empty_folder), Removal::failed);
  EXPECT_EQ(read_bytes(temp / "local\\Full\\kept.txt"), "x");
  EXPECT_EQ(parent->remove(L"VANTIRO", EntryShape::empty_folder), Removal::removed);
  EXPECT_FALSE(exists_no_follow(temp / "local\\VANTIRO"));
  EXPECT_EQ(parent->remove(L"VANTIRO", EntryShape::empty_folder), Removal::missing);

  fs::create_directories(temp / "local\\VANTIRO");
  fs::rename(temp / "local", temp / "moved");
  fs::create_directories(temp / "local\\VANTIRO");  // the victim at the proven path
  (void)parent->remove(L"VANTIRO", EntryShape::empty_folder);
  // Windows removes the proven folder where it now is; Wine removes
  // nothing that is no longer at the place it recorded. Neither removes
  // the folder now at the path.
  EXPECT_TRUE(is_real_folder(temp / "local\\VANTIRO"));
}

// A staged entry leaves its name as it was until it is placed, and leaves
// nothing behind when it is dropped unplaced. It holds the folder itself:
// the ProvenFolder it came from may be gone when it is placed.
TEST(ProvenFolder, StagedEntriesTouchTheirNameOnlyWhenPlaced) {
  TempDir temp("proven");
  const fs::path folder = temp / "VANTIRO";
  std::optional<StagedEntry> staged;
  {
    auto proven = ProvenFolder::open(temp.path(), folder, LinkRule::refuse, true);
    ASSERT_TRUE(proven) << proven.error();
    write_bytes(folder / L"vantiro_path.txt", "earlier");
    {
      auto dropped = proven->stage(L"vantiro_path.txt", bytes_of("never placed"));
      ASSERT_TRUE(dropped) << dropped.error();
      EXPECT_EQ(entry_count(folder), 2u);
    }
    EXPECT_EQ(entry_count(folder), 1u);
    auto kept = proven->stage(L"vantiro_path.txt", bytes_of("new"));
    ASSERT_TRUE(kept) << kept.error();
    staged.emplace(std::move(*kept));
  }
  EXPECT_EQ(read_bytes(folder / L"vantiro_path.txt"), "earlier");
  const Status placed = staged->place();
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(read_bytes(folder / L"vantiro_path.txt"), "new");
  EXPECT_EQ(entry_count(folder), 1u);
}

// --- Folders this process cannot read ------------------------------------

// A folder of mode 0311 can be passed through but not listed, and Wine
// cannot read back where it is. What lies in it cannot be proven, so links
// there (which Wine opens as their targets) must not lose their targets.
TEST(WithoutDacOverride, EntriesOfAFolderThatCannotBeReadAreLeftAlone) {
  if (const char* reason = test::no_unreadable_folders_here()) GTEST_SKIP() << reason;
  TempDir temp("proven");
  const test::Elsewhere elsewhere(temp / "elsewhere");
  const fs::path folder = temp / "Plugins";
  ASSERT_TRUE(elsewhere.link_plugin_names(folder));
  ASSERT_TRUE(test::set_host_mode(folder, L"0311", [&] { return !test::can_list(folder); }));

  EXPECT_FALSE(remove_file(folder / L"vantiro_live.rb"));
  EXPECT_FALSE(remove_tree(folder / L"vantiro_live"));
  if (auto proven = ProvenFolder::open(temp.path(), folder, LinkRule::refuse)) {
    EXPECT_EQ(proven->remove(L"vantiro_live.rb", EntryShape::file), Removal::refused);
    EXPECT_EQ(proven->remove(L"vantiro_live", EntryShape::tree), Removal::refused);
  }
  EXPECT_TRUE(elsewhere.intact());

  ASSERT_TRUE(test::set_host_mode(folder, L"0755", [&] { return test::can_list(folder); }));
  elsewhere.unlink_plugin_names(folder);
}

}  // namespace
}  // namespace vantiro
