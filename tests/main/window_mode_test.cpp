// The window modes from the entry point: which arguments open the
// installer window, the elevation hand-over before it, and the program
// itself opening its window and ending with 0 when it is closed.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/handle.h"
#include "common/process.h"
#include "main/run_modes.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

using namespace std::chrono_literals;

// Window modes that record what the dispatch asked of them.
struct Recorder {
  // The number of times the installer mode ran; it is never reset, so it adds up across every
  // run_mode call that uses this Recorder.
  int installer_calls = 0;
  // The exit code the fake installer returns.
  int installer_exit = 0;
  std::vector<std::vector<std::string>> uninstaller_calls;
  int elevation_queries = 0;
  // The answer the fake elevation query gives.
  bool elevated = true;
  std::vector<std::string> relaunch_flags;
  // Whether the fake relaunch reports that the elevated copy started.
  bool relaunch_starts = true;

  // Each lambda captures this, so the Recorder must outlive the returned WindowModes. Calls from
  // several run_mode runs accumulate in the same fields.
  WindowModes modes() {
    WindowModes modes;
    modes.installer = [this] {
      ++installer_calls;
      return installer_exit;
    };
    modes.uninstaller = [this](const std::vector<std::string>& arguments) {
      uninstaller_calls.push_back(arguments);
      return 0;
    };
    modes.elevation.is_elevated = [this] {
      ++elevation_queries;
      return elevated;
    };
    modes.elevation.relaunch_elevated = [this](const std::string& flag) {
      relaunch_flags.push_back(flag);
      return relaunch_starts;
    };
    return modes;
  }
};

TEST(WindowModes, WithoutArgumentsTheInstallerCheckComesFirst) {
  struct Case {
    const char* what;
    bool elevated;
    bool relaunch_starts;
    int installer_exit;
    int exit_code;
    int installer_calls;
    std::vector<std::string> relaunch_flags;
  };
  // Traced from the third case: not elevated and the relaunch starts, so the installer never runs
  // and the result is 0 even though installer_exit is 1. In the fourth, the relaunch fails, so the
  // installer runs here and its 0 is returned.
  const Case cases[] = {
      {"elevated: the window opens here", true, true, 0, 0, 1, {}},
      {"the window's own exit code is the process's", true, true, 1, 1, 1, {}},
      {"not elevated: an elevated copy takes over", false, true, 1, 0, 0, {"--gui-elevated"}},
      {"prompt declined: the window opens without elevation", false, false, 0, 0, 1, {"--gui-elevated"}},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    recorder.elevated = c.elevated;
    recorder.relaunch_starts = c.relaunch_starts;
    recorder.installer_exit = c.installer_exit;
    EXPECT_EQ(run_mode({}, recorder.modes()), c.exit_code) << c.what;
    EXPECT_EQ(recorder.installer_calls, c.installer_calls) << c.what;
    // Every case asks about elevation exactly once, and no case reaches the uninstaller.
    EXPECT_EQ(recorder.elevation_queries, 1) << c.what;
    EXPECT_EQ(recorder.relaunch_flags, c.relaunch_flags) << c.what;
    EXPECT_TRUE(recorder.uninstaller_calls.empty()) << c.what;
  }
}

TEST(WindowModes, GuiElevatedOpensTheInstallerWithoutAnyCheck) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--gui-elevated"}, {"--gui-elevated", "--uninstall", "--install-dir", "x"}}) {
    Recorder recorder;
    // Even unelevated, "--gui-elevated" in first place opens the installer with no query and no
    // relaunch, and ignores what follows, including "--uninstall".
    recorder.elevated = false;
    EXPECT_EQ(run_mode(arguments, recorder.modes()), 0);
    EXPECT_EQ(recorder.installer_calls, 1);
    EXPECT_EQ(recorder.elevation_queries, 0);
    EXPECT_TRUE(recorder.relaunch_flags.empty());
  }
}

TEST(WindowModes, UninstallArgumentsGoToTheUninstallerMode) {
  Recorder recorder;
  // Both calls share one Recorder, so the uninstaller's calls accumulate to two.
  EXPECT_EQ(run_mode({"--uninstall", "--install-dir", "D:\\VANTIRO"}, recorder.modes()), 0);
  EXPECT_EQ(run_mode({"--uninstall-elevated"}, recorder.modes()), 0);
  ASSERT_EQ(recorder.uninstaller_calls.size(), 2u);
  // The mode argument goes along: in first place "--uninstall-elevated" is
  // what makes the mode skip the uninstaller check.
  EXPECT_EQ(recorder.uninstaller_calls[0],
            (std::vector<std::string>{"--uninstall", "--install-dir", "D:\\VANTIRO"}));
  EXPECT_EQ(recorder.uninstaller_calls[1], (std::vector<std::string>{"--uninstall-elevated"}));
  EXPECT_EQ(recorder.installer_calls, 0);
  // No elevation query here shows the dispatch leaves elevation to the uninstaller mode.
  EXPECT_EQ(recorder.elevation_queries, 0);
}

// --- the program itself --------------------------------------------------------

struct FoundWindow {
  DWORD process_id;
  HWND window = nullptr;
};

HWND installer_window_of(DWORD process_id) {
  // Aggregate initialisation sets process_id as the input; window stays null until a match is
  // found.
  FoundWindow found{process_id};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto& found = *reinterpret_cast<FoundWindow*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t class_name[64] = {};
        // Names of 64 characters or more are cut to fit, so only shorter class names can match.
        GetClassNameW(window, class_name, 64);
        if (owner == found.process_id && std::wstring(class_name) == L"VANTIRO_SETUP_WINDOW_V1" &&
            IsWindowVisible(window)) {
          found.window = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

// Starts the program, waits for its installer window, closes it and returns
// the exit code.
void opens_the_installer_window(const std::vector<std::string>& arguments) {
  std::wstring command = build_command_line(test::setup_exe(), arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(test::setup_exe().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &info));
  const unique_handle process(info.hProcess);
  const unique_handle thread(info.hThread);
  HWND window = nullptr;
  const auto until = std::chrono::steady_clock::now() + 60s;
  // The window appears only some time after start, so the loop polls every 50 ms for up to 60 s.
  while ((window = installer_window_of(info.dwProcessId)) == nullptr && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
  }
  if (window == nullptr) {
    // The process is ended before FAIL returns from the function, so no stray installer is left
    // running.
    TerminateProcess(process.get(), 9);
    FAIL() << "no installer window";
  }
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::wstring(title), L"VANTIRO Setup \u2014 v1.0");
  // A zero wait returns WAIT_TIMEOUT only while the process is still running, which shows it does
  // not end on its own.
  EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "it waits for the user";

  // PostMessageW returns at once, so the wait that follows allows the program up to 30 s to close.
  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
  // Set to 99 in advance so a failed GetExitCodeProcess cannot pass as 0.
  DWORD exit_code = 99;
  GetExitCodeProcess(process.get(), &exit_code);
  EXPECT_EQ(exit_code, 0u);
}

TEST(InstallerWindowProcess, NoArgumentOpensTheWindowAndClosingItEndsWithZero) {
  // Wine's token is elevated, so no elevated copy is started.
  opens_the_installer_window({});
}

TEST(InstallerWindowProcess, GuiElevatedOpensTheWindowIgnoringFurtherArguments) {
  // "--silent" and its options after "--gui-elevated" must not change the mode.
  opens_the_installer_window({"--gui-elevated", "--silent", "--install-dir", "C:\\nowhere"});
}

}  // namespace
}  // namespace vantiro
