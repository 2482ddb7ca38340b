// The program as a process: exact output bytes, streams and exit codes.
#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/text.h"
#include "payload/container.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::run_process;
using test::setup_exe;

// The exact bytes every help form must print on standard output: a title line, "Usage:" and four
// usage lines, six in all. The last usage line is split over two literals only for source width
// and prints as one line.
const char* const kUsage =
    "VANTIRO Setup Installer\n"
    "Usage:\n"
    "  VANTIRO_Setup.exe                    Launch interactive GUI installer\n"
    "  VANTIRO_Setup.exe --uninstall        Launch native GUI uninstaller\n"
    "  VANTIRO_Setup.exe --verify-payload   Verify embedded files CRC32\n"
    "  VANTIRO_Setup.exe --silent [--install-dir DIR] [--export-dir DIR] [--sketchup 2021,2024,2026] "
    "[--sketchup-root DIR] [--skip-redist] [--no-shortcuts] [--no-registry]\n";

TEST(Help, PrintsTheSixUsageLinesAndExitsZero) {
  // Only the first argument counts: "--help" or "-h" in first place prints the usage and ignores
  // whatever follows, even an unknown option or "--silent", and writes nothing to standard error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "--bogus", "x"}, {"-h", "--silent"}}) {
    const auto result = run_process(setup_exe(), args);
    EXPECT_EQ(result.exit_code, 0) << args[0];
    EXPECT_EQ(result.out, kUsage) << args[0];
    EXPECT_EQ(result.err, "") << args[0];
  }
}

// at - line_start is the zero-based column, so 39 is the fortieth column. On the first usage line,
// two spaces plus the 17-character program name take 19 columns, which leaves 20 spaces of
// padding.
TEST(Help, DescriptionsStartInColumnForty) {
  const std::string usage = kUsage;
  for (const char* description : {"Launch interactive", "Launch native", "Verify embedded"}) {
    const std::size_t at = usage.find(description);
    // Finds the line feed before the description, and adding one gives the line's first byte. If
    // no line feed came before it, npos + 1 would wrap to 0, which is still the line start.
    const std::size_t line_start = usage.rfind('\n', at) + 1;
    EXPECT_EQ(at - line_start, 39u) << description;
  }
}

// Only the first argument chooses a mode, compared byte for byte: near
// misses and options in first position are unknown arguments.
TEST(Dispatch, RejectsAnythingButAModeInFirstPlace) {
  // Each first argument fails to match a mode exactly. The cases cover a different case, a suffix,
  // a single dash, an attached "=1", a shortened mode name, an option that is valid only after
  // --silent, a mode in second place, an empty string and non-ASCII text.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},        {"--Silent"},         {"--silentx"},         {"-silent"},
      {"--help=1"},       {"-help"},            {"--verify"},          {"--pack"},
      {"--install-dir", "--silent"}, {"bogus", "--help"}, {""},       {"--gui-elevatedx"},
      {"Ünicode✓"},
  };
  for (const auto& args : cases) {
    const auto result = run_process(setup_exe(), args);
    EXPECT_EQ(result.exit_code, 1) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    // The error echoes the first argument unchanged, so the non-ASCII case checks that it is
    // written back byte for byte.
    EXPECT_EQ(result.err, "Unknown argument: " + args[0] + "\n") << args[0];
  }
}

// Builds one expected report line independently of the program. The name is left-aligned to 24
// columns, both sizes are right-aligned to 10, and the CRC is eight lower-case hex digits. For
// example, "VulkanRT.exe" (12 characters) gets 12 trailing spaces, and a size of 1027 gets six
// leading spaces.
std::string report_line(const std::string& name, std::uint64_t orig, std::uint64_t stored,
                        std::uint32_t crc) {
  auto pad = [](std::string s, std::size_t w, bool left) {
    // Inserting at the end pads on the right, and inserting at 0 pads on the left. A string
    // already as wide as w or wider is kept whole, not cut.
    if (s.size() < w) s.insert(left ? s.size() : 0, w - s.size(), ' ');
    return s;
  };
  return "  - " + pad(name, 24, true) + " orig=" + pad(std::to_string(orig), 10, false) +
         " B  stored=" + pad(std::to_string(stored), 10, false) + " B  crc32=" + hex8_lower(crc) +
         " [OK]";
}

