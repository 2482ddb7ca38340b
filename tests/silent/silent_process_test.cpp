// "--silent" as scripts run it: the program as a process, its exact output,
// and what it leaves on the machine.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "common/file_io.h"
#include "common/handle.h"
#include "common/process.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "system/registry/registry.h"
#include "support/install_sandbox.h"
#include "support/shell_fixtures.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using test::InstallSandbox;
using test::run_process;

// Breaks the text at each '\n' and returns the lines without it, so "a\nb\n" gives {"a", "b"}.
// Text after the last line feed is not returned and fails the calling test; an empty string gives
// no lines and no failure. Carriage returns stay in the lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "output does not end with a line feed";
  return lines;
}

// Puts "--silent" ahead of the given options and runs the setup program as a separate process,
// returning its exit code and both output streams.
test::ProcessResult silent(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"--silent"};
  args.insert(args.end(), options.begin(), options.end());
  return run_process(test::setup_exe(), args);
}

// Waits until `file` holds text containing `needle`.
bool wait_for_text(const fs::path& file, const std::string& needle, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // The whole file is read again on each pass, 100 ms apart, until the text shows up or the
    // limit runs out, in which case the result is false.
    if (test::read_bytes(file).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(SilentInstall, InstallsPrintsProgressAndSummary) {
  InstallSandbox box;
  const auto result = silent({"--install-dir", display(box.install_dir()), "--export-dir",
                              display(box.export_dir()), "--sketchup", "2024, 2021,junk", "--skip-redist"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = split_lines(result.out);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines.front(), "[  2%] Verifying VANTIRO installation package...");
  // The percentage is right-aligned in three characters: "  2", " 64" or "100".
  const std::regex progress(R"(\[( {2}\d| \d\d|100)%\] .+)");
  // Every line except the last must be a progress line; the last is the one-line summary checked
  // below.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], progress)) << lines[i];
  }
  EXPECT_EQ(lines[lines.size() - 2], "[100%] VANTIRO installation complete!");
  const fs::path exe = box.install_dir() / L"VANTIRO.exe";
  EXPECT_EQ(lines.back(), "SILENT INSTALL OK: exe=" + display(exe) + ", export=" + display(box.export_dir()) +
                              ", sketchup=[2024, 2021]");

  // Files, data files, registry and shortcuts.
  EXPECT_EQ(*read_file(exe), *read_file(test::samples_dir() / L"VANTIRO.exe"));
  // The install writes the exe path and export folder into data files under the local app data
  // folder, and the export folder into the install folder as well.
  EXPECT_EQ(test::read_bytes(box.local_app_data() / L"VANTIRO\\vantiro_path.txt"), display(exe));
  EXPECT_EQ(test::read_bytes(box.local_app_data() / L"VANTIRO\\export_dir.txt"), display(box.export_dir()));
  EXPECT_EQ(test::read_bytes(box.install_dir() / L"export_dir.txt"), display(box.export_dir()));
  EXPECT_TRUE(fs::is_directory(box.export_dir()));
  EXPECT_EQ(read_user_string(UNINSTALL_KEY, "UninstallString"),
            "\"" + display(box.install_dir() / L"Uninstall_VANTIRO.exe") + "\"");
  EXPECT_EQ(read_user_string(std::string(CLASS_KEY) + "\\shell\\open\\command", ""),
            "\"" + display(exe) + "\" --load-project \"%1\"");
  const auto link = test::read_link(box.desktop() / L"VANTIRO.lnk");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, exe.wstring());
  for (const std::uint32_t year : {2024u, 2021u}) {
    EXPECT_TRUE(fs::exists(box.roaming() / widen("SketchUp\\SketchUp " + std::to_string(year) +
                                                 "\\SketchUp\\Plugins\\vantiro_live.rb")));
  }

  // The installed uninstaller is a working copy of the program without
  // the payload.
  const auto uninstaller = run_process(box.install_dir() / L"Uninstall_VANTIRO.exe", {"--verify-payload"});
  EXPECT_EQ(uninstaller.exit_code, 0);
  EXPECT_EQ(uninstaller.out, "Embedded payload verified (0 entries):\n\n");
}

// The project path contains a space, so build_command_line must quote it for the renderer to
// receive it whole.
TEST(SilentInstall, InstalledRendererStartsWithAProject) {
  InstallSandbox box;
  const auto result = silent({"--install-dir", display(box.install_dir()), "--export-dir",
                              display(box.export_dir()), "--skip-redist", "--no-shortcuts", "--no-registry"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const fs::path trace = box.root() / L"renderer_trace.txt";
  // The variable is set before the process is created; with a null environment argument the child
  // inherits it and writes its trace to the sandbox.
  test::ScopedEnv trace_env("VANTIRO_SAMPLE_TRACE", display(trace));
  const fs::path exe = box.install_dir() / L"VANTIRO.exe";
  std::wstring command =
      build_command_line(exe, {"--load-project", "C:\\Projects\\Villa Rosa.vantiro"});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info));
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);
  EXPECT_TRUE(wait_for_text(trace, "renderer started project=C:\\Projects\\Villa Rosa.vantiro",
                            std::chrono::seconds(30)));
  // Still running: its window is up.
  EXPECT_EQ(WaitForSingleObject(process.get(), 500), static_cast<DWORD>(WAIT_TIMEOUT));
  // Killing and then waiting up to 10 s ensures the renderer has ended before the test returns.
  TerminateProcess(process.get(), 0);
  WaitForSingleObject(process.get(), 10000);
}

