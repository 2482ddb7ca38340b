/*
 * Tests the process helpers in two ways. quote_argument and build_command_line are checked by
 * parsing their output back with CommandLineToArgvW. run_program, run_hidden and lock_for_launch
 * are checked by starting a copy of a probe child. The ProbeChild fixture puts that copy in a
 * folder whose name needs quoting and points PROBE_CHILD_* variables at files in a temporary
 * folder. The tests then read the child's arguments, report lines and environment listing back
 * from those files. Further PROBE_CHILD_* variables set inside a test choose the child's exit
 * code, make it read stdin, or make it try to open itself for replacement.
 */
#include "common/process.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "common/child_environment.h"
#include "common/handle.h"
#include "common/system_folders.h"
#include "common/os_error.h"
#include "common/text.h"
#include "support/test_support.h"

namespace vantiro {
namespace {

using test::split_nul;

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Each fixture copies the probe from here, so the build must have produced it under test_helpers.
fs::path probe_child() { return test::build_dir() / L"test_helpers" / L"probe_child.exe"; }

// What CommandLineToArgvW makes of a command line, as UTF-8.
std::vector<std::string> parse(const std::wstring& command_line) {
  // If CommandLineToArgvW fails it returns null and the loop adds nothing, so a failed parse shows
  // up as an empty vector and the size assertions catch it.
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::string> parsed;
  for (int i = 0; argv != nullptr && i < count; ++i) parsed.push_back(narrow(argv[i]));
  // CommandLineToArgvW returns one LocalAlloc block holding both the pointer array and the
  // strings, so a single LocalFree releases all of it.
  if (argv != nullptr) LocalFree(argv);
  return parsed;
}

// Arguments that each break a naive quoting in their own way.
const std::vector<std::string> kHostileArguments = {
    "",
    "plain",
    "/S",
    "with space",
    " leading and trailing ",
    "tab\there",
    "new\nline",
    "say \"hi\"",
    "\"",
    "\"\"",
    "trailing\\",
    "C:\\Program Files\\VANTIRO\\",
    "two trailing\\\\",
    "backslash before quote \\\"",
    "a\\\\\"b",
    "\\\\server\\share\\dir with space",
    "\\",
    "ends in quote\"",
    "&|<>^%",
    "Ünïcödé ✓ 日本",
};

// Each argument is first run alone, so a failure names the one argument that broke. Then all of
// them run together, so a quote left open by one argument cannot hide in the single-argument runs.
TEST(QuoteArgument, EveryArgumentParsesBackUnchanged) {
  const fs::path program = L"C:\\Program Files\\Some Folder\\tool.exe";
  for (const std::string& argument : kHostileArguments) {
    SCOPED_TRACE("argument [" + argument + "]");
    const std::vector<std::string> parsed = parse(build_command_line(program, {argument}));
    ASSERT_EQ(parsed.size(), 2u);
    // Element 0 is the program path, which must come back as display(program) even though the path
    // contains spaces.
    EXPECT_EQ(parsed[0], display(program));
    EXPECT_EQ(parsed[1], argument);
  }
  // All at once, so that no argument bleeds into its neighbour.
  const std::vector<std::string> parsed = parse(build_command_line(program, kHostileArguments));
  ASSERT_EQ(parsed.size(), kHostileArguments.size() + 1);
  EXPECT_EQ(std::vector<std::string>(parsed.begin() + 1, parsed.end()), kHostileArguments);
}

// The cases show the rule: an argument with no space and no quote, and that is not empty, stays
// bare, backslashes included. Anything else is wrapped in quotes. Backslashes are doubled only
// where they come before a quote: the trailing one before the closing quote, or one before an
// embedded quote, which then gets one more backslash. For example, x\"y becomes "x\\\"y": the
// single backslash turns into two, plus one that escapes the quote.
TEST(QuoteArgument, LeavesSimpleArgumentsBareAndQuotesTheRest) {
  struct Case {
    std::wstring argument;
    std::wstring quoted;
  };
  const Case cases[] = {
      {L"/IM", L"/IM"},
      {L"C:\\dir\\", L"C:\\dir\\"},
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},
      {L"x\"y", L"\"x\\\"y\""},
      {L"x\\\"y", L"\"x\\\\\\\"y\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_argument(c.argument), c.quoted) << narrow(c.argument);
  }
}

// The program path is quoted even when no character needs it, while the bare arguments after it
// stay unquoted.
TEST(BuildCommandLine, QuotesTheProgramPathEvenWithoutSpaces) {
  EXPECT_EQ(build_command_line(L"C:\\Windows\\System32\\taskkill.exe", {"/IM", "VANTIRO.exe"}),
            L"\"C:\\Windows\\System32\\taskkill.exe\" /IM VANTIRO.exe");
}

// A copy of the probe child in a folder whose name needs quoting.
class ProbeChild : public ::testing::Test {
 protected:
  // The space and the non-ASCII letter in both the folder and file names make every launch test
  // also check quoting and wide-character handling of the program path itself.
  void SetUp() override {
    folder_ = dir_.path() / L"folder with spaces Ü";
    fs::create_directories(folder_);
    program_ = folder_ / L"probe child.exe";
    fs::copy_file(probe_child(), program_);
  }