TEST(VerifyPayload, ReportsTheBuildsOwnPayload) {
  // The default build carries the samples and the setup program linked
  // without payload as the uninstaller.
  struct Expected {
    const char* name;
    fs::path file;
  };
  const Expected files[] = {
      {"VANTIRO.exe", test::samples_dir() / L"VANTIRO.exe"},
      {"VANTIRO_RivaRare.rbz", test::samples_dir() / L"VANTIRO_RivaRare.rbz"},
      {"VulkanRT.exe", test::samples_dir() / L"VulkanRT.exe"},
      {"Uninstall_VANTIRO.exe", test::setup_exe_nopayload()},
  };
  auto table = open_payload();
  ASSERT_TRUE(table) << table.error();
  // Entries are compared with files[] by index, so the table must hold exactly these four, in this
  // order.
  ASSERT_EQ(table->size(), 4u);
  std::string expected = "Embedded payload verified (4 entries):";
  for (std::size_t i = 0; i < 4; ++i) {
    const Expected& e = files[i];
    auto bytes = read_file(e.file);
    ASSERT_TRUE(bytes) << bytes.error();
    const PayloadEntry& entry = (*table)[i];
    EXPECT_EQ(entry.name, e.name);
    // orig and the CRC come from the file on disk, so the report must describe the uncompressed
    // content. stored_size is taken from the table because it depends on whether the entry is
    // compressed.
    expected += "\n" + report_line(e.name, bytes->size(), entry.stored_size, crc32_of(*bytes));
  }
  EXPECT_EQ((*table)[0].compression, 1);  // the renderer compresses
  EXPECT_EQ((*table)[1].compression, 0);
  EXPECT_EQ((*table)[2].compression, 0);
  EXPECT_EQ((*table)[3].compression, 1);

  // The trailing "--ignored" checks that arguments after the mode are ignored.
  const auto result = run_process(setup_exe(), {"--verify-payload", "--ignored"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, expected + "\n");
  EXPECT_EQ(result.err, "");
}

// Each crafted program carries a container broken in one way. The mode must end with 1, print
// nothing on standard output and write exactly the listed line.
TEST(VerifyPayload, ShowsEachFaultOfACraftedContainer) {
  struct Case {
    const char* crafted;
    const char* err;  // the whole line on standard error
  };
  const Case cases[] = {
      {"bad_utf8_name",
       "PAYLOAD VERIFY FAILED: Invalid UTF-8 entry name: invalid utf-8 sequence of 1 bytes from index 7\n"},
      {"unknown_compression", "PAYLOAD VERIFY FAILED: Unknown compression flag 2 for 'VANTIRO.exe'\n"},
      {"corrupt_stream", "PAYLOAD VERIFY FAILED: Failed to decompress 'VANTIRO.exe': corrupt deflate stream\n"},
      {"incomplete_stream",
       "PAYLOAD VERIFY FAILED: Failed to decompress 'VANTIRO.exe': incomplete deflate stream\n"},
      {"size_mismatch",
       "PAYLOAD VERIFY FAILED: Size mismatch for 'VANTIRO.exe': expected 1027 bytes, got 1026\n"},
      {"too_short",
       "PAYLOAD VERIFY FAILED: Payload container is too short: 5 bytes, the header alone needs 12\n"},
      {"bad_magic",
       "PAYLOAD VERIFY FAILED: Payload container has an unknown signature (expected \"VTPK0001\")\n"},
      {"count_past_end",
       "PAYLOAD VERIFY FAILED: Payload container is truncated: entry 1 name length runs past the end of the "
       "container (offset 1072)\n"},
      {"stored_past_end",
       "PAYLOAD VERIFY FAILED: Payload container is truncated: entry 'VANTIRO.exe' stored size 1026 exceeds "
       "the 1021 bytes left in the container\n"},
  };
  for (const Case& c : cases) {
    // The path is build_dir/crafted/VANTIRO_Setup_crafted_<case>.exe, with the UTF-8 case name
    // widened for the file system.
    const fs::path exe = test::build_dir() / L"crafted" / widen(std::string("VANTIRO_Setup_crafted_") + c.crafted + ".exe");
    const auto result = run_process(exe, {"--verify-payload"});
    EXPECT_EQ(result.exit_code, 1) << c.crafted;
    EXPECT_EQ(result.out, "") << c.crafted;
    EXPECT_EQ(result.err, c.err) << c.crafted;
  }
}

TEST(VerifyPayload, CrcFaultShowsBothValuesWithEightDigits) {
  const fs::path exe = test::build_dir() / L"crafted" / L"VANTIRO_Setup_crafted_crc_mismatch.exe";
  const auto result = run_process(exe, {"--verify-payload"});
  EXPECT_EQ(result.exit_code, 1);
  const std::string prefix =
      "PAYLOAD VERIFY FAILED: CRC32 integrity check failed for 'VANTIRO.exe': expected 0x0000beef, got 0x";
  // rfind(prefix, 0) == 0 is a starts-with test. The actual CRC depends on the crafted bytes, so
  // only its width is checked.
  ASSERT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
  EXPECT_EQ(result.err.size(), prefix.size() + 9);  // eight digits and the line feed
}

TEST(VerifyPayload, EmptyContainerReportsZeroEntries) {
  // The report is the header and a line feed; the mode prints a report
  // followed by a line feed.
  const fs::path exe = test::build_dir() / L"crafted" / L"VANTIRO_Setup_crafted_empty.exe";
  const auto result = run_process(exe, {"--verify-payload"});
  EXPECT_EQ(result.exit_code, 0);
  // The two line feeds are the report's own and the one the mode adds.
  EXPECT_EQ(result.out, "Embedded payload verified (0 entries):\n\n");
}

TEST(Console, UnknownArgumentReachesThePipeOfAParentCmd) {
  // Started by cmd.exe with redirected output, the text still arrives.
  const fs::path cmd = L"C:\\windows\\system32\\cmd.exe";
  const auto result =
      run_process(cmd, {"/c", display(setup_exe()), "--verify-payload"});
  EXPECT_EQ(result.exit_code, 0);
  // Only the start of the output is checked; the entry lines follow it.
  EXPECT_EQ(result.out.rfind("Embedded payload verified (4 entries):\n", 0), 0u) << result.out;
}

}  // namespace
}  // namespace vantiro
