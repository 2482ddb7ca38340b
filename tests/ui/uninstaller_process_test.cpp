// The uninstaller window as the installed program opens it: the
// "Uninstall_VANTIRO.exe" a silent install wrote, started without
// arguments as Windows' list of programs and the Start Menu start it, and
// "VANTIRO_Setup.exe --uninstall". Driven from outside its process, as a
// user would.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/handle.h"
#include "common/process.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "sketchup/sketchup.h"
#include "support/install_sandbox.h"
#include "support/test_support.h"
#include "support/window_driver.h"
#include "system/registry/registry.h"
#include "ui/uninstaller_window.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::InstallSandbox;

// A program started without waiting, with its window found by class among
// the windows of its process. Killed if a test leaves it running.
class RunningProgram {
 public:
  // CreateProcessW may write into the command-line buffer, so it gets a mutable wstring. The
  // working directory is set because relative arguments are resolved against it.
  RunningProgram(const fs::path& program, const std::vector<std::string>& arguments,
                 const fs::path& working_dir) {
    std::wstring command_line = build_command_line(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    EXPECT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               working_dir.c_str(), &startup, &started))
        << display(program);
    // Only the process handle is kept. The thread handle is never used, so it is closed at once.
    process_.reset(started.hProcess);
    CloseHandle(started.hThread);
    // The process id is what window() matches against each window's owner.
    id_ = started.dwProcessId;
  }
  ~RunningProgram() {
    // A zero-timeout wait that times out means the process is still alive. The test then fails,
    // and the process is killed with code 99 so no window outlives the test.
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      ADD_FAILURE() << "the program was still running";
      TerminateProcess(process_.get(), 99);
    }
  }
  // The class owns the process handle, so it cannot be copied.
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // The visible top-level window of the class, once it is there.
  HWND window(const wchar_t* class_name) const {
    HWND found = nullptr;
    test::wait_until(
        [&] {
          // Walks every top-level window of the class and keeps the last visible one owned by this
          // process. It polls for up to 60 seconds and returns null if none appears.
          for (HWND w = FindWindowExW(nullptr, nullptr, class_name, nullptr); w != nullptr;
               w = FindWindowExW(nullptr, w, class_name, nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == id_ && IsWindowVisible(w)) found = w;
          }
          return found != nullptr;
        },
        60s);
    return found;
  }

  // The exit code, or -1 when the program is still running after `limit`.
  int exit_code(std::chrono::milliseconds limit = 30s) const {
    // Any wait result other than the process ending, including a timeout or a failure, gives -1.
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<int>(code);
  }

 private:
  unique_handle process_;
  DWORD id_ = 0;
};

// Depends on the uninstaller window's sibling order, so adding or reordering its controls changes
// what this reads.
std::string folder_shown(HWND window) {
  // The second control, below "Install Folder:".
  return test::text_of(GetWindow(GetWindow(window, GW_CHILD), GW_HWNDNEXT));
}

