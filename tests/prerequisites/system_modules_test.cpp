#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/environment.h"
#include "install/prerequisites.h"
#include "loopback_server.h"
#include "prereq_fixtures.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// Runs in a copy of this test program whose folder also holds a decoy
// "urlmon.dll" (a module without a single export), the way a Downloads
// folder might. Loaded from there, the download would fail with HRESULT
// 0xFFFFFFFF (no URLDownloadToFileW).
TEST(SystemModules, DISABLED_DownloadUsesTheSystemUrlmon) {
  test::LoopbackServer server(test::ServedFiles{{"/vc_redist.x64.exe", "payload bytes"}});
  test::TempDir dir("download");
  Status downloaded =
      download_vc_redist(dir / "vc_redist.x64.exe", server.url("/vc_redist.x64.exe"));
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(test::read_bytes(dir / "vc_redist.x64.exe"), "payload bytes");
}

TEST(SystemModules, AreNeverTakenFromTheProgramsFolder) {
  const std::optional<fs::path> self = current_exe_path();
  ASSERT_TRUE(self);
  test::TempDir folder("decoys");
  const fs::path copy = folder / "decoy_folder_probe.exe";
  fs::copy_file(*self, copy);
  fs::copy_file(test::loader_fixture("none"), folder / "urlmon.dll");

  // Wine prefers its builtin modules to a file found on the search path;
  // this per-program setting of Wine's (ignored by Windows) makes the copy
  // take what the search finds first, as Windows does. (The same cannot be
  // done for "version.dll": Wine's own user32 imports it at start-up and
  // would take the decoy before any code of ours runs.)
  const std::wstring wine_key = L"Software\\Wine\\AppDefaults\\decoy_folder_probe.exe";
  test::ScopedRegistryCleanup wine_setting(HKEY_CURRENT_USER, wine_key);
  RegSetKeyValueW(HKEY_CURRENT_USER, (wine_key + L"\\DllOverrides").c_str(), L"urlmon", REG_SZ,
                  L"native,builtin", sizeof(L"native,builtin"));

  const std::vector<std::string> arguments = {
      "--gtest_also_run_disabled_tests",
      "--gtest_filter=SystemModules.DISABLED_DownloadUsesTheSystemUrlmon"};
  const test::ProcessResult child = test::run_process(copy, arguments, std::chrono::seconds(120));
  EXPECT_FALSE(child.timed_out);
  EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
}

}  // namespace
}  // namespace vantiro
