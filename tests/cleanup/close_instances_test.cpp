#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "cleanup_fixtures.h"
#include "common/handle.h"
#include "common/process.h"
#include "install/cleanup.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts a program without waiting for it; the process handle, or an
// invalid one.
unique_handle start(const fs::path& program) {
  std::wstring command_line = build_command_line(program, {});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return unique_handle();
  }
  CloseHandle(info.hThread);
  return unique_handle(info.hProcess);
}

bool still_running(const unique_handle& process, std::chrono::milliseconds within) {
  return WaitForSingleObject(process.get(), static_cast<DWORD>(within.count())) == WAIT_TIMEOUT;
}

TEST(CloseRunningInstances, EndsAProcessNamedLikeTheRenderer) {
  // A windowless stand-in that would otherwise sit there for a minute:
  // the polite request cannot close it, so this is the forced path.
  test::TempDir dir("instances");
  const fs::path renderer = dir / "VANTIRO.exe";
  fs::copy_file(test::build_dir() / L"test_helpers" / L"probe_child.exe", renderer);
  test::ScopedEnv linger("PROBE_CHILD_SLEEP_MS", "60000");
  unique_handle process = start(renderer);
  ASSERT_TRUE(process);
  ASSERT_TRUE(still_running(process, 300ms));

  close_running_instances(read_system_folders().value());
  EXPECT_FALSE(still_running(process, 5s));
}

TEST(CloseRunningInstances, ClosesTheSampleRendererWindow) {
  // The sample renderer needs a window; under Wine without a display it
  // cannot create one and ends at once, and then there is nothing to close.
  unique_handle process = start(test::samples_dir() / L"VANTIRO.exe");
  ASSERT_TRUE(process);
  if (!still_running(process, 1500ms)) GTEST_SKIP() << "the sample renderer cannot show a window here";

  close_running_instances(read_system_folders().value());
  ASSERT_FALSE(still_running(process, 5s));
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 0u) << "closed through its window, not killed";
}

TEST(CloseRunningInstances, OtherProgramsAreLeftRunning) {
  test::TempDir dir("instances");
  const fs::path other = dir / "VANTIRO_helper.exe";
  fs::copy_file(test::build_dir() / L"test_helpers" / L"probe_child.exe", other);
  test::ScopedEnv linger("PROBE_CHILD_SLEEP_MS", "60000");
  unique_handle process = start(other);
  ASSERT_TRUE(process);

  close_running_instances(read_system_folders().value());
  EXPECT_TRUE(still_running(process, 100ms));
  TerminateProcess(process.get(), 0);
  WaitForSingleObject(process.get(), 5000);
}

}  // namespace
}  // namespace vantiro