// An installation folder below the system's Program Files, where an
// elevated install puts it: only there does an elevated uninstaller (Wine
// runs every program elevated) hand its folder to the self-removal, since
// no user can change the way to it. Removed afterwards whatever is left.
class MachineInstallDir {
 public:
  // The process id in the folder name keeps concurrent test runs apart.
  MachineInstallDir()
      : path_(read_system_folders().value().program_files.value() /
              ("VANTIRO test " + std::to_string(GetCurrentProcessId()))) {}
  ~MachineInstallDir() {
    // The error_code overload keeps the destructor from throwing, including when the uninstall has
    // already removed the folder.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Posted rather than sent, so the test is not blocked while the uninstaller handles the click in
// its own process.
void click(HWND window, int id) { PostMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

TEST(UninstallerProgram, InstalledUninstallerRemovesTheInstallationAndThenItself) {
  InstallSandbox box;
  const MachineInstallDir machine;
  const fs::path& install_dir = machine.path();
  // A silent install into the machine folder that also installs the SketchUp 2024 plugins, so the
  // full uninstall has plugins to remove.
  const auto installed = test::run_process(
      test::setup_exe(), {"--silent", "--install-dir", display(install_dir), "--export-dir",
                          display(box.export_dir()), "--sketchup", "2024", "--skip-redist"});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  const fs::path uninstaller = install_dir / L"Uninstall_VANTIRO.exe";
  ASSERT_TRUE(fs::exists(uninstaller));
  // User files are placed in the export folder and in Documents. They must still be there after
  // the uninstall.
  test::write_bytes(box.export_dir() / L"render.png", "png");
  test::write_bytes(box.export_dir() / L"Loft.vantiro", "project");
  const fs::path documents = box.root() / L"profile\\Documents";
  test::write_bytes(documents / L"Villa.vantiro", "project");

  {
    // Cancelled: nothing is removed, now or after the program has ended.
    RunningProgram program(uninstaller, {}, install_dir);
    const HWND window = program.window(UNINSTALLER_WINDOW_CLASS);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(folder_shown(window), display(install_dir)) << "its own folder";
    // Plugin removal is checked when the window opens.
    EXPECT_EQ(SendMessageW(GetDlgItem(window, ID_REMOVE_PLUGINS), BM_GETCHECK, 0, 0), BST_CHECKED);
    click(window, ID_UNINSTALL_CANCEL);
    EXPECT_EQ(program.exit_code(), 0);
    Sleep(3000);  // longer than the self-removal's delay
    EXPECT_TRUE(fs::exists(uninstaller));
    EXPECT_TRUE(fs::exists(install_dir / L"VANTIRO.exe"));
  }
  {
    RunningProgram program(uninstaller, {}, install_dir);
    const HWND window = program.window(UNINSTALLER_WINDOW_CLASS);
    ASSERT_NE(window, nullptr);
    click(window, ID_UNINSTALL_START);
    // The plugins appear in the message because this install included SketchUp 2024.
    const std::string final_text = "VANTIRO & SketchUp (2024) plugins removed cleanly.";
    // Waits up to two minutes and shows the current status if the final text never appears.
    ASSERT_TRUE(test::wait_until([&] { return test::text_of(GetDlgItem(window, ID_UNINSTALL_STATUS)) == final_text; },
                                 120s))
        << test::text_of(GetDlgItem(window, ID_UNINSTALL_STATUS));
    EXPECT_EQ(test::text_of(GetDlgItem(window, ID_UNINSTALL_START)), "Done");
    EXPECT_TRUE(fs::exists(uninstaller)) << "the running uninstaller stays until it has ended";
    EXPECT_FALSE(fs::exists(install_dir / L"VANTIRO.exe"));
    EXPECT_FALSE(fs::exists(sketchup_plugin_folder(2024) / L"vantiro_live.rb"));
    // The button now reads Done, and a second click ends the program.
    click(window, ID_UNINSTALL_START);
    EXPECT_EQ(program.exit_code(), 0);
  }
  // The folder disappears only after the program has exited, which shows the self-removal ran
  // after the uninstaller ended.
  EXPECT_TRUE(test::wait_until([&] { return !fs::exists(install_dir); }, 15s))
      << "the emptied folder stays";
  EXPECT_FALSE(fs::exists(uninstaller));
  // Program Files itself must stay.
  EXPECT_TRUE(fs::exists(install_dir.parent_path()));
  // The user's files are untouched by the uninstall.
  EXPECT_EQ(test::read_bytes(box.export_dir() / L"render.png"), "png");
  EXPECT_EQ(test::read_bytes(box.export_dir() / L"Loft.vantiro"), "project");
  EXPECT_EQ(test::read_bytes(documents / L"Villa.vantiro"), "project");
}

TEST(UninstallerProgram, SetupProgramWithUninstallShowsTheFirstFolderGiven) {
  InstallSandbox box;
  const fs::path first = box.root() / L"First & Ünique";
  const fs::path second = box.root() / L"Second";
  // Both folders are given, but neither holds an installation. The window still opens and shows
  // the first one.
  RunningProgram program(test::setup_exe(),
                         {"--uninstall", "--install-dir", display(first), "--install-dir", display(second)},
                         box.root());
  const HWND window = program.window(UNINSTALLER_WINDOW_CLASS);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(folder_shown(window), display(first));
  EXPECT_EQ(test::text_of(window), "Uninstall VANTIRO");
  // Closing the window without starting an uninstall ends the program with code 0.
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.exit_code(), 0);
}


// Default arguments come first and extra ones are appended. The ASSERT ends only this helper, so
// callers keep running after a failed install.
void silent_install(const InstallSandbox& box, const std::vector<std::string>& more = {},
                    const std::optional<fs::path>& install_dir = std::nullopt) {
  std::vector<std::string> arguments = {"--silent",     "--install-dir",
                                        display(install_dir.value_or(box.install_dir())),
                                        "--export-dir", display(box.export_dir()),
                                        "--skip-redist"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  const auto installed = test::run_process(test::setup_exe(), arguments);
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
}

std::string status_of(HWND window) { return test::text_of(GetDlgItem(window, ID_UNINSTALL_STATUS)); }

// Presses Uninstall and waits for Done; the status line then.
std::string uninstall_through(HWND window) {
  // The result of wait_until is ignored: after a timeout the caller gets whatever status is
  // showing, and its own comparison reports it.
  click(window, ID_UNINSTALL_START);
  test::wait_until([&] { return test::text_of(GetDlgItem(window, ID_UNINSTALL_START)) == "Done"; }, 120s);
  return status_of(window);
}

bool user_key_exists(std::string_view key) {
  unique_hkey opened;
  // The key is opened read-only and closed again by unique_hkey. Success is the only sign of
  // existence checked.
  return RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
}

TEST(UninstallerProgram, AnEmptyRegisteredFolderThatNeverHeldTheProductStays) {
  InstallSandbox box;
  // HKCU is the user's to write: an elevated uninstall must not remove a
  // folder just because it is named there.
  const fs::path planted = box.root() / L"Config.msi";
  fs::create_directories(planted);
  ASSERT_TRUE(write_string_value(APPLICATION_KEY, "InstallDir", display(planted)));
  // No folder is passed, so the uninstaller uses the folder registered under InstallDir, as the
  // next check confirms.
  RunningProgram program(test::setup_exe(), {"--uninstall"}, box.root());
  const HWND window = program.window(UNINSTALLER_WINDOW_CLASS);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(folder_shown(window), display(planted));
  // There is nothing to remove, so the uninstall reports a clean run.
  EXPECT_EQ(uninstall_through(window), "VANTIRO removed cleanly. Click Done to close.");
  click(window, ID_UNINSTALL_START);
  EXPECT_EQ(program.exit_code(), 0);
  Sleep(3000);  // longer than the self-removal's delay
  // The folder is still there after the self-removal's delay has passed.
  EXPECT_TRUE(fs::is_directory(planted));
}

TEST(UninstallerProgram, ARelativeFolderIsUninstalledWhereItWasGiven) {
  InstallSandbox box;
  silent_install(box, {"--no-shortcuts"});
  // The relative "VANTIRO" is resolved against the working directory, the install folder's parent,
  // and is shown as the full path.
  RunningProgram program(test::setup_exe(), {"--uninstall", "--install-dir", "VANTIRO"},
                         box.install_dir().parent_path());
  const HWND window = program.window(UNINSTALLER_WINDOW_CLASS);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(folder_shown(window), display(box.install_dir()));
  EXPECT_EQ(uninstall_through(window), "VANTIRO removed cleanly. Click Done to close.");
  EXPECT_FALSE(fs::exists(box.install_dir() / L"VANTIRO.exe"));
  EXPECT_FALSE(fs::exists(box.install_dir() / L"Uninstall_VANTIRO.exe"));
  // The program's uninstall registration is removed with the files.
  EXPECT_FALSE(user_key_exists(UNINSTALL_KEY));
  click(window, ID_UNINSTALL_START);
  EXPECT_EQ(program.exit_code(), 0);
  // After the program exits, the emptied folder itself is gone within 15 seconds.
  EXPECT_TRUE(test::wait_until([&] { return !fs::exists(box.install_dir()); }, 15s)) << "the emptied folder stays";
}

TEST(UninstallerProgram, APartialUninstallIsAFailureThatKeepsTheUninstaller) {
  InstallSandbox box;
  const MachineInstallDir machine;
  const fs::path& install_dir = machine.path();
  silent_install(box, {"--no-shortcuts"}, install_dir);
  const fs::path uninstaller = install_dir / L"Uninstall_VANTIRO.exe";
  {
    // Opened with read sharing only, so any attempt to delete the file fails while this handle is
    // open.
    unique_hfile held(CreateFileW((install_dir / L"VANTIRO.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    RunningProgram program(uninstaller, {}, install_dir);
    const HWND window = program.window(UNINSTALLER_WINDOW_CLASS);
    ASSERT_NE(window, nullptr);
    // A failure, as the installer window shows one: the whole reason in an
    // error box, the window back to ready.
    click(window, ID_UNINSTALL_START);
    // Waits on the uninstaller window's thread for a message box, returns its text and dismisses
    // it.
    const auto shown = test::answer_message_box(GetWindowThreadProcessId(window, nullptr), 120s);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "Could not remove from " + display(install_dir) +
                               ": VANTIRO.exe. The uninstaller stays: close the programs using "
                               "these files and uninstall again.");
    EXPECT_EQ(status_of(window), "Uninstall incomplete: some files could not be removed.");
    // The button reads Uninstall again, so the user can retry.
    EXPECT_EQ(test::text_of(GetDlgItem(window, ID_UNINSTALL_START)), "Uninstall");
    click(window, ID_UNINSTALL_CANCEL);
    EXPECT_EQ(program.exit_code(), 0);
    // The file handle closes at the end of this scope, after the uninstaller has ended and the
    // delay has passed.
    Sleep(3000);  // longer than the self-removal's delay
  }
  EXPECT_TRUE(fs::exists(uninstaller));
  // The registration still points at the quoted uninstaller, so the list of programs can start it
  // again.
  EXPECT_EQ(read_user_string(UNINSTALL_KEY, "UninstallString"), "\"" + display(uninstaller) + "\"");

  // Run again once nothing holds the renderer: everything goes.
  RunningProgram again(uninstaller, {}, install_dir);
  const HWND window = again.window(UNINSTALLER_WINDOW_CLASS);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(uninstall_through(window), "VANTIRO removed cleanly. Click Done to close.");
  click(window, ID_UNINSTALL_START);
  EXPECT_EQ(again.exit_code(), 0);
  EXPECT_TRUE(test::wait_until([&] { return !fs::exists(install_dir); }, 15s));
  EXPECT_FALSE(user_key_exists(UNINSTALL_KEY));
}

TEST(UninstallerProgram, TheQuietUninstallCommandRemovesEverythingWithoutAWindow) {
  InstallSandbox box;
  const MachineInstallDir machine;
  const fs::path& install_dir = machine.path();
  silent_install(box, {"--sketchup", "2024"}, install_dir);
  const std::optional<std::string> quiet = read_user_string(UNINSTALL_KEY, "QuietUninstallString");
  ASSERT_TRUE(quiet);
  const fs::path uninstaller = install_dir / L"Uninstall_VANTIRO.exe";
  // The quiet command is the quoted uninstaller path followed by both flags.
  EXPECT_EQ(*quiet, "\"" + display(uninstaller) + "\" --silent-uninstall --remove-self");

  // Started as the list of programs starts an uninstall command.
  const auto result = test::run_command_line(nullptr, widen(*quiet));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The silent run reports the folder it uninstalled on standard output.
  EXPECT_NE(result.out.find("SILENT UNINSTALL OK: dir=" + display(install_dir)), std::string::npos)
      << result.out;
  EXPECT_TRUE(test::wait_until([&] { return !fs::exists(install_dir); }, 15s))
      << "the uninstaller or its emptied folder stays";
  EXPECT_TRUE(fs::exists(install_dir.parent_path()));
  // All four of the product's registry keys under HKCU must be gone.
  for (std::string_view key : {APPLICATION_KEY, UNINSTALL_KEY, EXTENSION_KEY, CLASS_KEY}) {
    EXPECT_FALSE(user_key_exists(key)) << key;
  }
  EXPECT_FALSE(fs::exists(box.desktop() / L"VANTIRO.lnk"));
  EXPECT_FALSE(fs::exists(box.roaming() / L"Microsoft\\Windows\\Start Menu\\Programs\\VANTIRO"));
  EXPECT_FALSE(fs::exists(box.local_app_data() / L"VANTIRO"));
  EXPECT_FALSE(fs::exists(sketchup_plugin_folder(2024) / L"vantiro_live.rb"));
  EXPECT_FALSE(fs::exists(sketchup_plugin_folder(2024) / L"vantiro_live"));
  // The export folder stays, since it holds user output.
  EXPECT_TRUE(fs::exists(box.export_dir()));

  // The plain silent uninstall keeps the running program, as before.
  silent_install(box, {}, install_dir);
  // Without --remove-self, the uninstaller file must still exist after the delay.
  const auto plain = test::run_process(uninstaller, {"--silent-uninstall"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  Sleep(3000);
  EXPECT_TRUE(fs::exists(uninstaller));
}

}  // namespace
}  // namespace vantiro