  // The probe writes the arguments it received to args_file_; here they are split back at NUL
  // bytes, so arguments that contain spaces or quotes compare exactly.
  std::vector<std::string> arguments_seen() const {
    return split_nul(test::read_bytes(args_file_));
  }
  std::string report() const { return test::read_bytes(report_file_); }

  TempDir dir_{"process"};
  fs::path folder_;
  fs::path program_;
  // Members initialise in declaration order, so dir_ already exists when these paths and the two
  // ScopedEnv members below are built from it.
  fs::path args_file_ = dir_ / "args.bin";
  fs::path report_file_ = dir_ / "report.txt";
  // Sets the variable that names the arguments file, in this process's environment, for the whole
  // test.
  ScopedEnv args_env_{"PROBE_CHILD_ARGS", display(args_file_)};
  ScopedEnv report_env_{"PROBE_CHILD_REPORT", display(report_file_)};
};

TEST_F(ProbeChild, RunProgramPassesEachArgumentThrough) {
  // The environment is passed explicitly; the child gets only this block, as the environment test
  // below checks.
  Result<int> code = run_program(program_, kHostileArguments, std::nullopt, test::probe_environment());
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(arguments_seen(), kHostileArguments);
}

TEST_F(ProbeChild, RunHiddenPassesEachArgumentThrough) {
  EXPECT_EQ(run_hidden(program_, kHostileArguments, test::probe_environment()), 0);
  EXPECT_EQ(arguments_seen(), kHostileArguments);
}

TEST_F(ProbeChild, ExitCodesComeBackSigned) {
  struct Case {
    const char* exit_env;
    int expected;
  };
  // Exit codes are unsigned 32-bit values and come back reinterpreted as int. For example,
  // 3221225477 - 4294967296 = -1073741819, 2147483648 becomes INT_MIN, and 4294967295 becomes -1.
  const Case cases[] = {
      {"0", 0},
      {"1", 1},
      {"3010", 3010},
      {"-5", -5},
      {"3221225477", -1073741819},  // 0xC0000005
      {"2147483648", INT_MIN},
      {"4294967295", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit_env);
    ScopedEnv exit_code("PROBE_CHILD_EXIT", c.exit_env);
    Result<int> code = run_program(program_, {}, std::nullopt, test::probe_environment());
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, c.expected);
    // run_hidden returns a plain int, so the same mapping is checked for it as well.
    EXPECT_EQ(run_hidden(program_, {}, test::probe_environment()), c.expected);
  }
}

// Points this process's standard output and error at files for the scope,
// so that what a child writes through inherited handles can be read back.
class RedirectedStdHandles {
 public:
  explicit RedirectedStdHandles(const fs::path& folder)
      : out_path_(folder / L"our_stdout.txt"), err_path_(folder / L"our_stderr.txt") {
    // Both files are created before the standard handles are switched, so the process never points
    // its standard output or error at a handle that is not yet open.
    out_.reset(open(out_path_));
    err_.reset(open(err_path_));
    SetStdHandle(STD_OUTPUT_HANDLE, out_.get());
    SetStdHandle(STD_ERROR_HANDLE, err_.get());
  }
  // The originals are restored here, in the destructor body. Members are destroyed after the body
  // runs, so out_ and err_ close only after they have stopped being the standard handles.
  ~RedirectedStdHandles() {
    SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
    SetStdHandle(STD_ERROR_HANDLE, saved_err_);
  }
  std::string out() const { return test::read_bytes(out_path_); }
  std::string err() const { return test::read_bytes(err_path_); }

