// Starting child programs with a list of arguments, without a console
// window, and waiting for them. Arguments are UTF-8 and are quoted so that
// CommandLineToArgvW (and the C runtime) hand each one back unchanged.
// Every child gets the environment block it is given, never this
// process's own (common/child_environment.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/child_environment.h"
#include "common/handle.h"
#include "common/result.h"

namespace vantiro {

// One argument quoted by the Windows command-line rules: left bare when it
// has no blank and no double quote, else wrapped in double quotes with
// embedded quotes and the backslashes before them (or before the closing
// quote) escaped. An empty argument becomes "".
std::wstring quote_argument(std::wstring_view argument);

// The command line CreateProcessW receives: the program in double quotes
// (a Windows path holds no double quote, and the first token is parsed
// without escapes), then each quoted argument after one space.
std::wstring build_command_line(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments);

// Runs the program with the setup program's own standard input, output and
// error, without a console window, with `environment`, and waits for it
// to end; it starts in `working_folder` when one is given, else in the
// current folder. Returns its exit code as a signed 32-bit number
// (0xC0000005 comes back as -1073741819), or "Failed to launch {program}:
// {error}".
Result<int> run_program(const std::filesystem::path& program,
                        const std::vector<std::string>& arguments,
                        const std::optional<std::filesystem::path>& working_folder,
                        const ChildEnvironment& environment);

// Runs the program with standard input, output and error on the null
// device, without a console window, with `environment`, and waits for it
// to end. Returns its exit code, or -1 when it cannot be started.
int run_hidden(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const ChildEnvironment& environment);

// Starts the program with exactly `command_line` (its first token names
// the program; nothing is quoted or added), standard input, output and
// error on the null device, without a console window, in `working_dir`,
// with `environment`, and does not wait: the child's handles are closed at
// once. False when it could not be started.
bool start_detached(const std::filesystem::path& program, std::wstring command_line,
                    const std::filesystem::path& working_dir,
                    const ChildEnvironment& environment);

// Opens a program file for reading while denying everyone else write,
// rename and delete access, so that what is checked through the handle is
// what a run_program() started while the handle is held executes (process
// creation only asks for read and execute access, which the lock shares).
// The error text is "Failed to launch {program}: {error}".
Result<unique_hfile> lock_for_launch(const std::filesystem::path& program);

}  // namespace vantiro