// The folder a child process sees in a variable (Wine sets ProgramFiles for
// every 64-bit process itself, whatever the parent says).
fs::path child_variable(const std::string& name) {
  // cmd expands the variable in the child's own environment; trim removes the line feed echo adds.
  const auto echo = run_process(L"C:\\windows\\system32\\cmd.exe", {"/c", "echo %" + name + "%"});
  return path_from_utf8(std::string(trim(echo.out)));
}

TEST(SilentInstall, AloneInstallsIntoTheDefaultFolders) {
  InstallSandbox box;
  // Wine's token is elevated: the defaults are the system's Program Files
  // and the profile's Documents, whatever the environment (the sandbox's)
  // says.
  const fs::path install_dir = child_variable("ProgramFiles") / L"VANTIRO";
  const fs::path exports = read_user_folders().profile.value() / L"Documents\\VANTIRO\\Exports";
  // The test skips when either folder already exists, because it deletes both folders afterwards.
  if (fs::exists(install_dir)) GTEST_SKIP() << display(install_dir) << " exists already";
  if (fs::exists(exports.parent_path())) GTEST_SKIP() << display(exports) << " exists already";
  const auto result = silent({"--skip-redist", "--no-shortcuts", "--no-registry"});
  const fs::path exe = install_dir / L"VANTIRO.exe";
  // The results are recorded and the folders removed before any assertion, since a failing ASSERT
  // returns at once and would leave them behind.
  const bool installed = fs::exists(exe);
  const bool exported = fs::is_directory(exports);
  std::error_code error;
  fs::remove_all(install_dir, error);
  fs::remove_all(exports.parent_path(), error);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(exported);
  EXPECT_NE(result.out.find("SILENT INSTALL OK: exe=" + display(exe) + ", export=" + display(exports) +
                            ", sketchup=[]\n"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(installed);
}

TEST(SilentInstall, FailureIsOneLineOnStandardError) {
  InstallSandbox box;
  // The export path is an existing file, so creating a folder there must fail.
  test::write_bytes(box.root() / L"exports.txt", "a file, not a folder");
  const fs::path exports = box.root() / L"exports.txt";
  const auto result = silent({"--install-dir", display(box.install_dir()), "--export-dir", display(exports),
                              "--skip-redist", "--no-registry", "--no-shortcuts"});
  EXPECT_EQ(result.exit_code, 1);
  const std::string prefix = "SILENT INSTALL FAILED: Cannot create export folder '" + display(exports) + "': ";
  // rfind with position 0 checks that the error text starts with the prefix.
  EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
  EXPECT_NE(result.err.find("(os error "), std::string::npos);
  // The only line feed is the final character, so the failure is one line.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
  // The last progress line printed is the export folder step where the run stopped.
  EXPECT_EQ(split_lines(result.out).back(), "[ 64%] Configuring export folder: " + display(exports));
}

// The installed uninstaller carries an empty package: run with "--silent"
// it must fail before it touches the installation it cannot replace.
TEST(SilentInstall, APackageWithoutTheApplicationChangesNothing) {
  // The first run installs; then a file the installer did not write is added under "ai".
  InstallSandbox box;
  const std::vector<std::string> options = {"--install-dir", display(box.install_dir()),
                                            "--export-dir", display(box.export_dir()),
                                            "--skip-redist", "--no-shortcuts"};
  ASSERT_EQ(silent(options).exit_code, 0);
  fs::create_directories(box.install_dir() / L"ai");
  test::write_bytes(box.install_dir() / L"ai" / L"model.bin", "x");

  std::vector<std::string> args = {"--silent"};
  args.insert(args.end(), options.begin(), options.end());
  // The package-less copy, run with the same options, must fail at verification.
  const auto result = run_process(test::setup_exe_nopayload(), args);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "SILENT INSTALL FAILED: Installer package is missing 'VANTIRO.exe'\n");
  // Only the first progress line appears, so nothing after verification ran.
  EXPECT_EQ(result.out, "[  2%] Verifying VANTIRO installation package...\n");
  // Every earlier file, including the added model file, must still exist.
  for (const wchar_t* name : {L"VANTIRO.exe", L"Uninstall_VANTIRO.exe", L"VANTIRO_RivaRare.rbz",
                              L"export_dir.txt", L"ai\\model.bin"}) {
    EXPECT_TRUE(fs::exists(box.install_dir() / name)) << display(name);
  }
}

// Over a good installation, a data folder the elevated program must not
// write through (a link), or none to be found, ends the run at the export
// folder step before the earlier installation is cleaned: its files stay
// as they were.
TEST(SilentInstall, DataFilesThatCannotBeWrittenLeaveTheEarlierInstallationWhole) {
  // The check runs once for each way of blocking the data folder, each time in its own sandbox.
  test::for_each_data_folder_block([](test::BlockedDataFolder::Way way, InstallSandbox& box) {
    const std::vector<std::string> options = {"--install-dir", display(box.install_dir()), "--export-dir",
                                              display(box.export_dir()), "--skip-redist"};
    ASSERT_EQ(silent(options).exit_code, 0);
    std::vector<std::pair<fs::path, Bytes>> earlier;
    for (const auto& item : fs::directory_iterator(box.install_dir())) {
      earlier.emplace_back(item.path(), *read_file(item.path()));
    }
    // A good install is expected to leave exactly four entries in the install folder; their bytes
    // are kept for comparison.
    ASSERT_EQ(earlier.size(), 4u);
    const test::BlockedDataFolder blocked(box, way);
    ASSERT_TRUE(blocked.ready());

    const auto result = silent(options);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "SILENT INSTALL FAILED: " + blocked.reason() + "\n");
    const std::vector<std::string> lines = split_lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[ 64%] Configuring export folder: " + display(box.export_dir()));
    // No "[ 40%]" line appears, so the run ended without reaching that step.
    EXPECT_EQ(result.out.find("[ 40%]"), std::string::npos) << result.out;
    for (const auto& [file, bytes] : earlier) {
      const auto now = read_file(file);
      EXPECT_TRUE(now && *now == bytes) << display(file) << " changed";
    }
    // The entry count still being four shows the failed run added nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(box.install_dir()), fs::directory_iterator()), 4);
    // With a link, nothing may be written through it into the folder it points to.
    if (way == test::BlockedDataFolder::Way::link) EXPECT_TRUE(fs::is_empty(blocked.elsewhere()));
  });
}

