/*
 * Checks the low-level file-system helpers: classify_entry, the existence and kind queries,
 * remove_file, remove_tree and read_regular_file. classify_entry decides from an entry's
 * attributes and reparse tag whether it is a file, a folder or a link, and the tests show the
 * queries and removals treating links the same way: a link is removed as itself, and what it leads
 * to is never deleted. Failures come back as a Status or Result whose error text is compared
 * exactly with os_error_text of the expected platform error. Tests that need a link are skipped
 * where it cannot be made, and host-link tests run only under Wine.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "common/file_system.h"
#include "common/handle.h"
#include "common/os_error.h"
#include "file_system/links.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_bytes;

// GetFileAttributesW reports the entry itself without following it, so a dangling link still
// counts as present here, unlike with path_exists.
bool exists_no_follow(const fs::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Adds the read-only attribute to the current ones and checks that it took, so later failures
// point at the code under test and not at the setup.
void set_read_only(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY));
  ASSERT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// A folder outside the tree being removed, with content that must survive.
struct LinkTarget {
  // The folder and keep.txt lie beside the tree under test, so any deletion through a link shows
  // up as a missing or changed file.
  explicit LinkTarget(const TempDir& temp) : folder(temp / "target"), file(folder / L"keep.txt") {
    fs::create_directory(folder);
    write_bytes(file, "must survive");
  }
  fs::path folder;
  fs::path file;
};

TEST(ClassifyEntry, TreatsOnlyNameSurrogatesAndUnreadableTagsAsLinks) {
  constexpr std::uint32_t kFile = FILE_ATTRIBUTE_ARCHIVE;
  constexpr std::uint32_t kFolder = FILE_ATTRIBUTE_DIRECTORY;
  constexpr std::uint32_t kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr std::uint32_t kCloudFolderTag = 0x9000101A;  // placeholder holding its own content
  constexpr std::uint32_t kDedupTag = 0x80000013;
  constexpr std::uint32_t kOneDriveTag = 0x80000021;     // a OneDrive folder of older clients
  struct Case {
    std::uint32_t attributes;
    std::uint32_t tag;
    EntryKind kind;
  };
  // With the reparse attribute, a symbolic-link or mount-point tag, or a tag that could not be
  // read, makes a link; the other tags listed here leave the entry as a file or folder. Without
  // the attribute the tag is ignored.
  const Case cases[] = {
      {kFile, 0, EntryKind::file},
      {kFolder, 0, EntryKind::folder},
      {kFolder | FILE_ATTRIBUTE_READONLY, 0, EntryKind::folder},
      {kFolder | kReparse, IO_REPARSE_TAG_SYMLINK, EntryKind::link},
      {kFolder | kReparse, IO_REPARSE_TAG_MOUNT_POINT, EntryKind::link},
      {kFile | kReparse, IO_REPARSE_TAG_SYMLINK, EntryKind::link},
      {kFolder | kReparse, 0, EntryKind::link},  // tag unreadable: never followed
      {kFile | kReparse, 0, EntryKind::link},
      {kFolder | kReparse, kCloudFolderTag, EntryKind::folder},
      {kFile | kReparse, kDedupTag, EntryKind::file},
      {kFolder | kReparse, kDedupTag, EntryKind::folder},
      {kFolder | kReparse, kOneDriveTag, EntryKind::folder},
      {kFolder, IO_REPARSE_TAG_SYMLINK, EntryKind::folder},  // a tag without the attribute means nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_entry(c.attributes, c.tag), c.kind)
        << std::hex << "attributes 0x" << c.attributes << " tag 0x" << c.tag;
  }
}

TEST(FileSystemQueries, AnswerForFilesFoldersAndMissingPaths) {
  TempDir temp("fs");
  write_bytes(temp / "file.txt", "x");
  fs::create_directory(temp / "folder");
  struct Case {
    fs::path path;
    bool exists, real_folder, regular_file;
  };
  // A missing path and one under a missing parent answer alike: false for every query, with no
  // error.
  const Case cases[] = {
      {temp / "file.txt", true, false, true},
      {temp / "folder", true, true, false},
      {temp.path(), true, true, false},
      {temp / "missing", false, false, false},
      {temp / "missing" / "deeper", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(path_exists(c.path), c.exists);
    EXPECT_EQ(is_real_folder(c.path), c.real_folder);
    EXPECT_EQ(is_file(c.path), c.regular_file);
  }
}

TEST(RemoveFile, DeletesFilesOnlyWithTheOsText) {
  TempDir temp("fs");
  write_bytes(temp / "file.txt", "x");
  EXPECT_TRUE(remove_file(temp / "file.txt"));
  EXPECT_FALSE(exists_no_follow(temp / "file.txt"));

  // Deleting the same file again fails with the platform's own file-not-found text.
  const Status missing = remove_file(temp / "file.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_text(ERROR_FILE_NOT_FOUND));

  fs::create_directory(temp / "folder");
  // A folder is refused and stays a folder; only the shape of the error text is checked here.
  const Status folder = remove_file(temp / "folder");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().ends_with(")")) << folder.error();
  EXPECT_TRUE(is_real_folder(temp / "folder"));

  write_bytes(temp / "read_only.txt", "x");
  set_read_only(temp / "read_only.txt");
  // remove_file does not clear the read-only attribute: it reports access denied and the file
  // stays.
  const Status read_only = remove_file(temp / "read_only.txt");
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error(), os_error_text(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(exists_no_follow(temp / "read_only.txt"));
  // Cleared so the file can be deleted once the test is done.
  SetFileAttributesW((temp / "read_only.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(RemoveTree, RemovesNestedFoldersWithReadOnlyFilesAndFolders) {
  TempDir temp("fs");
  const fs::path root = temp / "root";
  fs::create_directories(root / L"sub" / L"deeper" / L"deepest");
  fs::create_directories(root / L"empty");
  fs::create_directories(root / L"locked_folder");
  write_bytes(root / L"a.txt", "a");
  write_bytes(root / L"sub" / L"b.txt", "b");
  write_bytes(root / L"sub" / L"deeper" / L"deepest" / L"c.txt", "c");
  write_bytes(root / L"locked_folder" / L"d.txt", "d");
  set_read_only(root / L"sub" / L"b.txt");
  set_read_only(root / L"locked_folder" / L"d.txt");
  // Wine keeps no read-only attribute on folders; Windows does.
  SetFileAttributesW((root / L"locked_folder").c_str(), FILE_ATTRIBUTE_READONLY);
  write_bytes(temp / "sibling.txt", "stays");

  // Unlike remove_file, remove_tree gets past read-only files and folders on its way down, and the
  // sibling outside root is untouched.
  const Status removed = remove_tree(root);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(exists_no_follow(root));
  EXPECT_EQ(test::read_bytes(temp / "sibling.txt"), "stays");
}

TEST(RemoveTree, RefusesAFileAndAMissingPath) {
  TempDir temp("fs");
  write_bytes(temp / "file.txt", "x");
  // remove_tree takes only folders: a file gives the directory-name error and survives, and a
  // missing path gives file not found.
  const Status file = remove_tree(temp / "file.txt");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), os_error_text(ERROR_DIRECTORY));
  EXPECT_TRUE(exists_no_follow(temp / "file.txt"));

  const Status missing = remove_tree(temp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(RemoveTree, StopsAtAFileThatCannotBeDeletedAndReportsIt) {
  TempDir temp("fs");
  const fs::path root = temp / "root";
  fs::create_directories(root / L"sub");
  const fs::path held = root / L"sub" / L"held.txt";
  write_bytes(held, "in use");
  // Opened with only FILE_SHARE_READ, so no one else can delete the file while this handle is
  // open.
  unique_hfile holder(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);

  // The whole call fails with the sharing violation and the held file stays.
  const Status removed = remove_tree(root);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), os_error_text(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(exists_no_follow(held));

  // Once the handle is closed, a second call removes what is left, so a failed removal can simply
  // be run again.
  holder.reset();
  EXPECT_TRUE(remove_tree(root));
  EXPECT_FALSE(exists_no_follow(root));
}

// The links of the platform itself. Skipped where it cannot make them
// (Wine 8 makes neither symbolic links nor junctions).
enum class LinkKind { folder_symlink, junction };

// Makes a folder symbolic link or a junction to target, returning false where the platform cannot
// make it.
bool make_folder_link(LinkKind kind, const fs::path& link, const fs::path& target) {
  return kind == LinkKind::folder_symlink ? test::make_symlink(link, target, true)
                                          : test::make_junction(link, target);
}

class FolderLinks : public ::testing::TestWithParam<LinkKind> {};

TEST_P(FolderLinks, AreNotRealFoldersButExistThroughTheirTarget) {
  TempDir temp("fs");
  const LinkTarget target(temp);
  const fs::path link = temp / "link";
  if (!make_folder_link(GetParam(), link, target.folder)) GTEST_SKIP() << "cannot make this link here";
  // path_exists follows the link, yet the link itself is neither a real folder nor a file, while a
  // file reached through it is a file.
  EXPECT_TRUE(path_exists(link));
  EXPECT_FALSE(is_real_folder(link));
  EXPECT_FALSE(is_file(link));
  EXPECT_TRUE(is_file(link / L"keep.txt"));

  // With the target gone, path_exists is false, but the link entry remains.
  fs::remove_all(target.folder);
  EXPECT_FALSE(path_exists(link)) << "a dangling link leads nowhere";
  EXPECT_TRUE(exists_no_follow(link));
}

TEST_P(FolderLinks, AtTheTopAreRemovedAsLinks) {
  TempDir temp("fs");
  const LinkTarget target(temp);
  const fs::path link = temp / "link";
  if (!make_folder_link(GetParam(), link, target.folder)) GTEST_SKIP() << "cannot make this link here";
  // Given a link, remove_tree removes only the link entry; the target and its file remain.
  const Status removed = remove_tree(link);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(exists_no_follow(link));
  EXPECT_EQ(test::read_bytes(target.file), "must survive");
}

TEST_P(FolderLinks, InsideTheTreeAreRemovedWithoutFollowingThem) {
  TempDir temp("fs");
  const LinkTarget target(temp);
  const fs::path root = temp / "root";
  fs::create_directories(root / L"sub");
  write_bytes(root / L"sub" / L"own.txt", "x");
  if (!make_folder_link(GetParam(), root / L"sub" / L"link", target.folder)) {
    GTEST_SKIP() << "cannot make this link here";
  }
  // A link deep in the tree is removed as an entry and never descended into.
  const Status removed = remove_tree(root);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(exists_no_follow(root));
  EXPECT_EQ(test::read_bytes(target.file), "must survive");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FolderLinks,
                         ::testing::Values(LinkKind::folder_symlink, LinkKind::junction));

TEST(FileLinks, CountAsFilesAndAreRemovedAsLinks) {
  TempDir temp("fs");
  const LinkTarget target(temp);
  const fs::path root = temp / "root";
  fs::create_directories(root);
  const fs::path link = root / L"file_link.txt";
  // The final argument asks for a file link rather than a folder link.
  if (!test::make_symlink(link, target.file, false)) GTEST_SKIP() << "cannot make this link here";
  // A file link counts as a file, not a folder, and goes with the tree while its target file
  // stays.
  EXPECT_TRUE(path_exists(link));
  EXPECT_TRUE(is_file(link));
  EXPECT_FALSE(is_real_folder(link));

  const Status removed = remove_tree(root);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(exists_no_follow(root));
  EXPECT_EQ(test::read_bytes(target.file), "must survive");
}

// Wine shows a symbolic link of the host file system as a folder with the
// reparse-point attribute and no readable tag: the one link this platform
// offers. It must count as a link, and nothing behind it may be deleted.
// (Wine itself cannot remove such a link, so the removal reports an error.)
TEST(HostLinks, UnderWineAreNeverFollowed) {
  if (!test::is_wine()) GTEST_SKIP() << "host links exist only under Wine";
  TempDir temp("fs");
  const LinkTarget target(temp);
  const fs::path root = temp / "root";
  fs::create_directories(root);
  write_bytes(root / L"own.txt", "x");
  ASSERT_TRUE(test::make_host_symlink(root / L"link", target.folder));
  ASSERT_TRUE(test::make_host_symlink(temp / "top_link", target.folder));

  // The host link is neither a real folder nor a file, yet exists through its target.
  EXPECT_FALSE(is_real_folder(root / L"link"));
  EXPECT_TRUE(path_exists(root / L"link"));
  EXPECT_FALSE(is_file(root / L"link"));

  (void)remove_tree(root);
  (void)remove_tree(temp / "top_link");
  // Both removal results are ignored; what matters is that the target folder and its file are
  // intact.
  EXPECT_EQ(test::read_bytes(target.file), "must survive");
  EXPECT_TRUE(is_real_folder(target.folder));
  // The links are removed on the host side, and the last check confirms the top link is really
  // gone.
  test::remove_host_link(root / L"link");
  test::remove_host_link(temp / "top_link");
  EXPECT_FALSE(exists_no_follow(temp / "top_link"));
}

// A host link to a file is shown as a plain file and opened as its
// target, so neither its attributes nor a handle can tell it from the
// target; only the handle's final path does. It may be left behind, but
// what it points to must never be deleted.
TEST(HostLinks, ToFilesNeverLoseTheirTarget) {
  if (!test::is_wine()) GTEST_SKIP() << "host links exist only under Wine";
  TempDir temp("fs");
  const LinkTarget target(temp);
  const fs::path root = temp / "root";
  fs::create_directories(root / L"sub");
  write_bytes(root / L"sub" / L"own.txt", "x");
  ASSERT_TRUE(test::make_host_symlink(root / L"sub" / L"notes.txt", target.file));
  ASSERT_TRUE(test::make_host_symlink(temp / "loose.txt", target.file));
  ASSERT_TRUE(is_file(temp / "loose.txt"));

  // Both calls fail with the cannot-access error: remove_file on the loose link and remove_tree on
  // a tree with such a link inside.
  const Status file = remove_file(temp / "loose.txt");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), os_error_text(ERROR_CANT_ACCESS_FILE));
  const Status tree = remove_tree(root);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error(), os_error_text(ERROR_CANT_ACCESS_FILE));
  EXPECT_EQ(test::read_bytes(target.file), "must survive");

  test::remove_host_link(root / L"sub" / L"notes.txt");
  test::remove_host_link(temp / "loose.txt");
  // Once the host links are gone, the same tree is removed cleanly and the target still holds its
  // text.
  EXPECT_TRUE(remove_tree(root));
  EXPECT_FALSE(exists_no_follow(root));
  EXPECT_EQ(test::read_bytes(target.file), "must survive");
}

// Removing a host link to a folder would remove its target once that is
// empty, as a folder (Wine removes what the link leads to).
TEST(HostLinks, ToEmptyFoldersNeverLoseTheirTarget) {
  if (!test::is_wine()) GTEST_SKIP() << "host links exist only under Wine";
  TempDir temp("fs");
  const fs::path empty = temp / "empty";
  fs::create_directories(empty);
  const fs::path root = temp / "root";
  fs::create_directories(root);
  ASSERT_TRUE(test::make_host_symlink(root / L"link", empty));
  ASSERT_TRUE(test::make_host_symlink(temp / "top_link", empty));

  // All three removals fail; the target is still a real, empty folder, which deleting through
  // either link would have removed.
  EXPECT_FALSE(remove_tree(temp / "top_link"));
  EXPECT_FALSE(remove_tree(root));
  EXPECT_FALSE(remove_file(root / L"link"));
  EXPECT_TRUE(is_real_folder(empty));

  test::remove_host_link(root / L"link");
  test::remove_host_link(temp / "top_link");
  EXPECT_TRUE(is_real_folder(empty));
}

TEST(ReadRegularFile, ReadsOnlySmallFilesThatAreThemselves) {
  TempDir temp("fs");
  write_bytes(temp / "small.txt", "abc");
  fs::create_directory(temp / "folder");

  // The limit is inclusive: a 3-byte file read with a limit of 3 succeeds.
  Result<Bytes> small = read_regular_file(temp / "small.txt", 3);
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(std::string(small->begin(), small->end()), "abc");

  struct Case {
    const char* name;
    fs::path path;
    std::uint32_t error;
  };
  // With a limit of 2 the same file is one byte over and gives file too large; a folder and the
  // NUL device are not regular files; a missing path gives file not found.
  const Case cases[] = {
      {"one byte too large", temp / "small.txt", ERROR_FILE_TOO_LARGE},
      {"folder", temp / "folder", ERROR_CANT_ACCESS_FILE},
      {"device", L"NUL", ERROR_CANT_ACCESS_FILE},
      {"missing", temp / "missing.txt", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Bytes> read = read_regular_file(c.path, 2);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), os_error_text(c.error));
  }

  if (!test::is_wine()) return;
  ASSERT_TRUE(test::make_host_symlink(temp / "link.txt", temp / "small.txt"));
  // The host link is refused as not being the file itself, although the small file fits well
  // within 100 bytes.
  Result<Bytes> linked = read_regular_file(temp / "link.txt", 100);
  // The link is removed before the checks so it goes even if they fail.
  test::remove_host_link(temp / "link.txt");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), os_error_text(ERROR_CANT_ACCESS_FILE));
}

}  // namespace
}  // namespace vantiro
