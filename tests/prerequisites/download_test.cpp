#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "common/text.h"
#include "install/prerequisites.h"
#include "loopback_server.h"
#include "prereq_fixtures.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;
using test::TempDir;

// Must match the whole error text, with the HRESULT written as exactly eight uppercase,
// zero-padded hex digits; lowercase or shorter digits fail the match.
const std::regex kHresultFailure(R"(Download failed \(HRESULT 0x[0-9A-F]{8}\))");

TEST(DownloadVcRedist, WritesTheServedBytesCreatingMissingFolders) {
  // The 70000 filler bytes make the body far larger than a few bytes, and the \x01\x02\x03 in it
  // checks that non-text bytes arrive unchanged.
  const std::string body = "MZ redistributable stand-in \x01\x02\x03" + std::string(70000, 'x');
  LoopbackServer server(test::ServedFiles{{"/vs/17/release/vc_redist.x64.exe", body}});
  TempDir dir("download");
  // Neither "a" nor "b c" exists yet, and "b c" holds a space, so download_vc_redist must create
  // both folders itself.
  const fs::path destination = dir.path() / L"a" / L"b c" / L"vc_redist.x64.exe";

  Status downloaded =
      download_vc_redist(destination, server.url("/vs/17/release/vc_redist.x64.exe"));
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(test::read_bytes(destination), body);
  // requests() counts GET requests only, so exactly one download reached the server.
  EXPECT_EQ(server.requests(), 1);
}

TEST(DownloadVcRedist, RefusedConnectionGivesTheHresultText) {
  // (An HTTP error status is no use here: Wine's urlmon saves the error
  // page and reports success. What such a file meets is the signature
  // check before it could run.)
  test::TempDir dir("download");
  const fs::path destination = dir / "vc_redist.x64.exe";
  Status downloaded = download_vc_redist(destination, test::refused_url("/vc_redist.x64.exe"));
  ASSERT_FALSE(downloaded);
  EXPECT_TRUE(std::regex_match(downloaded.error(), kHresultFailure)) << downloaded.error();
  // The regex alone would also accept a zero HRESULT; a failed download must carry a real error
  // code.
  EXPECT_NE(downloaded.error(), "Download failed (HRESULT 0x00000000)");
  // A failed download leaves no file at the destination, not even an empty or partial one.
  EXPECT_FALSE(fs::exists(destination));
}

TEST(DownloadVcRedist, UncreatableFolderIsTheBareOsError) {
  LoopbackServer server(test::ServedFiles{{"/vc_redist.x64.exe", "bytes"}});
  TempDir dir("download");
  // A plain file named blocker stands where a folder must go, so creating blocker\sub fails with
  // an OS error.
  test::write_bytes(dir / "blocker", "a file where the folder should be");
  const fs::path destination = dir.path() / L"blocker" / L"sub" / L"vc_redist.x64.exe";

  Status downloaded = download_vc_redist(destination, server.url("/vc_redist.x64.exe"));
  ASSERT_FALSE(downloaded);
  EXPECT_TRUE(std::regex_match(downloaded.error(), std::regex(R"(.+ \(os error \d+\))")))
      << downloaded.error();
  // Zero requests shows that the folder is created before the download starts.
  EXPECT_EQ(server.requests(), 0);
}

}  // namespace
}  // namespace vantiro
