/*
 * Tests unpack_rbz on archives built with make_zip. Many of them are then damaged at fixed offsets
 * with put16 and put32. Offsets are relative to central_offsets, local_offsets and end_offset, and
 * follow the ZIP record layouts. Each test checks three things: the file count returned, the bytes
 * written, and the whole tree under a temporary folder, read through tree_of. The tests cover the
 * end-record search window, refused entry names, entry sizes that do not match their records, and
 * each exact error text. They also cover what is left on disk when unpacking stops early.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/text.h"
#include "payload/rbz.h"
#include "rbz/zip_writer.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::make_zip;
using test::raw_deflate;
using test::read_bytes;
using test::TempDir;
using test::ZipEntry;
using test::ZipImage;

// The view borrows the string's bytes without copying, so the string must outlive every use of the
// result.
ByteView view_of(const std::string& bytes) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A fixed seed makes the bytes the same on every run. Each 32-bit output is cut down to one char,
// which gives data that deflate barely shrinks.
std::string random_text(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// Every path below `root`, relative, with "/" separators.
std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> names;
  // Directories get a trailing "/" below, so a folder and a file of the same name compare as
  // different entries.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = display(entry.path().lexically_relative(root));
    std::replace(name.begin(), name.end(), '\\', '/');
    names.insert(entry.is_directory() ? name + "/" : name);
  }
  return names;
}

// A lone end record: zero entries, central directory at offset 0.
std::string empty_end_record() {
  // 0x06054B50 is the end-of-central-directory signature. The 18 zero bytes fill the rest of the
  // 22-byte record, so entry counts, directory size, directory offset and comment length are all
  // zero.
  std::string out;
  test::append32(out, 0x06054B50);
  out.append(18, '\0');
  return out;
}

TEST(UnpackRbz, WritesStoredAndDeflateEntriesWithEitherSeparator) {
  TempDir temp("rbz");
  const fs::path dest = temp / "Plugins";
  const std::string big = random_text(300000, 1);  // crosses the inflater's input and output steps
  // Method 0 is stored and method 8 is deflate. The backslash names check that both separators
  // make subfolders: "back\slash\" yields back/ and back/slash/.
  const ZipImage zip = make_zip({
      {"stored.txt", "kept as is", 0},
      {"plugin\\deflated.rb", std::string(5000, 'r'), 8},
      {"plugin/sub/big.bin", big, 8},
      {"empty.txt", "", 0},
      {"folder_only/", "", 0},
      {"back\\slash\\", "", 0},
  });
  auto files = unpack_rbz(zip.view(), dest);
  ASSERT_TRUE(files) << files.error();
  // Of the six entries, the two folder entries are not counted, while the empty file is counted.
  EXPECT_EQ(*files, 4u);  // folder entries do not count
  EXPECT_EQ(read_bytes(dest / L"stored.txt"), "kept as is");
  EXPECT_EQ(read_bytes(dest / L"plugin" / L"deflated.rb"), std::string(5000, 'r'));
  EXPECT_EQ(read_bytes(dest / L"plugin" / L"sub" / L"big.bin"), big);
  EXPECT_EQ(tree_of(dest), (std::set<std::string>{"stored.txt", "plugin/", "plugin/deflated.rb",
                                                  "plugin/sub/", "plugin/sub/big.bin", "empty.txt",
                                                  "folder_only/", "back/", "back/slash/"}));
}

TEST(UnpackRbz, UnpacksTheShippedPluginArchive) {
  TempDir temp("rbz");
  // The archive is compared against the plugin sources it was built from, so both sample folders
  // must agree.
  const Bytes archive = *read_file(test::samples_dir() / L"VANTIRO_RivaRare.rbz");
  auto files = unpack_rbz(archive, temp.path());
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 3u);
  const fs::path source = test::source_dir() / L"samples" / L"plugin";
  EXPECT_EQ(tree_of(temp.path()),
            (std::set<std::string>{"vantiro_live.rb", "vantiro_live/", "vantiro_live/main.rb",
                                   "vantiro_live/renderer_link.rb"}));
  for (const char* name : {"vantiro_live.rb", "vantiro_live/main.rb", "vantiro_live/renderer_link.rb"}) {
    EXPECT_EQ(read_bytes(temp.path() / path_from_utf8(name)), read_bytes(source / path_from_utf8(name)))
        << name;
  }
}

TEST(UnpackRbz, ReplacesExistingFilesAndLeavesOthersAlone) {
  TempDir temp("rbz");
  test::write_bytes(temp / "a.txt", "old content that is longer");
  test::write_bytes(temp / "mine.txt", "user file");
  const ZipImage zip = make_zip({{"a.txt", "new", 8}});
  // A second run over the same destination must give the same result. The old content is longer
  // than "new", so its survival would show up as leftover bytes.
  for (int run = 0; run < 2; ++run) {
    auto files = unpack_rbz(zip.view(), temp.path());
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, 1u);
  }
  EXPECT_EQ(read_bytes(temp / "a.txt"), "new");
  EXPECT_EQ(read_bytes(temp / "mine.txt"), "user file");
}

// The recorded CRC-32 is not checked, and neither is an uncompressed size
// larger than the content (nor any size of a stored entry); bytes after
// the end of a deflate stream are ignored.
TEST(UnpackRbz, IgnoresRecordedCrcALargerUncompressedSizeAndBytesAfterTheStream) {
  TempDir temp("rbz");
  ZipImage zip = make_zip({{"a.txt", "hello", 8, raw_deflate("hello") + "trailing junk"},
                           {"b.txt", "world", 0}});
  // Central header offset 16 holds the CRC-32 and offset 24 the uncompressed size. The stored
  // entry b.txt still writes all five bytes, though its record claims one.
  zip.put32(zip.central_offsets[0] + 16, 0xDEADBEEF);  // CRC-32
  zip.put32(zip.central_offsets[0] + 24, 1000);        // uncompressed size
  zip.put32(zip.central_offsets[1] + 16, 0xDEADBEEF);
  zip.put32(zip.central_offsets[1] + 24, 1);
  auto files = unpack_rbz(zip.view(), temp.path());
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 2u);
  EXPECT_EQ(read_bytes(temp / "a.txt"), "hello");
  EXPECT_EQ(read_bytes(temp / "b.txt"), "world");
}

// The recorded uncompressed size is not a limit either: an entry that
// inflates to more than its record says is unpacked whole, and the files
// after it too. What a small archive can make the unpack hold is bounded by
// deflate itself (4 MiB here from about 4 KiB, near the format's limit).
TEST(UnpackRbz, UnpacksEntriesLargerThanTheirRecordedSize) {
  // 4u << 20 is 4,194,304 bytes of one letter, which deflates to a few KiB.
  const std::string big(4u << 20, 'z');
  const std::string data = random_text(70000, 3);  // past the inflater's first output step
  struct Case {
    const char* label;
    std::uint32_t recorded_big;
    std::uint32_t recorded_data;
  };
  const Case cases[] = {
      {"far too small", 4096, 7},
      {"zero", 0, 0},
      {"one byte short", static_cast<std::uint32_t>(big.size() - 1),
       static_cast<std::uint32_t>(data.size() - 1)},
      {"exact", static_cast<std::uint32_t>(big.size()), static_cast<std::uint32_t>(data.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir temp("rbz");
    ZipImage zip = make_zip({{"ok.txt", "first", 8},
                             {"bomb.bin", big, 8},
                             {"vantiro_live\\data.bin", data, 8},
                             {"after.txt", "x", 0}});
    // Keeps the archive under 80,000 bytes. Most of that is the 70,000 random bytes, so the 4 MiB
    // entry must have stayed tiny.
    ASSERT_LT(zip.bytes.size(), 80000u);
    zip.put32(zip.central_offsets[1] + 24, c.recorded_big);
    zip.put32(zip.central_offsets[2] + 24, c.recorded_data);
    auto files = unpack_rbz(zip.view(), temp.path());
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, 4u);
    EXPECT_EQ(read_bytes(temp / "ok.txt"), "first");
    // Compared with == inside EXPECT_TRUE so that a failure does not print megabyte-sized strings.
    EXPECT_TRUE(read_bytes(temp / "bomb.bin") == big);
    EXPECT_TRUE(read_bytes(temp / "vantiro_live" / "data.bin") == data);
    EXPECT_EQ(read_bytes(temp / "after.txt"), "x");
  }
}

TEST(UnpackRbz, EmptyEndRecordCreatesTheDestinationAndWritesNothing) {
  TempDir temp("rbz");
  // Three missing levels: the unpack must create the whole destination path, even with nothing to
  // write.
  const fs::path dest = temp / "a" / "b" / "Plugins";
  const std::string archive = empty_end_record();
  ASSERT_EQ(archive.size(), 22u);
  auto files = unpack_rbz(view_of(archive), dest);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 0u);
  EXPECT_TRUE(fs::is_directory(dest));
  EXPECT_TRUE(fs::is_empty(dest));
}

TEST(UnpackRbz, FindsTheEndRecordOnlyWithinTheLargestCommentWindow) {
  TempDir temp("rbz");
  // 65,535 bytes after the end record: the largest comment, still found.
  const ZipImage longest = make_zip({{"a.txt", "in", 8}}, std::string(65535, 'c'));
  auto files = unpack_rbz(longest.view(), temp / "found");
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 1u);
  EXPECT_EQ(read_bytes(temp / "found" / "a.txt"), "in");

  // One byte more and the record is outside the search window.
  ZipImage too_far = make_zip({{"a.txt", "in", 8}});
  // The bytes are appended without changing the comment length, which puts the record 65,536 + 22
  // bytes from the end, one byte outside the window.
  too_far.bytes += std::string(65536, 'c');
  auto refused = unpack_rbz(too_far.view(), temp / "not_found");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ZIP/RBZ EOCD signature not found");

  // The same for a bare end record at the very start of the window.
  const std::string bare = empty_end_record() + std::string(65535, 'c');
  auto bare_files = unpack_rbz(view_of(bare), temp / "bare");
  ASSERT_TRUE(bare_files) << bare_files.error();
  EXPECT_EQ(*bare_files, 0u);
  auto bare_refused = unpack_rbz(view_of(bare + "c"), temp / "bare2");
  ASSERT_FALSE(bare_refused);
  EXPECT_EQ(bare_refused.error(), "ZIP/RBZ EOCD signature not found");
}

// Entry names that could reach outside the destination. Each is refused
// with its name as stored, before anything of it is written, and nothing
// appears anywhere near the destination.
TEST(UnpackRbz, RefusesNamesThatCouldLeaveTheDestination) {
  const std::vector<std::string> hostile = {
      "/abs.txt",           "\\abs.txt",       "C:/x",           "C:\\x",
      "C:x",                "c:",              "\\\\server\\share\\x", "//server/share/x",
      "\\\\?\\C:\\x",       "a/../b",          "a\\..\\b",       "../up.txt",
      "..\\up.txt",         "..",              "dir/..",         "notes..txt",
      "a/b.txt:stream",     "../escape/",      "/folder/",       "C:/folder/",
  };
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    TempDir temp("rbz");
    const fs::path dest = temp / "Plugins";
    // Both methods must be refused, so the check comes before the data is read. The error quotes
    // the name as stored, separators unchanged.
    for (std::uint16_t method : {0, 8}) {
      const ZipImage zip = make_zip({{name, "payload", method}});
      auto files = unpack_rbz(zip.view(), dest);
      ASSERT_FALSE(files);
      EXPECT_EQ(files.error(), "Blocked unsafe ZIP path: " + name);
    }
    // Only the destination itself may appear, so the destination is made before names are checked,
    // but nothing is made beside it.
    EXPECT_EQ(tree_of(temp.path()), (std::set<std::string>{"Plugins/"}));
  }
  // Drive-absolute names would land at the root of C:, so that exact spot is checked too.
  EXPECT_FALSE(fs::exists(L"C:\\x"));
  EXPECT_FALSE(fs::exists(L"C:\\folder"));
}

// Names Windows takes for devices, or would write under another name.
TEST(UnpackRbz, RefusesDeviceNamesAndNamesEndingInADotOrSpace) {
  // Device names must be matched regardless of case, with any extension and in any folder
  // component. Any component ending in a dot or a space is refused as well.
  const std::vector<std::string> refused = {
      "CON",          "con.rb",       "vantiro_live/NUL",  "vantiro_live\\aux.txt",
      "lpt1",         "COM9.tar.gz",  "Com\xC2\xB9.rb",    "LPT\xC2\xB3",
      "PRN/inside.rb", "nul .txt",    "CONIN$",           "conout$.log",
      "file.",        "file ",        "dir./x.rb",         "dir /x.rb",
      "vantiro_live/CON/",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    TempDir temp("rbz");
    auto files = unpack_rbz(make_zip({{name, "payload", 8}}).view(), temp / "Plugins");
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), "Blocked unsafe ZIP path: " + name);
    EXPECT_EQ(tree_of(temp.path()), (std::set<std::string>{"Plugins/"}));
  }
  // Near misses are ordinary names.
  TempDir temp("rbz");
  // These look close to device names but are not. All seven must be written, which gives the count
  // of 7.
  const ZipImage zip = make_zip({{"CONSOLE.rb", "1", 8}, {"COM10", "2", 8}, {"LPT", "3", 8},
                                 {"nul_file.rb", "4", 8}, {"a.b.c", "5", 8}, {"COM0", "6", 8},
                                 {"my con.rb", "7", 8}});
  auto files = unpack_rbz(zip.view(), temp / "Plugins");
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 7u);
}

TEST(UnpackRbz, AcceptsSingleDotsAndDestinationsEndingInASeparator) {
  TempDir temp("rbz");
  // The destination is built as a raw string with a trailing backslash, so path joining inside
  // unpack_rbz must cope with it.
  const fs::path dest = fs::path(temp.path().native() + L"\\Plugins\\");
  const ZipImage zip = make_zip({{".hidden", "h", 0}, {"a/./b.txt", "b", 8}, {"v1.2/x.rb", "x", 8}});
  auto files = unpack_rbz(zip.view(), dest);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 3u);
  // "a/./b.txt" lands at a/b.txt: a single-dot segment is accepted and dropped, not refused like
  // "..".
  EXPECT_EQ(tree_of(temp / "Plugins"),
            (std::set<std::string>{".hidden", "a/", "a/b.txt", "v1.2/", "v1.2/x.rb"}));
}

// label names the case in traces, archive holds the raw bytes, and expected is the exact error
// text.
struct Malformed {
  const char* label;
  std::string archive;
  std::string expected;
};

std::vector<Malformed> malformed_archives() {
  std::vector<Malformed> cases;
  // Builds a one-entry archive, by default deflated, whose offsets the patch lambdas below
  // rewrite.
  const auto one = [](std::string name = "a.txt", std::uint16_t method = 8) {
    return make_zip({{std::move(name), "some content", method}});
  };
  const auto patched = [&](auto patch, std::string name = "a.txt") {
    ZipImage zip = one(std::move(name));
    patch(zip);
    return zip.bytes;
  };
  // 21 bytes is one short of the smallest possible archive, a bare end record.
  cases.push_back({"21 bytes", empty_end_record().substr(1), "Invalid ZIP/RBZ archive (too short)"});
  cases.push_back({"no end record", std::string(100, 'x'), "ZIP/RBZ EOCD signature not found"});

  const std::string corrupt_header = "Corrupt ZIP central directory header";
  // End-record offset 16 holds the central directory's offset. Setting it to the archive length
  // points it at the first byte past the end.
  cases.push_back({"directory offset past the end",
                   patched([](ZipImage& z) { z.put32(z.end_offset + 16, static_cast<std::uint32_t>(z.bytes.size())); }),
                   corrupt_header});
  // 0xFFFFFFFF tests that offset plus record length is not allowed to wrap around in 32 bits.
  cases.push_back({"directory offset at the 32-bit limit",
                   patched([](ZipImage& z) { z.put32(z.end_offset + 16, 0xFFFFFFFF); }), corrupt_header});
  cases.push_back({"directory record cut short",
                   patched([](ZipImage& z) { z.put32(z.end_offset + 16, static_cast<std::uint32_t>(z.bytes.size() - 45)); }),
                   corrupt_header});
  cases.push_back({"directory signature wrong",
                   patched([](ZipImage& z) { z.bytes[z.central_offsets[0] + 3] = 9; }), corrupt_header});
  cases.push_back({"more entries counted than recorded",
                   patched([](ZipImage& z) { z.put16(z.end_offset + 10, 2); }), corrupt_header});

  cases.push_back({"name runs past the end",
                   patched([](ZipImage& z) { z.put16(z.central_offsets[0] + 28, 0xFFFF); }),
                   "Corrupt ZIP entry filename"});
  cases.push_back({"name with an invalid byte", one("\xFF.txt").bytes,
                   "Invalid ZIP filename UTF-8: invalid utf-8 sequence of 1 bytes from index 0"});
  cases.push_back({"name ending inside a sequence", one("ab\xE2\x82").bytes,
                   "Invalid ZIP filename UTF-8: incomplete utf-8 byte sequence from index 2"});

  cases.push_back({"local header offset past the end",
                   patched([](ZipImage& z) { z.put32(z.central_offsets[0] + 42, static_cast<std::uint32_t>(z.bytes.size() - 29)); }),
                   "Corrupt ZIP local file header for 'a.txt'"});
  cases.push_back({"local header offset at the 32-bit limit",
                   patched([](ZipImage& z) { z.put32(z.central_offsets[0] + 42, 0xFFFFFFFF); }),
                   "Corrupt ZIP local file header for 'a.txt'"});
  cases.push_back({"local signature wrong (name keeps its backslash)",
                   patched([](ZipImage& z) { z.bytes[z.local_offsets[0]] = 'Q'; }, "sub\\a.txt"),
                   "Corrupt ZIP local file header for 'sub\\a.txt'"});
  cases.push_back({"compressed size past the end",
                   patched([](ZipImage& z) { z.put32(z.central_offsets[0] + 20, 0xFFFFFFFF); }),
                   "ZIP data out of range for 'a.txt'"});
  cases.push_back({"local extra field pushes the data past the end",
                   patched([](ZipImage& z) { z.put16(z.local_offsets[0] + 28, 0xFFFF); }),
                   "ZIP data out of range for 'a.txt'"});

  cases.push_back({"method 12", one("a.txt", 12).bytes,
                   "Unsupported ZIP compression method 12 for 'a.txt'"});
  // Sixteen 0xFF bytes give a first deflate block whose type bits are both set, a reserved type,
  // so the stream is corrupt rather than cut short.
  cases.push_back({"invalid deflate block type",
                   make_zip({{"a.txt", "x", 8, std::string(16, '\xFF')}}).bytes,
                   "ZIP deflate error on 'a.txt': corrupt deflate stream"});
  const std::string deflated = raw_deflate(random_text(4000, 2));
  cases.push_back({"deflate stream cut in half",
                   make_zip({{"a.txt", "x", 8, deflated.substr(0, deflated.size() / 2)}}).bytes,
                   "ZIP deflate error on 'a.txt': incomplete deflate stream"});
  // Empty data counts as an incomplete stream, not an empty file.
  cases.push_back({"empty deflate data", make_zip({{"a.txt", "x", 8, std::string()}}).bytes,
                   "ZIP deflate error on 'a.txt': incomplete deflate stream"});
  return cases;
}

TEST(UnpackRbz, ReportsEachMalformedArchiveWithItsOwnText) {
  for (const Malformed& c : malformed_archives()) {
    SCOPED_TRACE(c.label);
    TempDir temp("rbz");
    // An exactly sized copy, so that a read past the end leaves the buffer.
    const Bytes exact(c.archive.begin(), c.archive.end());
    // Bytes converts implicitly to the view unpack_rbz takes, so the archive is the exact copy
    // with no slack after it.
    auto files = unpack_rbz(exact, temp.path());
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), c.expected);
  }
}

TEST(UnpackRbz, UnsupportedMethodIsReportedAfterItsParentFolderIsMade) {
  TempDir temp("rbz");
  const ZipImage zip = make_zip({{"sub\\dir\\x.bin", "data", 12}});
  auto files = unpack_rbz(zip.view(), temp.path());
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error(), "Unsupported ZIP compression method 12 for 'sub\\dir\\x.bin'");
  // The parent folders are made first, so they remain even though the method check then fails.
  EXPECT_EQ(tree_of(temp.path()), (std::set<std::string>{"sub/", "sub/dir/"}));
}

TEST(UnpackRbz, StopsAtTheFirstFailureAndKeepsWhatWasWritten) {
  TempDir temp("rbz");
  const ZipImage zip = make_zip({{"first.txt", "1", 8}, {"../second.txt", "2", 8}, {"third.txt", "3", 8}});
  auto files = unpack_rbz(zip.view(), temp / "Plugins");
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error(), "Blocked unsafe ZIP path: ../second.txt");
  // Entries are handled in order: first.txt is written and kept, the unsafe name stops the run,
  // and third.txt is never reached.
  EXPECT_EQ(tree_of(temp.path()), (std::set<std::string>{"Plugins/", "Plugins/first.txt"}));
}

TEST(UnpackRbz, ReportsFileSystemFailures) {
  TempDir temp("rbz");
  test::write_bytes(temp / "blocker", "a file where a folder should be");
  const ZipImage zip = make_zip({{"a.txt", "x", 8}});

  const fs::path under_file = temp / "blocker" / "Plugins";
  // A file stands where a folder of the destination path should be. The expected text is rebuilt
  // by calling create_folders on the same path, so the test does not depend on the OS wording.
  auto no_dest = unpack_rbz(zip.view(), under_file);
  ASSERT_FALSE(no_dest);
  const Status dest_error = create_folders(under_file);
  ASSERT_FALSE(dest_error);
  EXPECT_EQ(no_dest.error(), "Cannot create directory " + display(under_file) + ": " + dest_error.error());

  // A parent folder, or a folder entry, that cannot be made: the bare OS text.
  const Status folder_error = create_folders(temp / "blocker");
  ASSERT_FALSE(folder_error);
  // A parent folder for a file and a folder entry both fail on the same blocking file. Both must
  // return create_folders' text with no prefix added.
  for (const char* name : {"blocker/x.txt", "blocker\\"}) {
    SCOPED_TRACE(name);
    auto files = unpack_rbz(make_zip({{name, "x", 0}}).view(), temp.path());
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), folder_error.error());
  }

  // A folder standing where the file goes.
  fs::create_directory(temp / "taken");
  const fs::path target = temp / "taken";
  // write_file on the folder gives the OS text that unpack_rbz must wrap after "Failed writing"
  // and the target's name.
  const Status write_error = write_file(target, ByteView());
  ASSERT_FALSE(write_error);
  auto not_written = unpack_rbz(make_zip({{"taken", "x", 8}}).view(), temp.path());
  ASSERT_FALSE(not_written);
  EXPECT_EQ(not_written.error(), "Failed writing " + display(target) + ": " + write_error.error());
}

// Single-byte damage anywhere in a small archive must end in a result or an
// error text, never a crash or a file outside the destination.
TEST(UnpackRbz, SurvivesSingleByteDamageAnywhere) {
  TempDir temp("rbz");
  const ZipImage zip = make_zip({{"a/b.txt", "first entry", 8}, {"c.txt", "second", 0}});
  // The same destination is reused for every damaged copy. Output piles up across runs, and the
  // only check is that all of it stays under d/.
  const fs::path dest = temp / "d";
  for (std::size_t at = 0; at < zip.bytes.size(); ++at) {
    for (char value : {'\0', '\xFF', '/', '.'}) {
      std::string damaged = zip.bytes;
      // Writing a value the byte already has would repeat the undamaged run, so it is skipped.
      if (damaged[at] == value) continue;
      damaged[at] = value;
      // An exactly sized copy again, so a read past the end goes past the buffer.
      const Bytes exact(damaged.begin(), damaged.end());
      (void)unpack_rbz(exact, dest);
      const auto outside = tree_of(temp.path());
      for (const std::string& name : outside) {
        // Every path in the temporary folder must be d/ itself or lie below it, after every single
        // damaged archive.
        ASSERT_TRUE(name.starts_with("d/")  || name == "d/") << "byte " << at << " wrote " << name;
      }
    }
  }
}

}  // namespace
}  // namespace vantiro
