// A volume that fills up while the renderer is being written: the install
// ends with the write failure text, the old renderer stays whole and no
// temporary file is left taking room. Runs in the reliability_tiny_volume
// test, which mounts a 4 MiB volume and names it in VANTIRO_TINY_VOLUME.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/os_error.h"
#include "common/staged_file.h"
#include "common/text.h"
#include "install/app_files.h"
#include "payload/container.h"
#include "support/container_builder.h"
#include "support/recording_sink.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

std::vector<std::wstring> names_in(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t free_bytes(const fs::path& folder) {
  ULARGE_INTEGER available{};
  EXPECT_TRUE(GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr));
  return available.QuadPart;
}

class TinyVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> volume = env_var("VANTIRO_TINY_VOLUME");
    if (!volume) GTEST_SKIP() << "no tiny volume mounted (runs in reliability_tiny_volume)";
    folder_ = path_from_utf8(*volume) / L"VANTIRO";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    test::write_bytes(target(), old_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  fs::path target() const { return folder_ / L"VANTIRO.exe"; }

  // The renderer as it was, untouched, and nothing else in the folder.
  void expect_old_renderer_alone() const {
    EXPECT_TRUE(test::read_bytes(target()) == old_) << "the old renderer changed";
    EXPECT_EQ(names_in(folder_), std::vector<std::wstring>{L"VANTIRO.exe"});
  }

  fs::path folder_;
  const std::string old_ = std::string(1u << 20, 'o');
};

TEST_F(TinyVolume, ARendererLargerThanTheRoomLeftEndsWithTheFailureText) {
  const std::uint64_t before = free_bytes(folder_);
  ASSERT_LT(before, 6u << 20) << "the volume is not tiny";
  const Bytes renderer(6u << 20, 'r');  // compresses: the container is small, the file is not
  const Bytes container = test::ContainerBuilder().add("VANTIRO.exe", renderer, true).finish();
  auto table = open_payload(container);
  ASSERT_TRUE(table) << table.error();

  auto written = write_entry_with_retry(table->front(), target());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Failed to write '" + display(target()) + "': " +
                                 os_error_text(ERROR_DISK_FULL) +
                                 "\nPlease ensure VANTIRO is closed before installing.");
  expect_old_renderer_alone();
  EXPECT_EQ(free_bytes(folder_), before) << "the room taken on the way is given back";

  // A file that fits still replaces the old one afterwards.
  const Bytes small(300u << 10, 's');
  const Bytes fitting = test::ContainerBuilder().add("VANTIRO.exe", small, true).finish();
  auto fits = write_entry_with_retry(open_payload(fitting)->front(), target());
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(test::read_bytes(target()), std::string(small.begin(), small.end()));
}

// The install finds the full disk while it stages its files, before any
// step that touches the earlier installation: the failing step's line is
// the only one, the earlier renderer stays and no temporary file is left.
TEST_F(TinyVolume, AFullDiskEndsTheInstallWhileStaging) {
  const Bytes renderer(6u << 20, 'r');
  const Bytes container = test::ContainerBuilder()
                              .add("VANTIRO.exe", renderer, true)
                              .add("VANTIRO_RivaRare.rbz", test::to_bytes("PK archive"))
                              .finish();
  auto table = open_payload(container);
  ASSERT_TRUE(table) << table.error();
  test::RecordingSink sink;
  const AppFilesOptions options{folder_, folder_ / L"exports", false};
  auto staged = stage_application_files(options, *table, sink);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), "Failed to write '" + display(target()) + "': " +
                                os_error_text(ERROR_DISK_FULL) +
                                "\nPlease ensure VANTIRO is closed before installing.");
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].first, 46);
  fs::remove(folder_ / L"exports");
  expect_old_renderer_alone();
}

TEST_F(TinyVolume, AWriteThatFailsHalfWayRemovesTheTemporaryFile) {
  // No size announced, so nothing is reserved: the volume fills during the
  // writes themselves.
  const std::uint64_t before = free_bytes(folder_);
  {
    auto staged = StagedFile::create(target());
    ASSERT_TRUE(staged) << staged.error();
    const Bytes piece((256u << 10), 'w');
    Status written;
    std::uint64_t total = 0;
    while (written && total < (16u << 20)) {
      written = staged->write(piece);
      total += piece.size();
    }
    ASSERT_FALSE(written) << "16 MiB fitted on the tiny volume";
    EXPECT_EQ(written.error(), os_error_text(ERROR_DISK_FULL));
  }
  expect_old_renderer_alone();
  EXPECT_EQ(free_bytes(folder_), before);
}

}  // namespace
}  // namespace vantiro