// Starts the silent install and kills it once its output shows `line`.
void kill_install_at(const std::vector<std::string>& options, const std::string& line) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  unique_handle read_end, write_end;
  ASSERT_TRUE(CreatePipe(read_end.put(), write_end.put(), &inherit, 0));
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  std::vector<std::string> arguments = {"--silent"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  std::wstring command = build_command_line(test::setup_exe(), arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end.get();
  startup.hStdError = write_end.get();
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(test::setup_exe().c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &info));
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);
  // The child holds its own copy of the write end; closing ours lets ReadFile fail once the child
  // exits, so the loop cannot wait forever.
  write_end.reset();
  std::string seen;
  char buffer[512];
  DWORD got = 0;
  // Standard output and error share the pipe; reading stops once the line is seen, the pipe ends
  // or a read returns nothing.
  while (seen.find(line) == std::string::npos && ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
    seen.append(buffer, got);
  }
  // The process is killed and awaited before the assertion, so a failure never leaves it running.
  TerminateProcess(process.get(), 9);
  WaitForSingleObject(process.get(), 10000);
  ASSERT_NE(seen.find(line), std::string::npos) << seen;
}

// Each kill point stops the install at a different step; the rerun must then finish and leave the
// same files, registry value and plugin as a clean install.
TEST(SilentInstall, ARerunCompletesAnInstallKilledHalfWay) {
  for (const char* kill_at : {"Extracting & verifying VANTIRO.exe...", "[OK] Installed VANTIRO.exe",
                              "Creating GUI Uninstaller"}) {
    InstallSandbox box;
    const std::vector<std::string> options = {"--install-dir", display(box.install_dir()), "--export-dir",
                                              display(box.export_dir()), "--sketchup", "2023", "--skip-redist"};
    kill_install_at(options, kill_at);
    const auto rerun = silent(options);
    ASSERT_EQ(rerun.exit_code, 0) << kill_at << ": " << rerun.err;
    EXPECT_EQ(*read_file(box.install_dir() / L"VANTIRO.exe"), *read_file(test::samples_dir() / L"VANTIRO.exe"))
        << kill_at;
    // The installed uninstaller must match the setup build without the payload byte for byte.
    EXPECT_EQ(*read_file(box.install_dir() / L"Uninstall_VANTIRO.exe"), *read_file(test::setup_exe_nopayload()))
        << kill_at;
    EXPECT_EQ(read_user_string(APPLICATION_KEY, "InstallDir"), display(box.install_dir())) << kill_at;
    EXPECT_TRUE(fs::exists(box.roaming() / L"SketchUp\\SketchUp 2023\\SketchUp\\Plugins\\vantiro_live\\main.rb"))
        << kill_at;
  }
}

}  // namespace
}  // namespace vantiro