 private:
  static HANDLE open(const fs::path& path) {
    // Not inheritable: run_program must hand the child its own copies.
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  fs::path out_path_, err_path_;
  // These initialise with the member list, before the constructor body calls SetStdHandle, so they
  // hold the handles that were in place before the redirect.
  HANDLE saved_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE saved_err_ = GetStdHandle(STD_ERROR_HANDLE);
  unique_hfile out_, err_;
};

TEST_F(ProbeChild, RunProgramChildWritesToOurStandardHandles) {
  std::string seen_out, seen_err;
  {
    // The output is read inside this scope, while the redirect still holds the files open, and
    // after run_program has returned.
    RedirectedStdHandles redirect(dir_.path());
    Result<int> code = run_program(program_, {}, std::nullopt, test::probe_environment());
    ASSERT_TRUE(code) << code.error();
    seen_out = redirect.out();
    seen_err = redirect.err();
  }
  EXPECT_EQ(seen_out, "child-out");
  EXPECT_EQ(seen_err, "child-err");
  // The report shows that the child's stdout was a disk file, so it got the redirected handle, and
  // that the child had no console window.
  EXPECT_NE(report().find("stdout=disk\n"), std::string::npos) << report();
  EXPECT_NE(report().find("console_window=0\n"), std::string::npos) << report();
}

// The child is asked to read stdin, so the report can show it got zero bytes. It must have been
// given the null device for all three streams, not this process's redirected files.
TEST_F(ProbeChild, RunHiddenChildSeesOnlyTheNullDevice) {
  ScopedEnv read_stdin("PROBE_CHILD_READ_STDIN", "1");
  std::string seen_out, seen_err;
  {
    RedirectedStdHandles redirect(dir_.path());
    EXPECT_EQ(run_hidden(program_, {}, test::probe_environment()), 0);
    seen_out = redirect.out();
    seen_err = redirect.err();
  }
  EXPECT_EQ(seen_out, "");
  EXPECT_EQ(seen_err, "");
  const std::string r = report();
  EXPECT_NE(r.find("stdin=char\n"), std::string::npos) << r;
  EXPECT_NE(r.find("stdout=char\n"), std::string::npos) << r;
  EXPECT_NE(r.find("stderr=char\n"), std::string::npos) << r;
  EXPECT_NE(r.find("stdin_read=0\n"), std::string::npos) << r;
  EXPECT_NE(r.find("console_window=0\n"), std::string::npos) << r;
}

TEST(RunProgram, MissingProgramIsALaunchErrorNamingIt) {
  TempDir dir("process");
  const fs::path missing = dir.path() / L"no such dir" / L"missing.exe";
  Result<int> code = run_program(missing, {"/S"}, std::nullopt, test::probe_environment());
  ASSERT_FALSE(code);
  // The folder itself is missing, so the exact OS text for this error code is expected after the
  // program's display name. run_hidden reports a launch failure as -1.
  EXPECT_EQ(code.error(), "Failed to launch " + display(missing) + ": " + os_error_text(3));
  EXPECT_EQ(run_hidden(missing, {}, test::probe_environment()), -1);
}

TEST(RunProgram, FileThatIsNotAProgramIsALaunchError) {
  TempDir dir("process");
  const fs::path fake = dir / "fake.exe";
  test::write_bytes(fake, "this is not a program");
  Result<int> code = run_program(fake, {}, std::nullopt, test::probe_environment());
  ASSERT_FALSE(code);
  // rfind with position 0 matches only at the start, so this checks the prefix without depending
  // on the OS text that follows.
  EXPECT_EQ(code.error().rfind("Failed to launch " + display(fake) + ": ", 0), 0u) << code.error();
  EXPECT_NE(code.error().find("(os error "), std::string::npos) << code.error();
  EXPECT_EQ(run_hidden(fake, {}, test::probe_environment()), -1);
}

// The lock must keep writes, deletes and renames of the program out, even with every share mode
// allowed, and yet still let the program start.
TEST_F(ProbeChild, LockedProgramStillRunsButCannotBeReplaced) {
  Result<unique_hfile> lock = lock_for_launch(program_);
  ASSERT_TRUE(lock) << lock.error();

  // Nobody else may write, rename or delete it while the lock is held...
  unique_hfile writer(CreateFileW(program_.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(writer);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileW(program_.c_str()));
  EXPECT_FALSE(MoveFileW(program_.c_str(), (folder_ / L"moved.exe").c_str()));

  // ...not even the program itself while it runs, yet it does start.
  ScopedEnv try_replace("PROBE_CHILD_TRY_REPLACE", "1");
  ScopedEnv exit_code("PROBE_CHILD_EXIT", "7");
  // The probe itself tries to open its own file for replacement while it runs. The report must
  // record that attempt as failed with the error code checked below.
  Result<int> code = run_program(program_, {"locked"}, std::nullopt, test::probe_environment());
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 7);
  EXPECT_EQ(arguments_seen(), std::vector<std::string>{"locked"});
  EXPECT_NE(report().find("replace_error=32\n"), std::string::npos) << report();

  // Releasing the lock makes the delete succeed. That shows the lock was the only thing in the way
  // and the child no longer holds its file.
  lock->reset();
  EXPECT_TRUE(DeleteFileW(program_.c_str()));
}

TEST_F(ProbeChild, UnlockedRunningProgramCanBeOpenedForReplacement) {
  // The counterpart of the test above: without the lock the same probe
  // succeeds, so the lock is what stops it.
  ScopedEnv try_replace("PROBE_CHILD_TRY_REPLACE", "1");
  Result<int> code = run_program(program_, {}, std::nullopt, test::probe_environment());
  ASSERT_TRUE(code) << code.error();
  EXPECT_NE(report().find("replace_error=0\n"), std::string::npos) << report();
}

// A lock failure uses the same "Failed to launch" prefix and OS text as a failed start.
TEST(LockForLaunch, MissingFileIsALaunchError) {
  TempDir dir("process");
  const fs::path missing = dir / "missing.exe";
  Result<unique_hfile> lock = lock_for_launch(missing);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(), "Failed to launch " + display(missing) + ": " + os_error_text(2));
}

// A child gets the block it is given and nothing of this process's own
// environment, whose PATH, PATHEXT and TEMP an elevated process may have
// taken from the user's HKCU\Environment.
TEST_F(ProbeChild, ChildrenSeeOnlyTheEnvironmentTheyAreGiven) {
  // The planted PATH, PATHEXT, TEMP and decoy values all point at or name things the child must
  // never see.
  const fs::path evil = dir_.path() / L"evil";
  fs::create_directories(evil);
  ScopedEnv path("PATH", display(evil));
  ScopedEnv pathext("PATHEXT", ".CMD");
  ScopedEnv temp("TEMP", display(evil));
  ScopedEnv decoy("VANTIRO_DECOY", "planted");
  const fs::path listing = dir_ / "environment.bin";
  ScopedEnv environment_file("PROBE_CHILD_ENVIRONMENT", display(listing));

  const SystemFolders system = read_system_folders().value();
  const fs::path chosen_temp = dir_.path() / L"chosen temp";
  ChildEnvironment environment = system_environment(system, chosen_temp);
  // Adds the listing variable to the block, so the probe knows where to write the environment it
  // was given.
  test::pass_through(environment, {"PROBE_CHILD_ENVIRONMENT"});
  const std::string windows = display(system.windows);
  const std::string system32 = display(system.system);
  const std::vector<std::string> expected = {
      "SystemRoot=" + windows,
      "windir=" + windows,
      "ComSpec=" + system32 + "\\cmd.exe",
      "PATH=" + system32 + ";" + windows + ";" + system32 + "\\Wbem;" + system32 +
          "\\WindowsPowerShell\\v1.0\\",
      "PATHEXT=.COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC",
      "TEMP=" + display(chosen_temp),
      "TMP=" + display(chosen_temp),
  };
  // Both launchers are run against the same expectations. The listing is removed first so that the
  // second pass cannot pass by reading the first pass's file.
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "run_hidden" : "run_program");
    fs::remove(listing);
    if (hidden) {
      EXPECT_EQ(run_hidden(program_, {}, environment), 0);
    } else {
      Result<int> code = run_program(program_, {}, std::nullopt, environment);
      ASSERT_TRUE(code) << code.error();
    }
    const std::vector<std::string> seen = test::environment_lines(listing);
    ASSERT_FALSE(seen.empty());
    // Each expected line must be present, and the next loop makes sure no line carries the decoy
    // or the planted folder.
    for (const std::string& line : expected) {
      EXPECT_NE(std::find(seen.begin(), seen.end(), line), seen.end()) << line;
    }
    for (const std::string& line : seen) {
      EXPECT_EQ(line.find("VANTIRO_DECOY"), std::string::npos) << line;
      EXPECT_EQ(line.find(display(evil)), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace vantiro
