/*
 * Tests for how the installer writes the application's files: writes retried while another process
 * holds the target, staged writes that reach the target only as a whole checked file, the choice
 * and removal of the per-user data folder, the two halves of the application files steps, and the
 * uninstaller step. Staging (stage_application_files) makes the folders, writes the data files and
 * decodes and checks every payload entry into temporary files. The writing half
 * (write_application_files) then moves them over their targets, the uninstaller first. Each test
 * builds its own temporary folder, payload container and environment, and compares the progress
 * lines a RecordingSink records as (percent, text) pairs.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app_files/app_files_fixture.h"
#include "common/environment.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/staged_file.h"
#include "common/text.h"
#include "install/app_files.h"
#include "payload/segments.h"
#include "support/container_builder.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// A run as the user: the data folder from LOCALAPPDATA, else APPDATA.
const UserPlaces kAsUser{LinkRule::follow, {}};
using Lines = std::vector<std::pair<int, std::string>>;
using test::FixtureEntry;
using test::HeldFile;
using test::make_container;
using test::read_bytes;
using test::RecordingSink;
using test::ScopedEnv;
using test::table_of;
using test::TempDir;
using test::write_bytes;

// True for a file and for a folder alike, since only the attribute query's success is tested.
bool present(const fs::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The view borrows the string's bytes, without the terminating null, so the string must outlive
// it.
ByteView view_of(const std::string& text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The names in a folder, sorted.
std::vector<std::wstring> names_in(const fs::path& folder) {
  // Only the direct children are listed, and sorting makes the result independent of the order the
  // iterator returns.
  std::vector<std::wstring> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

// A file held open without delete sharing (as a running program holds its
// image) cannot be replaced: the move over it is refused.
std::string locked_text(const fs::path& path) {
  // The exact two-line text the tests expect for a held target: the path as display() shows it,
  // the system's access-denied text, then the request to close the program.
  return "Failed to write '" + display(path) + "': " + os_error_text(ERROR_ACCESS_DENIED) +
         "\nPlease ensure VANTIRO is closed before installing.";
}

// ---------------------------------------------------------------------------
// write_file_with_retry

TEST(WriteFileWithRetry, SucceedsOnceTheHolderLetsGoWithinTheRetries) {
  // A longer old content makes a partial overwrite visible: if the new bytes were written into the
  // old file, its tail would remain and the read below would not match.
  TempDir temp("app");
  const fs::path file = temp / "VANTIRO.exe";
  write_bytes(file, "an older and longer build of the renderer");
  HeldFile holder(file);
  ASSERT_TRUE(holder.held());
  // The holder opened the file with no sharing at all, so this plain write fails; without that the
  // retry below would prove nothing.
  ASSERT_FALSE(write_file(file, view_of("x"))) << "the fixture must block a plain write";

  // The release happens on the holder's thread while the retry loop runs on this one. With 150 ms
  // between attempts, a 300 ms hold ends around the third attempt, well inside the eight.
  holder.release_after(std::chrono::milliseconds(300));
  const Status written = write_file_with_retry(file, view_of("new build"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_bytes(file), "new build");
}

TEST(WriteFileWithRetry, GivesUpAfterEightAttemptsWithTheTwoLineText) {
  TempDir temp("app");
  const fs::path file = temp / "VANTIRO.exe";
  // OPEN_ALWAYS creates the empty target here, so the folder holds exactly that one name before
  // the write starts.
  HeldFile holder(file);
  ASSERT_TRUE(holder.held());

  // A steady clock, so a change of the wall clock cannot shorten or stretch the measured retries.
  const auto start = std::chrono::steady_clock::now();
  const Status written = write_file_with_retry(file, view_of("new build"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), locked_text(file));
  // The staged copy written beside the target must be deleted when the last attempt fails, leaving
  // only the held file.
  EXPECT_EQ(names_in(temp.path()), std::vector<std::wstring>{L"VANTIRO.exe"})
      << "the new file written beside it is removed again";
  // Seven waits of 150 ms lie between the eight attempts.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  // The upper bound catches longer waits or more attempts: eight attempts with 150 ms waits take
  // about 1.05 s plus the attempts themselves, well under 3 s.
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

// ---------------------------------------------------------------------------
// Staged writes: a temporary file beside the target, moved over it whole

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(StagedName, RecognisesOnlyTheTemporaryNamesOfItsTarget) {
  // As these cases show, a staged name is the target's exact name (letter case included), then
  // ".~vt", one or more hex digits in either case, then ".partial" at the very end; no digits, a
  // non-hex digit, another target, a longer or shorter suffix all fail.
  const struct {
    const wchar_t* name;
    bool staged;
  } cases[] = {
      {L"VANTIRO.exe.~vt00ab12cd34ef5678.partial", true},
      {L"VANTIRO.exe.~vtA.partial", true},
      {L"VANTIRO.exe", false},
      {L"VANTIRO.exe.~vt.partial", false},
      {L"VANTIRO.exe.~vtxyz.partial", false},
      {L"VANTIRO.exe.~vt12.partial.exe", false},
      {L"VANTIRO.exe.~vt12.parti", false},
      {L"Uninstall_VANTIRO.exe.~vt12.partial", false},
      {L"VANTIRO.exe.old.~vt12.partial", false},
      {L"vantiro.exe.~vt12.partial", false},
  };
  for (const auto& c : cases) {
    // The name is narrowed only so that a failing case shows which name it was.
    EXPECT_EQ(is_staged_name(c.name, L"VANTIRO.exe"), c.staged) << narrow(c.name);
  }
}

TEST(WriteEntryFile, ReplacesTheTargetOnlyWithAWholeCheckedFile) {
  // Several segments long, so a fault shows up after much has been written;
  // random, so that deflate keeps it in stored blocks, with the bytes of a
  // flush marker in the middle of a segment: the segmented decode writes
  // the first segment, finds that boundary false, and starts the file over.
  Bytes original(2 * SEGMENT_SIZE + (256u << 10) + 5);
  // A fixed seed, so the data, its compressed form and the position of each segment boundary are
  // the same in every run.
  std::mt19937 gen(3);
  for (auto& byte : original) byte = static_cast<std::uint8_t>(gen());
  const std::uint8_t marker[] = {0x00, 0x00, 0xFF, 0xFF};
  std::copy(std::begin(marker), std::end(marker), original.begin() + SEGMENT_SIZE + 1000);
  // The CRC-32 of the original bytes; the failing cases flip its lowest bit (crc ^ 1), which any
  // single-bit change makes wrong.
  const std::uint32_t crc = crc32_of(original);
  // Dropping the last six bytes leaves a stream that ends before it is complete, so the decoder
  // must report the cut rather than accept a shorter file.
  Bytes cut = test::zlib_compress(original);
  cut.resize(cut.size() - 6);
  const Bytes segmented = test::zlib_flushed(original, SEGMENT_SIZE);
  // 2^40 is 1,099,511,627,776 bytes, far beyond the data, so a writer that trusts the claimed size
  // (to reserve or to stop) must refuse it.
  const std::uint64_t huge = std::uint64_t{1} << 40;
  struct Case {
    const char* label;
    std::uint8_t compression;
    std::uint64_t original_size;
    Bytes stored;
    std::uint32_t crc;
    bool good;
  };
  // Only three cases are good: stored, compressed and the segmented stream whose flush-marker
  // bytes in the data are not a real boundary; every other case must fail without touching the
  // target.
  const Case cases[] = {
      {"stored", 0, original.size(), original, crc, true},
      {"compressed", 1, original.size(), test::zlib_compress(original), crc, true},
      {"stored, wrong CRC-32", 0, original.size(), original, crc ^ 1, false},
      {"compressed, wrong CRC-32", 1, original.size(), test::zlib_compress(original), crc ^ 1, false},
      {"compressed, longer than it claims", 1, original.size() - 10, test::zlib_compress(original), crc,
       false},
      {"compressed, cut short", 1, original.size(), cut, crc, false},
      {"unknown compression", 5, original.size(), original, crc, false},
      {"segmented, a boundary that is none", 1, original.size(), segmented, crc, true},
      {"segmented, wrong CRC-32", 1, original.size(), segmented, crc ^ 1, false},
      {"segmented, claims 2^40 bytes", 1, huge, segmented, crc, false},
      {"stored, claims 2^40 bytes", 0, huge, original, crc, false},
  };
  for (const Case& c : cases) {
    // Each case runs over an existing target and into an empty folder: the first shows the old
    // file survives a failure, the second that a failure leaves no file at all.
    for (const bool had_old : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (had_old ? ", replacing a file" : ", new file"));
      TempDir temp("stage");
      const fs::path target = temp / "VANTIRO.exe";
      if (had_old) write_bytes(target, "the old renderer");
      const Bytes container =
          test::ContainerBuilder().add_raw("VANTIRO.exe", c.compression, c.original_size, c.stored, c.crc).finish();
      // The container holds one entry, so front() is the one under test.
      const PayloadEntry entry = table_of(container).front();

      // On success the result carries the number of bytes written, which must equal the original
      // size, not the stored size.
      auto written = write_entry_with_retry(entry, target);
      if (c.good) {
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, original.size());
        EXPECT_TRUE(read_bytes(target) == text_of(original));
      } else {
        ASSERT_FALSE(written);
        // The writer reports the reader's own error unchanged, so its text must equal what
        // extract_entry gives for the same entry.
        EXPECT_EQ(written.error(), extract_entry(entry).error()) << "the reader's own text";
        if (had_old) {
          EXPECT_EQ(read_bytes(target), "the old renderer");
        }
      }
      // After a good write only the target remains; after a failure only the old target if there
      // was one, otherwise nothing.
      const std::vector<std::wstring> expected =
          c.good || had_old ? std::vector<std::wstring>{L"VANTIRO.exe"} : std::vector<std::wstring>{};
      EXPECT_EQ(names_in(temp.path()), expected) << "no temporary file is left";
    }
  }
}

TEST(WriteEntryFile, WriteFailuresAreWordedByTheCallerAndLeaveNoTemporaryFile) {
  const Bytes container = test::ContainerBuilder().add("e", test::to_bytes("new bytes"), true).finish();
  const PayloadEntry entry = table_of(container).front();
  // The caller's wording is put in front of the raw error; the tests check that prefix and that
  // nothing else is added.
  const auto describe = [](const std::string& error) { return "Could not: " + error; };
  TempDir temp("stage");

  // The temporary file cannot be made.
  auto no_folder = write_entry_file(entry, temp / "missing" / "VulkanRT.exe", 1, describe);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "Could not: " + os_error_text(ERROR_PATH_NOT_FOUND));

  // The finished file cannot be moved over the target: a folder of that
  // name is not replaced.
  fs::create_directories(temp / "VulkanRT.exe" / "inside");
  auto blocked = write_entry_file(entry, temp / "VulkanRT.exe", 1, describe);
  ASSERT_FALSE(blocked);
  // Only the caller's prefix and the closing parenthesis are checked, so the test does not depend
  // on the system's full wording.
  EXPECT_TRUE(blocked.error().starts_with("Could not: ")) << blocked.error();
  EXPECT_TRUE(blocked.error().ends_with(")")) << blocked.error();
  // The folder and its content survive the refused move.
  EXPECT_TRUE(fs::is_directory(temp / "VulkanRT.exe" / "inside"));
  // The staged temporary file is removed after the failed move.
  EXPECT_EQ(names_in(temp.path()), std::vector<std::wstring>{L"VulkanRT.exe"});
}

TEST(WriteEntryFile, RemovesTheTemporaryFilesAKilledRunLeftForTheSameTarget) {
  TempDir temp("stage");
  // Both names match the staged pattern for this target (hex digits between ".~vt" and
  // ".partial"), so both are deleted before the new write.
  const std::vector<std::wstring> leftovers = {L"VANTIRO.exe.~vt0000000000000001.partial",
                                               L"VANTIRO.exe.~vtdeadbeef.partial"};
  // Not this target's temporary files, or not plain files: left alone.
  const std::vector<std::wstring> others = {L"Uninstall_VANTIRO.exe.~vt01.partial",
                                            L"VANTIRO.exe.~vtnothex.partial", L"VANTIRO.exe.partial",
                                            L"notes.txt"};
  // Leftovers and the files to keep are written with different texts, so the check below only
  // depends on which names remain.
  for (const auto& name : leftovers) write_bytes(temp.path() / name, "torn");
  for (const auto& name : others) write_bytes(temp.path() / name, "keep");
  // A folder with a staged-looking name is not a plain file, so the cleanup must leave it.
  fs::create_directory(temp.path() / L"VANTIRO.exe.~vt02.partial");

  const Bytes container = test::ContainerBuilder().add("VANTIRO.exe", test::to_bytes("whole"), true).finish();
  auto written = write_entry_with_retry(table_of(container).front(), temp / "VANTIRO.exe");
  ASSERT_TRUE(written) << written.error();

  // The survivors are the untouched names, the new target and the folder, sorted to match
  // names_in().
  std::vector<std::wstring> expected = others;
  expected.push_back(L"VANTIRO.exe");
  expected.push_back(L"VANTIRO.exe.~vt02.partial");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(temp.path()), expected);
  EXPECT_EQ(read_bytes(temp / "VANTIRO.exe"), "whole");
}

// Three lifetimes: dropped before finish(), dropped after finish() without replace_target(), and
// replaced. Only the last may change the target, and none may leave its temporary file.
TEST(StagedFile, RemovesItsTemporaryFileUnlessItReplacedTheTarget) {
  TempDir temp("stage");
  const fs::path target = temp / "VANTIRO.exe";
  write_bytes(target, "old");
  {
    // The second argument is a size to reserve; 5 bytes is less than the 14 written, so the write
    // must not be limited by it.
    auto open = StagedFile::create(target, 5);
    ASSERT_TRUE(open) << open.error();
    ASSERT_TRUE(open->write(view_of("never finished")));
    // Two names while the staged file is open: the old target and the temporary file beside it.
    EXPECT_EQ(names_in(temp.path()).size(), 2u);
  }
  EXPECT_EQ(names_in(temp.path()), std::vector<std::wstring>{L"VANTIRO.exe"});
  {
    auto finished = StagedFile::create(target);
    ASSERT_TRUE(finished) << finished.error();
    ASSERT_TRUE(finished->write(view_of("finished, never moved")));
    ASSERT_TRUE(finished->finish());
  }
  EXPECT_EQ(names_in(temp.path()), std::vector<std::wstring>{L"VANTIRO.exe"});
  // A finished but unmoved file is still only temporary; the target keeps its old bytes.
  EXPECT_EQ(read_bytes(target), "old");
  {
    // The size asked for is reserved only; the file holds what was written.
    auto replaced = StagedFile::create(target, 1u << 20);
    ASSERT_TRUE(replaced) << replaced.error();
    ASSERT_TRUE(replaced->write(view_of("new")));
    ASSERT_TRUE(replaced->finish());
    ASSERT_TRUE(replaced->replace_target());
  }
  EXPECT_EQ(names_in(temp.path()), std::vector<std::wstring>{L"VANTIRO.exe"});
  EXPECT_EQ(read_bytes(target), "new");
}

// Between its checks and its move nobody else can swap, rename, delete or
// write the file: it stays open, without sharing, until it is renamed over
// the target through the handle that wrote it.
TEST(StagedFile, HoldsTheFinishedFileUntilItIsMovedThroughItsOwnHandle) {
  TempDir temp("stage");
  const fs::path target = temp / "VANTIRO.exe";
  write_bytes(target, "old");
  auto staged = StagedFile::create(target);
  ASSERT_TRUE(staged) << staged.error();
  ASSERT_TRUE(staged->write(view_of("checked bytes")));
  ASSERT_TRUE(staged->finish());

  const fs::path temporary = staged->temporary_path();
  // Asking for write and delete access with every sharing flag still fails, because the staged
  // file keeps its own handle open without sharing.
  const unique_hfile other(CreateFileW(temporary.c_str(), DELETE | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(other.valid()) << "another handle could write, rename or delete the finished file";
  // A rename by path is refused for the same reason, so the checked bytes cannot be swapped before
  // the move.
  EXPECT_FALSE(MoveFileExW(temporary.c_str(), (temp / "elsewhere").c_str(), 0));

  // The move goes through the handle that wrote the file, so the bytes checked are the bytes
  // placed.
  ASSERT_TRUE(staged->replace_target());
  EXPECT_EQ(read_bytes(target), "checked bytes");
  EXPECT_EQ(names_in(temp.path()), std::vector<std::wstring>{L"VANTIRO.exe"});
}

// A decode that starts over (its fast path declined half-way) leaves
// nothing of its first attempt in the file.
TEST(StagedFile, RewindStartsTheFileOver) {
  TempDir temp("stage");
  const fs::path target = temp / "VANTIRO.exe";
  auto staged = StagedFile::create(target);
  ASSERT_TRUE(staged) << staged.error();
  // The first write is far longer than the second; if rewind() only moved the file position,
  // 300000 − 6 = 299994 bytes of 'a' would remain after "second".
  const std::string first(300000, 'a');
  ASSERT_TRUE(staged->write(view_of(first)));
  ASSERT_TRUE(staged->rewind());
  ASSERT_TRUE(staged->write(view_of("second")));
  ASSERT_TRUE(staged->finish());
  ASSERT_TRUE(staged->replace_target());
  EXPECT_EQ(read_bytes(target), "second");
}

TEST(StagedFile, TemporaryNamesAreRandomAndRecognised) {
  TempDir temp("stage");
  const fs::path target = temp / "VANTIRO.exe";
  std::vector<std::wstring> digits;
  // The staged files are kept alive so that every temporary file exists while the next name is
  // chosen; the names must differ among live files, not just over time.
  std::vector<StagedFile> files;
  for (int i = 0; i < 8; ++i) {
    auto staged = StagedFile::create(target);
    ASSERT_TRUE(staged) << staged.error();
    const std::wstring name = staged->temporary_path().filename().wstring();
    EXPECT_TRUE(is_staged_name(name, L"VANTIRO.exe")) << narrow(name);
    // The 16 characters after the target name and ".~vt" are the hex digits of each name.
    digits.push_back(name.substr(std::wstring(L"VANTIRO.exe.~vt").size(), 16));
    files.push_back(std::move(*staged));
  }
  std::sort(digits.begin(), digits.end());
  // After sorting, std::unique returns end() only when no two neighbours are equal, that is when
  // all eight digit strings differ.
  EXPECT_EQ(std::unique(digits.begin(), digits.end()), digits.end());
  // Calls in one process a moment apart share nothing a counter or a clock
  // would give them: more than a few of their 64 bits differ.
  const auto bits_apart = [](const std::wstring& a, const std::wstring& b) {
    int apart = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Each lower-case hex digit is mapped to 0 to 15; for example 'a' (10) against '3' (3) gives
      // 1010 ^ 0011 = 1001, two differing bits.
      const auto value = [](wchar_t c) { return c <= L'9' ? c - L'0' : c - L'a' + 10; };
      apart += __builtin_popcount(static_cast<unsigned>(value(a[i]) ^ value(b[i])));
    }
    return apart;
  };
  // Neighbours in sorted order are compared, not neighbours in creation order; each pair must
  // differ in more than 8 of the 64 bits.
  for (std::size_t i = 1; i < digits.size(); ++i) EXPECT_GT(bits_apart(digits[i - 1], digits[i]), 8);
}

// ---------------------------------------------------------------------------
// write_app_data_files

struct DataFolderCase {
  const char* label;
  bool local_set;
  bool roaming_set;
  // The base folder the data folder is expected under, or nullptr when the write must fail.
  const char* expected_base;  // "local", "roaming" or nullptr for the error
};

// Elevated, the data folder is the one under the Local AppData folder
// the system names: LOCALAPPDATA and APPDATA, the user's to set, choose
// nothing. Its removal then takes the folder only while it is empty.
TEST(AppDataFiles, ElevatedTheDataFolderIsTheSystemsNotTheEnvironments) {
  TempDir temp("app");
  // Both variables point into the temporary folder, so any use of them would create a folder there
  // and show up below.
  ScopedEnv local_env("LOCALAPPDATA", display(temp / "env_local"));
  ScopedEnv roaming_env("APPDATA", display(temp / "env_roaming"));
  // An elevated run refuses links and names its folders explicitly; the roaming folder is named
  // but the local one is used.
  UserPlaces elevated{LinkRule::refuse, {}};
  elevated.folders.local_app_data = temp / "named\\Local";
  elevated.folders.roaming_app_data = temp / "named\\Roaming";
  const fs::path exe = temp / "install" / L"VANTIRO.exe";
  const fs::path data = temp / "named\\Local\\VANTIRO";

  const Status written = write_app_data_files(exe, L"E:\\x", elevated);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_bytes(data / L"vantiro_path.txt"), display(exe));
  // Neither environment folder is created, so neither variable was used.
  EXPECT_FALSE(present(temp / "env_local"));
  EXPECT_FALSE(present(temp / "env_roaming"));

  // A file of the user's own in the data folder: removal takes only the two data files and keeps
  // the folder with it.
  write_bytes(data / L"notes.txt", "mine");
  RemovalTally removed = remove_app_data_files(elevated);
  // The tally is 2 here and again below, when the folder goes too, so it counts the two data files
  // and not the folder.
  EXPECT_EQ(removed.removed, 2u);
  EXPECT_TRUE(removed.refused.empty());
  EXPECT_EQ(read_bytes(data / L"notes.txt"), "mine");
  fs::remove(data / L"notes.txt");
  ASSERT_TRUE(write_app_data_files(exe, L"E:\\x", elevated));
  removed = remove_app_data_files(elevated);
  EXPECT_EQ(removed.removed, 2u);
  EXPECT_FALSE(present(data));
  // Only the data folder itself is removed; the named Local folder above it stays.
  EXPECT_TRUE(is_real_folder(temp / "named\\Local"));
}

TEST(WriteAppDataFiles, ChoosesTheDataFolderFromTheEnvironment) {
  const DataFolderCase cases[] = {
      {"both set", true, true, "local"},
      {"only APPDATA", false, true, "roaming"},
      {"neither", false, false, nullptr},
  };
  for (const DataFolderCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir temp("app");
    fs::create_directory(temp / "install");
    const std::optional<std::string> local =
        c.local_set ? std::optional(display(temp / "local")) : std::nullopt;
    const std::optional<std::string> roaming =
        c.roaming_set ? std::optional(display(temp / "roaming")) : std::nullopt;
    // A nullopt value removes the variable for the test's duration; each ScopedEnv restores the
    // earlier value when it goes.
    ScopedEnv local_env("LOCALAPPDATA", local);
    ScopedEnv roaming_env("APPDATA", roaming);
    // Non-ASCII on purpose: the files hold UTF-8.
    const fs::path exe = temp / "install" / L"VANTIRO.exe";
    // Non-ASCII bytes in the export path check that the notes are written as UTF-8 and read back
    // byte for byte.
    const fs::path export_dir = path_from_utf8("D:\\Renders \xC3\x9C\xE2\x82\xAC");

    const Status written = write_app_data_files(exe, export_dir, kAsUser);
    if (c.expected_base == nullptr) {
      ASSERT_FALSE(written);
      // The error names LOCALAPPDATA even when APPDATA is missing as well.
      EXPECT_EQ(written.error(), "LOCALAPPDATA environment variable not set");
      // A failed data folder stops the write before the note beside the exe is written.
      EXPECT_FALSE(present(temp / "install" / L"export_dir.txt"));
      continue;
    }
    ASSERT_TRUE(written) << written.error();
    const fs::path data = temp / c.expected_base / L"VANTIRO";
    EXPECT_EQ(read_bytes(data / L"vantiro_path.txt"), display(exe));
    EXPECT_EQ(read_bytes(data / L"export_dir.txt"), "D:\\Renders \xC3\x9C\xE2\x82\xAC");
    // The install folder exists here (created above), so the note beside the exe is written with
    // the same UTF-8 text.
    EXPECT_EQ(read_bytes(temp / "install" / L"export_dir.txt"), "D:\\Renders \xC3\x9C\xE2\x82\xAC");
    const char* other = std::string(c.expected_base) == "local" ? "roaming" : "local";
    // The folder not chosen is never created.
    EXPECT_FALSE(present(temp / other));
  }
}

TEST(WriteAppDataFiles, ReplacesEarlierFilesWhole) {
  TempDir temp("app");
  ScopedEnv local_env("LOCALAPPDATA", display(temp.path()));
  fs::create_directories(temp / "a_long_install_folder_name");
  ASSERT_TRUE(write_app_data_files(temp / "a_long_install_folder_name" / L"VANTIRO.exe",
                                   L"E:\\a\\long\\export\\folder\\name", kAsUser));
  // The second content is shorter than the first; exact equality below shows the earlier files
  // were replaced whole, with no tail of the longer text left.
  ASSERT_TRUE(write_app_data_files(L"C:\\V\\VANTIRO.exe", L"E:\\x", kAsUser));
  EXPECT_EQ(read_bytes(temp / "VANTIRO" / L"vantiro_path.txt"), "C:\\V\\VANTIRO.exe");
  EXPECT_EQ(read_bytes(temp / "VANTIRO" / L"export_dir.txt"), "E:\\x");
}

TEST(WriteAppDataFiles, DataFolderFailureIsTheBareOsTextAndTheExeNoteIsOptional) {
  TempDir temp("app");
  ScopedEnv local_env("LOCALAPPDATA", display(temp.path()));

  // No folder next to the exe: that note is skipped, the data files are not.
  const fs::path exe = temp / "not_there" / L"VANTIRO.exe";
  const Status written = write_app_data_files(exe, L"E:\\x", kAsUser);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_bytes(temp / "VANTIRO" / L"vantiro_path.txt"), display(exe));
  // The skipped note does not create the exe's folder.
  EXPECT_FALSE(present(temp / "not_there"));

  fs::remove_all(temp / "VANTIRO");
  // A plain file where the data folder should be makes the folder creation fail.
  write_bytes(temp / "VANTIRO", "a file in the way");
  const Status blocked = write_app_data_files(exe, L"E:\\x", kAsUser);
  ASSERT_FALSE(blocked);
  // The expected text is create_folders' own error for the same path, showing the data folder
  // failure carries no added prefix.
  const Status expected = create_folders(temp / "VANTIRO");
  ASSERT_FALSE(expected);
  EXPECT_EQ(blocked.error(), expected.error());
}

// ---------------------------------------------------------------------------
// Application files steps

// The two halves of the application files steps as the install runs them,
// with nothing in between.
Result<AppFilesResult> stage_and_write(const AppFilesOptions& options, const PayloadTable& payload,
                                       ProgressSink& sink) {
  // The staging's error text is passed on unchanged, so a staging failure reads the same here as
  // from stage_application_files itself.
  auto staged = stage_application_files(options, payload, sink);
  if (!staged) return fail(staged.error());
  return write_application_files(options, *staged, sink);
}

struct Install {
  // Members are initialised in declaration order, so temp exists before the paths and environment
  // values that are built from it.
  TempDir temp{"app"};
  fs::path install_dir = temp / "Programs" / L"VANTIRO";
  fs::path export_dir = temp / "Renders" / L"VANTIRO Exports";
  // Both data folder variables point into the temporary folder, so a test's data files never reach
  // the real profile; the ScopedEnv members restore them when the Install goes.
  ScopedEnv local{"LOCALAPPDATA", display(temp / "local")};
  ScopedEnv roaming{"APPDATA", display(temp / "roaming")};
  RecordingSink sink;

  // System registration is on by default; false skips the data folder files.
  AppFilesOptions options(bool register_system = true) const {
    return AppFilesOptions{install_dir, export_dir, register_system};
  }
};

const std::string kExe(3 * 1048576 / 2, 'v');  // 1.50 MB
const std::string kRbz = "PK plugin archive bytes";
const std::string kUninstaller = "uninstaller image";

// The renderer, the plugin archive and the uninstaller, each stored with a correct CRC-32.
Bytes full_payload() {
  return make_container({{"VANTIRO.exe", kExe}, {"VANTIRO_RivaRare.rbz", kRbz},
                         {"Uninstall_VANTIRO.exe", kUninstaller}});
}

TEST(WriteApplicationFiles, WritesEveryFileAndReportsEachStep) {
  Install t;
  const Bytes container = full_payload();
  auto result = stage_and_write(t.options(), table_of(container), t.sink);
  ASSERT_TRUE(result) << result.error();

  const std::string install = display(t.install_dir);
  const std::string exports = display(t.export_dir);
  // A full run reports five lines at 42, 46, 58, 64 and 70 percent, in that order.
  EXPECT_EQ(t.sink.lines, (Lines{{42, "Creating installation folder: " + install},
                                 {46, "Extracting & verifying VANTIRO.exe..."},
                                 {58, "[OK] Installed VANTIRO.exe (1.50 MB, CRC32 verified)"},
                                 {64, "Configuring export folder: " + exports},
                                 {70, "[OK] Export folder & VANTIRO app path registered"}}));
  EXPECT_EQ(result->exe_path, t.install_dir / L"VANTIRO.exe");
  EXPECT_EQ(result->exe_size, kExe.size());
  // The plugin archive's bytes are also handed back in the result, apart from the copy written to
  // disk.
  EXPECT_EQ(std::string(result->plugin_archive.begin(), result->plugin_archive.end()), kRbz);

  EXPECT_EQ(read_bytes(t.install_dir / L"VANTIRO.exe"), kExe);
  EXPECT_EQ(read_bytes(t.install_dir / L"VANTIRO_RivaRare.rbz"), kRbz);
  EXPECT_EQ(read_bytes(t.install_dir / L"export_dir.txt"), exports);
  EXPECT_TRUE(fs::is_directory(t.export_dir));
  EXPECT_EQ(read_bytes(t.temp / "local" / L"VANTIRO" / L"vantiro_path.txt"),
            display(t.install_dir / L"VANTIRO.exe"));
  EXPECT_EQ(read_bytes(t.temp / "local" / L"VANTIRO" / L"export_dir.txt"), exports);
  EXPECT_EQ(result->uninstaller_path, t.install_dir / L"Uninstall_VANTIRO.exe");
  EXPECT_EQ(read_bytes(result->uninstaller_path), kUninstaller);
  // No name containing ".~vt" may remain in the install folder or the data folder after a
  // successful run.
  for (const fs::path& folder : {t.install_dir, t.temp / "local" / L"VANTIRO"}) {
    EXPECT_EQ(std::count_if(fs::directory_iterator(folder), fs::directory_iterator(),
                            [](const auto& item) {
                              return item.path().filename().wstring().find(L".~vt") != std::wstring::npos;
                            }),
              0)
        << "a temporary file is left in " << display(folder);
  }
}

TEST(WriteApplicationFiles, WithoutSystemRegistrationWritesOnlyTheInstallFolderNote) {
  Install t;
  const Bytes container = full_payload();
  auto result = stage_and_write(t.options(false), table_of(container), t.sink);
  ASSERT_TRUE(result) << result.error();
  // Without system registration neither data folder is created, not even the one the environment
  // names.
  EXPECT_FALSE(present(t.temp / "local"));
  EXPECT_FALSE(present(t.temp / "roaming"));
  EXPECT_EQ(read_bytes(t.install_dir / L"export_dir.txt"), display(t.export_dir));
  ASSERT_FALSE(t.sink.lines.empty());
  // The last line is the same text and percent as with registration.
  EXPECT_EQ(t.sink.lines.back(), (std::pair<int, std::string>{70, "[OK] Export folder & VANTIRO app path registered"}));
}

TEST(WriteApplicationFiles, IgnoresFailuresOfTheArchiveCopyAndTheFolderNote) {
  Install t;
  // Folders where the plugin archive and the folder note go make both writes fail.
  fs::create_directories(t.install_dir / L"VANTIRO_RivaRare.rbz");
  fs::create_directories(t.install_dir / L"export_dir.txt");
  const Bytes container = full_payload();
  auto result = stage_and_write(t.options(false), table_of(container), t.sink);
  ASSERT_TRUE(result) << result.error();
  // The run still succeeds with the same five lines as a full run, so those two failures are not
  // reported.
  EXPECT_EQ(t.sink.lines.size(), 5u);
  // The archive's bytes are still handed back, since they come from the payload and not from the
  // file on disk.
  EXPECT_EQ(std::string(result->plugin_archive.begin(), result->plugin_archive.end()), kRbz);
}

struct PayloadFault {
  const char* label;
  std::vector<FixtureEntry> entries;
  const char* failing_entry;  // whose extraction text is expected, or nullptr
  std::string expected;       // when failing_entry is nullptr
  // The percent of the single line the staging reports before it stops.
  int last_percent;
};

TEST(WriteApplicationFiles, EndsOnPayloadFaultsWithTheReaderText) {
  // A name in another letter case counts as missing. Damaged entries get the reader's CRC text; a
  // damaged uninstaller is found later, at 90 percent, the others at 46.
  const PayloadFault faults[] = {
      {"no renderer", {{"VANTIRO_RivaRare.rbz", kRbz}}, nullptr,
       "Installer package is missing 'VANTIRO.exe'", 46},
      {"renderer in other letter case", {{"vantiro.exe", kExe}, {"VANTIRO_RivaRare.rbz", kRbz}},
       nullptr, "Installer package is missing 'VANTIRO.exe'", 46},
      {"no plugin archive", {{"VANTIRO.exe", kExe}}, nullptr,
       "Installer package is missing 'VANTIRO_RivaRare.rbz'", 46},
      {"renderer damaged", {{"VANTIRO.exe", kExe, true}, {"VANTIRO_RivaRare.rbz", kRbz}},
       "VANTIRO.exe", "", 46},
      {"plugin archive damaged", {{"VANTIRO.exe", kExe}, {"VANTIRO_RivaRare.rbz", kRbz, true}},
       "VANTIRO_RivaRare.rbz", "", 46},
      {"uninstaller damaged",
       {{"VANTIRO.exe", kExe}, {"VANTIRO_RivaRare.rbz", kRbz}, {"Uninstall_VANTIRO.exe", kUninstaller, true}},
       "Uninstall_VANTIRO.exe", "", 90},
  };
  for (const PayloadFault& f : faults) {
    SCOPED_TRACE(f.label);
    Install t;
    const Bytes container = make_container(f.entries);
    const PayloadTable table = table_of(container);
    // make_container writes every entry, so the table must list them all, the damaged ones
    // included.
    ASSERT_EQ(table.size(), f.entries.size());
    std::string expected = f.expected;
    if (f.failing_entry != nullptr) {
      // The expected text comes from the reader itself for the damaged entry, so the staging must
      // pass it through unchanged.
      expected = extract_entry(**find_entry(table, f.failing_entry)).error();
      // Checks that the flipped CRC bit produced the integrity failure this case is about, not
      // some other error.
      ASSERT_TRUE(expected.starts_with("CRC32 integrity check failed")) << expected;
    }
    // Found while staging, before anything is moved: one line, the
    // failing step's, and no file of the payload is left.
    auto result = stage_application_files(t.options(), table, t.sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), expected);
    ASSERT_EQ(t.sink.lines.size(), 1u);
    EXPECT_EQ(t.sink.lines.back().first, f.last_percent);
    EXPECT_TRUE(names_in(t.install_dir).empty());
  }
}

TEST(WriteApplicationFiles, EndsWhenAFolderCannotBeCreated) {
  const Bytes container = full_payload();
  {
    Install t;
    fs::create_directories(t.install_dir.parent_path());
    // A plain file where the installation folder goes; the expected text is built from
    // create_folders' own error for that path.
    write_bytes(t.install_dir, "a file where the installation folder goes");
    auto result = stage_and_write(t.options(), table_of(container), t.sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Cannot create installation folder '" + display(t.install_dir) +
                                  "': " + create_folders(t.install_dir).error());
    // The failure ends the run after its first line.
    EXPECT_EQ(t.sink.lines.size(), 1u);
  }
  {
    Install t;
    fs::create_directories(t.export_dir.parent_path());
    write_bytes(t.export_dir, "a file where the export folder goes");
    auto result = stage_and_write(t.options(), table_of(container), t.sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Cannot create export folder '" + display(t.export_dir) + "': " +
                                  create_folders(t.export_dir).error());
    // With the export folder blocked, the only line recorded is the export folder's at 64 percent.
    EXPECT_EQ(t.sink.lines, (Lines{{64, "Configuring export folder: " + display(t.export_dir)}}));
    // The install folder must be empty: no entry is decoded before both folders exist.
    EXPECT_TRUE(names_in(t.install_dir).empty()) << "nothing is decoded before both folders exist";
  }
}

// The data files can fail while nothing is placed yet: the staging ends
// with their text and the export folder step's line, and no file of the
// payload is left in the installation folder.
TEST(WriteApplicationFiles, DataFilesThatCannotBeWrittenEndTheStaging) {
  struct Case {
    const char* label;
    bool environment_set;
    bool file_in_the_way;
  };
  for (const Case c : {Case{"no LOCALAPPDATA or APPDATA", false, false},
                       Case{"a file where the data folder goes", true, true}}) {
    SCOPED_TRACE(c.label);
    Install t;
    // The environment is cleared only in the first case; in the second the Install's own values
    // stay set.
    std::optional<ScopedEnv> no_local, no_roaming;
    if (!c.environment_set) {
      no_local.emplace("LOCALAPPDATA", std::nullopt);
      no_roaming.emplace("APPDATA", std::nullopt);
    }
    const fs::path data_folder = t.temp / "local" / L"VANTIRO";
    if (c.file_in_the_way) {
      fs::create_directories(data_folder.parent_path());
      write_bytes(data_folder, "a file");
    }
    // The blocked folder gives create_folders' own text for that path; the missing environment
    // gives the fixed LOCALAPPDATA text.
    const std::string expected = c.file_in_the_way ? create_folders(data_folder).error()
                                                    : "LOCALAPPDATA environment variable not set";
    const Bytes container = full_payload();
    auto result = stage_application_files(t.options(), table_of(container), t.sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), expected);
    EXPECT_EQ(t.sink.lines, (Lines{{64, "Configuring export folder: " + display(t.export_dir)}}));
    EXPECT_TRUE(names_in(t.install_dir).empty());
  }
}

TEST(WriteApplicationFiles, EndsWhenTheRunningRendererKeepsItsFile) {
  Install t;
  fs::create_directories(t.install_dir);
  // HeldFile creates an empty renderer file and holds it without sharing, as a running renderer
  // would.
  HeldFile renderer(t.install_dir / L"VANTIRO.exe");
  ASSERT_TRUE(renderer.held());
  const Bytes container = full_payload();
  auto result = stage_and_write(t.options(), table_of(container), t.sink);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), locked_text(t.install_dir / L"VANTIRO.exe"));
  ASSERT_FALSE(t.sink.lines.empty());
  // The failure is reported under the renderer's step, at 46 percent.
  EXPECT_EQ(t.sink.lines.back().first, 46);
  // The uninstaller went first, so the folder can still be uninstalled;
  // the other new files are not left beside the old renderer.
  EXPECT_EQ(names_in(t.install_dir), (std::vector<std::wstring>{L"Uninstall_VANTIRO.exe", L"VANTIRO.exe"}));
  EXPECT_EQ(read_bytes(t.install_dir / L"Uninstall_VANTIRO.exe"), kUninstaller);
  // The data files are not written when the renderer cannot be replaced.
  EXPECT_FALSE(present(t.temp / "local" / L"VANTIRO" / L"vantiro_path.txt"));
}

// ---------------------------------------------------------------------------
// Uninstaller step

Bytes payload_without_uninstaller() {
  return make_container({{"VANTIRO.exe", kExe}, {"VANTIRO_RivaRare.rbz", kRbz}});
}

TEST(WriteUninstaller, PlacesThePayloadUninstallerAndDropsTheOldScript) {
  Install t;
  fs::create_directories(t.install_dir);
  // An old script and a longer old uninstaller: after the run the script is gone and the
  // uninstaller holds exactly the payload's bytes.
  write_bytes(t.install_dir / "Uninstall_VANTIRO.cmd", "@echo old");
  write_bytes(t.install_dir / "Uninstall_VANTIRO.exe", "an older, longer uninstaller image");
  AppFilesOptions options = t.options();
  // The running program is known, but the payload's own uninstaller is placed instead of a copy of
  // it.
  options.running_program = current_exe_path();
  const Bytes container = full_payload();
  auto result = stage_and_write(options, table_of(container), t.sink);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_bytes(result->uninstaller_path), kUninstaller);
  EXPECT_FALSE(present(t.install_dir / "Uninstall_VANTIRO.cmd"));
}

// Without one in the payload the running program is copied; the copy is
// staged with the other files, before anything earlier is touched.
TEST(WriteUninstaller, CopiesTheRunningProgramWhenThePayloadHasNone) {
  Install t;
  const auto running = current_exe_path();
  ASSERT_TRUE(running);
  AppFilesOptions options = t.options();
  options.running_program = running;
  const Bytes container = payload_without_uninstaller();
  const PayloadTable table = table_of(container);
  // The staging copies the running program into a staged file but places nothing yet.
  auto staged = stage_application_files(options, table, t.sink);
  ASSERT_TRUE(staged) << staged.error();
  ASSERT_TRUE(staged->uninstaller);
  // The copy reaches the install folder only when the writing half moves it.
  EXPECT_FALSE(present(t.install_dir / L"Uninstall_VANTIRO.exe"));
  auto result = write_application_files(options, *staged, t.sink);
  ASSERT_TRUE(result) << result.error();
  const std::string copy = read_bytes(result->uninstaller_path);
  EXPECT_GT(copy.size(), 0u);
  // The placed copy is byte for byte the running program's file.
  EXPECT_TRUE(copy == read_bytes(*running)) << "the copy differs from the running program";
}

TEST(WriteUninstaller, PlacesNothingWhenTheProgramIsUnknownOrAlreadyInPlace) {
  const Bytes container = payload_without_uninstaller();
  {
    Install t;
    // No running program is set: the uninstaller path is still reported, but no file is placed
    // there.
    auto unknown = stage_and_write(t.options(), table_of(container), t.sink);
    ASSERT_TRUE(unknown) << unknown.error();
    EXPECT_EQ(unknown->uninstaller_path, t.install_dir / L"Uninstall_VANTIRO.exe");
    EXPECT_FALSE(present(unknown->uninstaller_path));
  }
  {
    // The same path with other separators is the same path.
    Install t;
    fs::create_directories(t.install_dir);
    write_bytes(t.install_dir / "Uninstall_VANTIRO.exe", "running uninstaller");
    std::wstring same = (t.install_dir / "Uninstall_VANTIRO.exe").native();
    // Forward slashes instead of backslashes: the two paths name the same file, so the uninstaller
    // is not copied over itself and its content stays.
    std::replace(same.begin(), same.end(), L'\\', L'/');
    AppFilesOptions options = t.options();
    options.running_program = fs::path(same);
    auto in_place = stage_and_write(options, table_of(container), t.sink);
    ASSERT_TRUE(in_place) << in_place.error();
    EXPECT_EQ(read_bytes(t.install_dir / "Uninstall_VANTIRO.exe"), "running uninstaller");
  }
}

TEST(WriteUninstaller, ReportsEachWayOfFailing) {
  {
    // A copy that cannot be made ends the staging: nothing is placed.
    Install t;
    AppFilesOptions options = t.options();
    // A running program that does not exist: the copy fails with the file-not-found text and ends
    // the staging.
    options.running_program = t.temp / "gone.exe";
    const Bytes container = payload_without_uninstaller();
    auto not_copied = stage_application_files(options, table_of(container), t.sink);
    ASSERT_FALSE(not_copied);
    EXPECT_EQ(not_copied.error(), "Failed to copy Uninstaller '" +
                                      display(t.install_dir / L"Uninstall_VANTIRO.exe") + "': " +
                                      os_error_text(ERROR_FILE_NOT_FOUND));
    // Only the uninstaller step's line is recorded, and the install folder stays empty.
    EXPECT_EQ(t.sink.lines, (Lines{{90, "Creating GUI Uninstaller & system registration..."}}));
    EXPECT_TRUE(names_in(t.install_dir).empty());
  }
  {
    // A running uninstaller keeps its file: the first move fails, with
    // the uninstaller's line, and nothing else is moved.
    Install t;
    fs::create_directories(t.install_dir);
    const fs::path target = t.install_dir / L"Uninstall_VANTIRO.exe";
    // The held uninstaller is an empty file opened without sharing, so moving the new uninstaller
    // over it fails with the access-denied text.
    HeldFile running_uninstaller(target);
    ASSERT_TRUE(running_uninstaller.held());
    const Bytes container = full_payload();
    auto not_written = stage_and_write(t.options(), table_of(container), t.sink);
    ASSERT_FALSE(not_written);
    EXPECT_EQ(not_written.error(), locked_text(target));
    // The run reports the folder line and the uninstaller line, then stops.
    EXPECT_EQ(t.sink.lines, (Lines{{42, "Creating installation folder: " + display(t.install_dir)},
                                   {90, "Creating GUI Uninstaller & system registration..."}}));
    // Only the held uninstaller file remains: no other file was moved and no staged file is left.
    EXPECT_EQ(names_in(t.install_dir), std::vector<std::wstring>{L"Uninstall_VANTIRO.exe"});
  }
}

}  // namespace
}  // namespace vantiro
