// "--pack-payload" as the build runs it: the setup program as a process.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <zlib.h>

#include <random>

#include "common/file_io.h"
#include "common/text.h"
#include "payload/container.h"
#include "payload/segments.h"
#include "support/container_builder.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::run_process;
using test::TempDir;

// The exact text the packer writes to standard error when given fewer than three operands.
const char* const kUsage =
    "Usage: --pack-payload <out.bin> <VANTIRO.exe> <VANTIRO_RivaRare.rbz> [VulkanRT.exe]\n";

// Seed 11 makes the bytes the same on every run; random bytes do not compress, so the packer
// stores such an app.
std::string random_text(std::size_t size) {
  std::mt19937 gen(11);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

test::ProcessResult pack(const std::vector<std::string>& operands) {
  std::vector<std::string> args = {"--pack-payload"};
  args.insert(args.end(), operands.begin(), operands.end());
  // Runs the setup program built without a payload, with "--pack-payload" placed before the
  // operands.
  return run_process(test::setup_exe_nopayload(), args);
}

// storage is an out parameter because the table's entries view into those bytes, so it must
// outlive the returned table; verify_payload also runs so every packed file is fully checked, and
// a failure returns an empty table.
PayloadTable read_back(const fs::path& file, Bytes& storage) {
  auto bytes = read_file(file);
  EXPECT_TRUE(bytes) << bytes.error();
  storage = std::move(*bytes);
  auto table = open_payload(storage);
  EXPECT_TRUE(table) << table.error();
  auto report = verify_payload(storage);
  EXPECT_TRUE(report) << report.error();
  return table ? *table : PayloadTable{};
}

TEST(PackPayload, WritesAContainerTheReaderAccepts) {
  TempDir dir("pack");
  test::write_bytes(dir / "app.exe", std::string(100000, 'A') + "end");
  test::write_bytes(dir / "plugin.rbz", "PK plugin");
  test::write_bytes(dir / "vk.exe", "vulkan runtime");
  // The nested folders do not exist yet, so the packer must create them.
  const std::string out = display(dir / "nested\\deeper\\payload.bin");
  // The fifth and sixth operands are ignored.
  const auto result = pack({out, display(dir / "app.exe"), display(dir / "plugin.rbz"),
                            display(dir / "vk.exe"), "ignored", "also ignored"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  Bytes storage;
  const PayloadTable table = read_back(dir / "nested\\deeper\\payload.bin", storage);
  EXPECT_EQ(result.out, "Packed 3 entries into " + out + " (" + megabytes_2dp(storage.size()) + " MB)\n");
  ASSERT_EQ(table.size(), 3u);
  // Entries take fixed names by slot rather than the input file names; the app is compressed while
  // the plugin and runtime are stored.
  EXPECT_EQ(table[0].name, "VANTIRO.exe");
  EXPECT_EQ(table[0].compression, 1);
  EXPECT_EQ(table[0].original_size, 100003u);
  EXPECT_EQ(table[1].name, "VANTIRO_RivaRare.rbz");
  EXPECT_EQ(table[1].compression, 0);
  EXPECT_EQ(table[2].name, "VulkanRT.exe");
  EXPECT_EQ(table[2].compression, 0);
  EXPECT_EQ(*extract_entry(table[2]), Bytes({'v', 'u', 'l', 'k', 'a', 'n', ' ', 'r', 'u', 'n', 't', 'i', 'm', 'e'}));
}

TEST(PackPayload, OptionalRuntimeIsLeftOutWhenMissing) {
  TempDir dir("pack");
  test::write_bytes(dir / "app.exe", "app");
  test::write_bytes(dir / "plugin.rbz", "rbz");
  for (const bool with_fourth : {false, true}) {
    std::vector<std::string> operands = {display(dir / "out.bin"), display(dir / "app.exe"),
                                         display(dir / "plugin.rbz")};
    // A missing fourth file is treated like an absent operand: two entries, exit 0 and nothing on
    // standard error.
    if (with_fourth) operands.push_back(display(dir / "no_such_file.exe"));
    const auto result = pack(operands);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    Bytes storage;
    const PayloadTable table = read_back(dir / "out.bin", storage);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(result.out.rfind("Packed 2 entries into ", 0), 0u);
  }
}

// The packer's strongest level still writes plain zlib streams: zlib's own
// inflate reads them, and they are no larger than zlib's level 9 on an
// executable.
TEST(PackPayload, CompressedEntriesAreZlibStreamsNoLargerThanLevel9) {
  TempDir dir("pack");
  const fs::path renderer = test::samples_dir() / L"VANTIRO.exe";
  test::write_bytes(dir / "plugin.rbz", "PK plugin");
  const std::string out = display(dir / "payload.bin");
  const auto result = pack({out, display(renderer), display(dir / "plugin.rbz")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  Bytes storage;
  const PayloadTable table = read_back(dir / "payload.bin", storage);
  ASSERT_EQ(table.size(), 2u);
  ASSERT_EQ(table[0].compression, 1);

  const Bytes original = test::to_bytes(test::read_bytes(renderer));
  Bytes inflated(original.size());
  // zlib's uncompress needs the output buffer sized up front; sizing it to the original and
  // getting Z_OK with the same size shows the stream inflates to exactly that.
  uLongf size = static_cast<uLongf>(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &size, table[0].data.data(), static_cast<uLong>(table[0].data.size())),
            Z_OK);
  EXPECT_EQ(size, original.size());
  EXPECT_TRUE(inflated == original);
  EXPECT_LE(table[0].data.size(), test::zlib_compress(original, 9).size());
}

// A renderer larger than a segment is one zlib stream of independent
// segments: zlib reads it whole, the reader decodes it segment by segment,
// and the flushes cost under one per cent against one unflushed stream.
TEST(PackPayload, LargeAppsArePackedAsIndependentSegments) {
  TempDir dir("pack");
  std::mt19937 gen(5);
  std::string app(3 * SEGMENT_SIZE + 12345, '\0');
  // 3 segments plus 12345 bytes of values gen() % 24 + (i >> 18), which compress partly and shift
  // every 262144 bytes.
  for (std::size_t i = 0; i < app.size(); ++i) app[i] = static_cast<char>(gen() % 24 + (i >> 18));
  test::write_bytes(dir / "app.exe", app);
  test::write_bytes(dir / "plugin.rbz", "PK plugin");
  const auto result = pack({display(dir / "payload.bin"), display(dir / "app.exe"), display(dir / "plugin.rbz")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  Bytes storage;
  const PayloadTable table = read_back(dir / "payload.bin", storage);
  ASSERT_EQ(table.size(), 2u);
  ASSERT_EQ(table[0].compression, 1);

  const Bytes original = test::to_bytes(app);
  Bytes inflated(original.size());
  uLongf size = static_cast<uLongf>(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &size, table[0].data.data(), static_cast<uLong>(table[0].data.size())),
            Z_OK);
  EXPECT_TRUE(size == original.size() && inflated == original);

  struct Pieces final : DecodeSink {
    Status write(ByteView piece) override {
      sizes.push_back(piece.size());
      return {};
    }
    // Failing on restart makes any fallback that took bytes back fail the whole decode.
    Status restart() override { return fail("started over"); }
    std::vector<std::size_t> sizes;
  } pieces;
  auto decoded = decode_entry(table[0], pieces);
  ASSERT_TRUE(decoded) << decoded.error();
  // Three whole segments, then the 12345-byte tail.
  EXPECT_EQ(pieces.sizes, (std::vector<std::size_t>{SEGMENT_SIZE, SEGMENT_SIZE, SEGMENT_SIZE, 12345}));
  // Multiplying by 101/100 allows the flushes one per cent over a single level-9 stream.
  EXPECT_LE(table[0].data.size(), test::zlib_compress(original, 9).size() * 101 / 100);
}

TEST(PackPayload, IncompressibleAndEmptyAppsAreStored) {
  TempDir dir("pack");
  test::write_bytes(dir / "random.exe", random_text(50000));
  test::write_bytes(dir / "empty.exe", "");
  test::write_bytes(dir / "plugin.rbz", "rbz");
  for (const char* app : {"random.exe", "empty.exe"}) {
    const auto result = pack({display(dir / "out.bin"), display(dir / app), display(dir / "plugin.rbz")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Bytes storage;
    const PayloadTable table = read_back(dir / "out.bin", storage);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].compression, 0) << app;
    EXPECT_EQ(table[0].stored_size, table[0].original_size) << app;
  }
  Bytes storage;
  // out.bin now holds the empty app's container, the loop's last; an empty entry has size 0 and
  // CRC 0.
  const PayloadTable table = read_back(dir / "out.bin", storage);
  EXPECT_EQ(table[0].original_size, 0u);
  EXPECT_EQ(table[0].crc32, 0u);
}

TEST(PackPayload, ReportsSizeInMegabytesWithTwoDecimals) {
  // 12 header + 34 + 43 record overheads + 1,048,387 + 100 = exactly 1 MiB.
  TempDir dir("pack");
  // Each record costs 23 bytes plus its name (34 = 23 + 11, 43 = 23 + 20), so 12 + 34 + 43 +
  // 1048387 + 100 = 1048576 only if both entries are stored unchanged.
  test::write_bytes(dir / "app.exe", random_text(1048387));
  test::write_bytes(dir / "plugin.rbz", std::string(100, 'p'));
  const auto result = pack({"out.bin", display(dir / "app.exe"), display(dir / "plugin.rbz")});
  // A relative output lands in the current folder of the packer.
  EXPECT_EQ(result.out, "Packed 2 entries into out.bin (1.00 MB)\n");
  std::error_code error;
  // 1048576 bytes print as 1.00 MB, so MB means 2^20 bytes; the file is sought in the test's own
  // current folder, which must be the packer's.
  EXPECT_EQ(fs::file_size(fs::current_path() / L"out.bin", error), 1048576u);
  fs::remove(fs::current_path() / L"out.bin", error);
}

TEST(PackPayload, FailuresGoToStandardErrorWithExitOne) {
  TempDir dir("pack");
  test::write_bytes(dir / "app.exe", "app");
  test::write_bytes(dir / "plugin.rbz", "rbz");
  test::write_bytes(dir / "a_file", "x");
  fs::create_directory(dir / "folder");
  const std::string app = display(dir / "app.exe");
  const std::string rbz = display(dir / "plugin.rbz");

  // Zero, one or two operands give only the usage text, exit 1 and empty standard output.
  for (const auto& operands : {std::vector<std::string>{}, {"out.bin"}, {"out.bin", app}}) {
    const auto result = pack(operands);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kUsage);
  }

  struct Case {
    std::vector<std::string> operands;
    std::string err_start;
  };
  const std::string missing = display(dir / "missing.exe");
  const std::string folder = display(dir / "folder");
  // Read failures name the slot by its fixed entry name and quote the given path; every text must
  // also carry an OS error code and end with a newline.
  const Case cases[] = {
      {{display(dir / "out.bin"), missing, rbz},
       "Pack failed: Failed to read 'VANTIRO.exe' (" + missing + "): "},
      {{display(dir / "out.bin"), app, missing},
       "Pack failed: Failed to read 'VANTIRO_RivaRare.rbz' (" + missing + "): "},
      // A folder is listed as the runtime, then cannot be read.
      {{display(dir / "out.bin"), app, rbz, folder},
       "Pack failed: Failed to read 'VulkanRT.exe' (" + folder + "): "},
      // The parent "folder" is a file.
      {{display(dir / "a_file\\out.bin"), app, rbz}, "Pack failed: "},
      // The output is a folder.
      {{folder, app, rbz}, "Pack failed: Failed to write bundle: "},
  };
  for (const Case& c : cases) {
    const auto result = pack(c.operands);
    EXPECT_EQ(result.exit_code, 1) << c.err_start;
    EXPECT_EQ(result.out, "") << c.err_start;
    EXPECT_EQ(result.err.rfind(c.err_start, 0), 0u) << result.err;
    EXPECT_NE(result.err.find("(os error "), std::string::npos) << result.err;
    EXPECT_EQ(result.err.back(), '\n');
  }
  std::error_code error;
  // No failing case leaves out.bin behind, not even the one that fails on the runtime after
  // reading the app and plugin.
  EXPECT_FALSE(fs::exists(dir / "out.bin", error));
}

// A sparse file of `size` bytes: no disk space, nothing to write.
void make_sparse(const fs::path& file, std::uint64_t size) {
  // Opens for writing with no sharing, replacing any existing file.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  // Marks the file sparse before extending it, so setting the end reserves no data.
  DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  // Moving the pointer to size and setting the end there gives a file of size bytes without
  // writing any.
  EXPECT_TRUE(SetFilePointerEx(handle, end, nullptr, FILE_BEGIN));
  EXPECT_TRUE(SetEndOfFile(handle));
  CloseHandle(handle);
}

// zlib's one-call compressor takes 32-bit lengths: an input of 4 GiB or
// more was compressed cut short and packed as if whole.
TEST(PackPayload, RefusesInputsOf4GiBOrMore) {
  TempDir dir("pack");
  // 0x100000000 is 4294967296, the smallest size that does not fit 32 bits.
  const std::uint64_t four_gib = 0x100000000ull;
  make_sparse(dir / "huge.exe", four_gib);
  test::write_bytes(dir / "plugin.rbz", "rbz");
  struct Case {
    std::vector<std::string> operands;
    std::string entry;
  };
  const std::string huge = display(dir / "huge.exe");
  const std::string plugin = display(dir / "plugin.rbz");
  const std::string out = display(dir / "out.bin");
  // The huge file goes into each of the three slots in turn; the error names that slot's entry and
  // the exact size, and no output file appears.
  const Case cases[] = {
      {{out, huge, plugin}, "VANTIRO.exe"},
      {{out, plugin, huge}, "VANTIRO_RivaRare.rbz"},
      {{out, plugin, plugin, huge}, "VulkanRT.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto result = pack(c.operands);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Pack failed: '" + c.entry + "' (" + huge +
                              ") is 4294967296 bytes; the packer takes files smaller than 4 GiB\n");
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
  }
}

}  // namespace
}  // namespace vantiro
