// The command that removes the uninstaller and its emptied folder after
// exit: its exact text, the paths it refuses, and what it does under the
// system's cmd.exe once the uninstaller has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/handle.h"
#include "common/process.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "file_system/links.h"
#include "support/test_support.h"
#include "uninstall/self_removal.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string del_piece(const fs::path& program) {
  return "del /f /q \"" + display(program) + "\" >nul 2>&1 & ";
}

std::string rmdir_piece(const fs::path& folder) {
  return "rmdir /q \"" + display(folder) + "\" >nul 2>&1";
}

fs::path system32() { return read_system_folders().value().system; }

// The delay through the system's own ping, named by its full path.
const std::string DELAY = display(system32()) + "\\ping.exe 127.0.0.1 -n 2 >nul & ";

TEST(SelfRemovalCommand, DeletesTheProgramInTheFolderThenTheEmptiedFolder) {
  test::TempDir dir("sr");
  const fs::path folder = dir / "Program Files (x86)\\VANTIRO";
  fs::create_directories(folder);
  const fs::path program = folder / L"Uninstall_VANTIRO.exe";
  EXPECT_EQ(self_removal_command(program, folder, system32()),
            std::string(DELAY) + del_piece(program) + rmdir_piece(folder));
  // The same folder spelled with other letter case and a trailing separator.
  const fs::path spelled = path_from_utf8(lower_case(display(folder)) + "\\");
  EXPECT_EQ(self_removal_command(program, spelled, system32()),
            std::string(DELAY) + del_piece(program) + rmdir_piece(spelled));
}

TEST(SelfRemovalCommand, LeavesOutTheDeleteForAProgramOutsideTheFolder) {
  test::TempDir dir("sr");
  const fs::path folder = dir / "VANTIRO";
  fs::create_directories(folder / L"ai");
  const std::string folder_only = std::string(DELAY) + rmdir_piece(folder);
  // Unknown, a setup program in the user's downloads, one in a sub-folder of
  // the installation, and one beside the folder with a name it starts with.
  EXPECT_EQ(self_removal_command(std::nullopt, folder, system32()), folder_only);
  EXPECT_EQ(self_removal_command(dir / "Downloads\\VANTIRO_Setup.exe", folder, system32()), folder_only);
  EXPECT_EQ(self_removal_command(folder / L"ai\\Uninstall_VANTIRO.exe", folder, system32()), folder_only);
  EXPECT_EQ(self_removal_command(dir / "VANTIRO.exe", folder, system32()), folder_only);
}

TEST(SelfRemovalCommand, RefusesPathsCmdWouldExpandOrUnquote) {
  const fs::path good = L"C:\\Apps\\VANTIRO";
  const std::wstring hostile[] = {
      L"V%PATH%", L"100%", L"V\" & del \"x", L"V\r\ndel x", L"V\nx",
      L"V\xD800x",  // a name that is no valid text
  };
  for (const std::wstring& name : hostile) {
    const fs::path folder = good.parent_path() / name;
    EXPECT_FALSE(self_removal_command(std::nullopt, folder, system32())) << display(folder);
    EXPECT_FALSE(self_removal_command(folder / L"Uninstall_VANTIRO.exe", folder, system32())) << display(folder);
    // In the program's name, inside a harmless folder.
    EXPECT_FALSE(self_removal_command(good / (name + L".exe"), good, system32())) << display(folder);
  }
  // A hostile name that is not placed in the command does no harm.
  EXPECT_EQ(self_removal_command(fs::path(L"D:\\Downloads\\50%\\VANTIRO_Setup.exe"), good, system32()),
            std::string(DELAY) + rmdir_piece(good));
}

TEST(SelfRemovalCommand, KeepsCharactersThatAreLiteralBetweenQuotes) {
  // "!" is literal because the interpreter runs with delayed expansion off.
  const fs::path folder = L"C:\\R&D (new) ^x !T! ;,=é";
  const fs::path program = folder / L"Uninstall_VANTIRO.exe";
  EXPECT_EQ(self_removal_command(program, folder, system32()),
            std::string(DELAY) + del_piece(program) + rmdir_piece(folder));
}

