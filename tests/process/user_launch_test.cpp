// "Launch VANTIRO": elevated, the renderer starts with the user's token and
// the environment Windows builds for that user, never this process's.
// Wine has one elevated token and no shell of a separate user, so the
// token comes from the test (this process's own, duplicated as the shell's
// would be); what Wine shows is the route: CreateProcessWithTokenW with
// the block CreateEnvironmentBlock builds from the registry.
#include "elevation/user_launch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/handle.h"
#include "common/text.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Result<unique_handle> own_primary_token() {
  unique_handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, token.put())) {
    return fail("OpenProcessToken failed");
  }
  unique_handle primary;
  if (!DuplicateTokenEx(token.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                        TokenPrimary, primary.put())) {
    return fail("DuplicateTokenEx failed");
  }
  return primary;
}

// One value of HKCU\Environment for the test's lifetime.
class UserVariable {
 public:
  UserVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  ~UserVariable() { RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", name_); }
  UserVariable(const UserVariable&) = delete;
  UserVariable& operator=(const UserVariable&) = delete;

 private:
  const wchar_t* name_;
};

bool wait_for(const fs::path& file) {
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(file) && fs::file_size(file) > 0) {
      std::this_thread::sleep_for(100ms);
      return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(LaunchForUser, ElevatedStartsWithTheUsersTokenAndTheUsersOwnEnvironment) {
  test::TempDir dir("launch");
  const fs::path folder = dir.path() / L"installed app";
  fs::create_directories(folder);
  const fs::path program = folder / L"VANTIRO.exe";
  fs::copy_file(test::build_dir() / L"test_helpers" / L"probe_child.exe", program);
  const fs::path listing = dir.path() / L"environment.bin";
  const fs::path report = dir.path() / L"report.txt";
  // The user's own settings reach the renderer; what only this process
  // holds (and a parent could have planted) does not.
  UserVariable environment_file(L"PROBE_CHILD_ENVIRONMENT", listing.native());
  UserVariable report_file(L"PROBE_CHILD_REPORT", report.native());
  test::ScopedEnv decoy("VANTIRO_DECOY", "planted");

  int tokens_asked = 0;
  UserLaunchSteps steps;
  steps.is_elevated = [] { return true; };
  steps.user_token = [&] {
    ++tokens_asked;
    return own_primary_token();
  };
  const Status launched = launch_for_user(program, steps);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(tokens_asked, 1);
  ASSERT_TRUE(wait_for(listing));
  ASSERT_TRUE(wait_for(report));
  const std::vector<std::string> seen = test::environment_lines(listing);
  for (const std::string& line : seen) {
    EXPECT_EQ(line.find("VANTIRO_DECOY"), std::string::npos) << line;
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), "PROBE_CHILD_ENVIRONMENT=" + display(listing)),
            seen.end());
  EXPECT_NE(test::read_bytes(report).find("cwd=" + display(folder) + "\n"), std::string::npos)
      << test::read_bytes(report);
}

TEST(LaunchForUser, FailuresAreReportedNamingTheProgram) {
  test::TempDir dir("launch");
  const fs::path missing = dir.path() / L"VANTIRO.exe";
  {
    SCOPED_TRACE("no user token");
    UserLaunchSteps steps;
    steps.is_elevated = [] { return true; };
    steps.user_token = []() -> Result<unique_handle> { return fail("no shell"); };
    const Status launched = launch_for_user(missing, steps);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), "Failed to launch " + display(missing) + ": no shell");
  }
  for (const bool elevated : {true, false}) {
    SCOPED_TRACE(elevated ? "elevated, missing program" : "not elevated, missing program");
    UserLaunchSteps steps;
    steps.is_elevated = [elevated] { return elevated; };
    steps.user_token = own_primary_token;
    const Status launched = launch_for_user(missing, steps);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().rfind("Failed to launch " + display(missing) + ": ", 0), 0u)
        << launched.error();
  }
}

}  // namespace
}  // namespace vantiro