TEST(SelfRemovalCommand, RefusesASystemFolderThatIsNoPlainWord) {
  const fs::path folder = L"C:\\Apps\\VANTIRO";
  for (const wchar_t* system : {L"C:\\Win dows\\System32", L"C:\\W&x\\System32",
                                L"C:\\W%T%\\System32", L"C:\\W(1)\\System32",
                                L"C:\\W^x\\System32", L"C:\\W\"x\\System32"}) {
    EXPECT_FALSE(self_removal_command(std::nullopt, folder, system)) << display(system);
  }
  EXPECT_EQ(self_removal_command(std::nullopt, folder, L"D:\\WINNT\\system32"),
            "D:\\WINNT\\system32\\ping.exe 127.0.0.1 -n 2 >nul & " + rmdir_piece(folder));
}

// --- Under the system's cmd.exe -------------------------------------------

fs::path child_program() { return test::build_dir() / L"test_helpers\\self_removal_child.exe"; }

fs::path place_child(const fs::path& as) {
  fs::create_directories(as.parent_path());
  fs::copy_file(child_program(), as, fs::copy_options::overwrite_existing);
  return as;
}

// Runs a placed child for `install_dir` with `working_dir` as its working
// folder (the Start Menu shortcut starts the uninstaller in the
// installation folder) and waits for it to end.
int run_child(const fs::path& program, const fs::path& install_dir, const fs::path& working_dir,
              bool elevated = false) {
  std::vector<std::string> arguments{display(install_dir)};
  if (elevated) arguments.push_back("--elevated");
  std::wstring command = build_command_line(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      working_dir.c_str(), &startup, &info)) {
    return -1;
  }
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);
  if (WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

bool entry_exists(const fs::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The interpreter waits about a second before it deletes anything.
bool gone_within(const fs::path& path, std::chrono::seconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (entry_exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

TEST(SelfRemoval, RemovesTheUninstallerAndItsEmptiedFolderAfterExit) {
  test::TempDir dir("sr");
  // Shell characters that are literal between double quotes; "!T!" would
  // name the decoy if cmd expanded it.
  test::ScopedEnv variable("T", "decoy");
  for (const char* name : {"VANTIRO", "Program Files & (Tools) ^1 !T!"}) {
    const fs::path folder = dir / name;
    const fs::path program = place_child(folder / L"Uninstall_VANTIRO.exe");
    const fs::path decoy = dir / "Program Files & (Tools) ^1 decoy";
    place_child(decoy / L"Uninstall_VANTIRO.exe");
    ASSERT_EQ(run_child(program, folder, folder), 0) << name;
    EXPECT_TRUE(gone_within(folder)) << name;
    EXPECT_FALSE(entry_exists(program)) << name;
    EXPECT_TRUE(entry_exists(decoy / L"Uninstall_VANTIRO.exe")) << name;
  }
}

TEST(SelfRemoval, FolderWithUserFilesKeepsThemAndLosesOnlyTheProgram) {
  test::TempDir dir("sr");
  const fs::path folder = dir / "VANTIRO";
  const fs::path program = place_child(folder / L"Uninstall_VANTIRO.exe");
  test::write_bytes(folder / L"my notes.txt", "mine");
  fs::create_directories(folder / L"renders");
  ASSERT_EQ(run_child(program, folder, folder), 0);
  EXPECT_TRUE(gone_within(program));
  // The folder removal comes right after the delete and fails: not empty.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(test::read_bytes(folder / L"my notes.txt"), "mine");
  EXPECT_TRUE(fs::is_directory(folder / L"renders"));
}

TEST(SelfRemoval, LeavesASetupProgramStartedFromOutsideTheFolder) {
  test::TempDir dir("sr");
  const fs::path folder = dir / "VANTIRO";
  fs::create_directories(folder);
  const fs::path setup = place_child(dir / "Downloads\\VANTIRO_Setup.exe");
  ASSERT_EQ(run_child(setup, folder, setup.parent_path()), 0);
  EXPECT_TRUE(gone_within(folder));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(entry_exists(setup));
}

TEST(SelfRemoval, PathsCmdWouldExpandScheduleNothing) {
  test::TempDir dir("sr");
  test::ScopedEnv variable("VANTIRO_T", "decoy");
  // Expanded, the command would delete the decoy's program and then remove
  // the decoy folder.
  const fs::path hostile = dir / "inst%VANTIRO_T%";
  const fs::path program = place_child(hostile / L"Uninstall_VANTIRO.exe");
  const fs::path decoy = dir / "instdecoy";
  place_child(decoy / L"Uninstall_VANTIRO.exe");
  // A harmless removal started right after serves as the clock: once it is
  // done, a scheduled removal of the hostile folder would have run too.
  const fs::path clock = dir / "clock";
  const fs::path clock_program = place_child(clock / L"Uninstall_VANTIRO.exe");

  ASSERT_EQ(run_child(program, hostile, hostile), 0);
  ASSERT_EQ(run_child(clock_program, clock, clock), 0);
  ASSERT_TRUE(gone_within(clock));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(entry_exists(program));
  EXPECT_TRUE(entry_exists(decoy / L"Uninstall_VANTIRO.exe"));
  EXPECT_TRUE(fs::is_directory(decoy));
}

// Elevated, the interpreter that deletes by path after exit is started
// only for a folder below the system's Program Files, which no user can
// change on the way; a folder in the profile, or one reached through a
// link, is left (a user could swap a name on the way for a link to
// another folder by the time the interpreter runs).
TEST(SelfRemoval, ElevatedOnlyFoldersBelowProgramFilesAreNamed) {
  const SystemFolders system = read_system_folders().value();
  ASSERT_TRUE(system.program_files);
  test::TempDir dir("sr");
  const fs::path in_profile = dir / "VANTIRO";
  const fs::path in_program_files =
      *system.program_files / ("VANTIRO sr " + std::to_string(GetCurrentProcessId()));
  EXPECT_FALSE(may_remove_by_path(in_profile, system, true));
  EXPECT_TRUE(may_remove_by_path(in_profile, system, false));
  EXPECT_FALSE(may_remove_by_path(*system.program_files, system, true));

  const fs::path kept = place_child(in_profile / L"Uninstall_VANTIRO.exe");
  const fs::path removed = place_child(in_program_files / L"Uninstall_VANTIRO.exe");
  EXPECT_TRUE(may_remove_by_path(in_program_files, system, true));
  ASSERT_EQ(run_child(kept, in_profile, in_profile, true), 0);
  ASSERT_EQ(run_child(removed, in_program_files, in_program_files, true), 0);
  // The second removal is the clock: once it ran, the first would have.
  EXPECT_TRUE(gone_within(in_program_files));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(entry_exists(kept));

  if (!test::is_wine()) return;
  const fs::path linked =
      *system.program_files / ("VANTIRO link " + std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(test::make_host_symlink(linked, dir.path()));
  EXPECT_FALSE(may_remove_by_path(linked / L"VANTIRO", system, true));
  test::remove_host_link(linked);
}

// An elevated uninstaller takes PATH and PATHEXT partly from the user's
// HKCU\Environment (Wine hands a child its parent's variables, so the
// uninstaller stand-in gets them here from this process). With PATHEXT=.CMD
// a bare "ping" would be the first "ping.cmd" on that PATH.
TEST(SelfRemoval, TheUsersPathAndPathextDoNotChooseWhatRuns) {
  test::TempDir dir("sr");
  const fs::path evil = dir / "evil";
  fs::create_directories(evil);
  const fs::path marker = dir / "marker.txt";
  test::write_bytes(evil / L"ping.cmd", "@echo ran>\"" + display(marker) + "\"\r\n");
  test::write_bytes(evil / L"ping.bat", "@echo ran>\"" + display(marker) + "\"\r\n");
  const fs::path folder = dir / "VANTIRO";
  const fs::path program = place_child(folder / L"Uninstall_VANTIRO.exe");
  {
    test::ScopedEnv path("PATH", display(evil));
    test::ScopedEnv pathext("PATHEXT", ".CMD;.BAT");
    ASSERT_EQ(run_child(program, folder, folder), 0);
  }
  EXPECT_TRUE(gone_within(folder));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(entry_exists(marker)) << "the planted ping ran";
}

}  // namespace
}  // namespace vantiro
