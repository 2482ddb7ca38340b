/*
 * Checks split_command_line against the system's CommandLineToArgvW, both on hand-typed lines and
 * on lines that build_command_line writes. system_split drops the program name, so each comparison
 * also requires split_command_line to return only the arguments. shown puts each argument in
 * brackets for the failure messages.
 */
#include "common/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/process.h"
#include "common/text.h"

namespace vantiro {
namespace {

// The system's own split, program name left out.
std::vector<std::wstring> system_split(const std::wstring& command_line) {
  // CommandLineToArgvW returns one block allocated by the system, freed with LocalFree. On failure
  // argv is null and the result is an empty list.
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 1; argv != nullptr && i < count; ++i) arguments.emplace_back(argv[i]);
  if (argv != nullptr) LocalFree(argv);
  return arguments;
}

// Brackets make empty arguments and edge blanks visible, e.g. {"", "a b"} shows as "[][a b]".
std::string shown(const std::vector<std::wstring>& arguments) {
  std::string text;
  for (const std::wstring& argument : arguments) text += "[" + narrow(argument) + "]";
  return text;
}

// Lines no quoting of ours produces but a user, a shortcut or a deployment
// tool may type: each splits as the system splits it.
TEST(SplitCommandLine, AgreesWithTheSystemOnHandTypedLines) {
  // The lines cover backslash runs before quotes, doubled quotes, unclosed quotes, blank runs and
  // a leading blank.
  const std::wstring lines[] = {
      L"setup.exe",
      L"setup.exe ",
      L"\"C:\\Users\\ana\\Downloads\\VANTIRO Setup.exe\" --silent",
      L"\"C:\\dir\\setup.exe\"--silent",
      L"\"unclosed program name --silent",
      L"C:\\dir\\setup.exe\t--silent\t\t--log  x.log  ",
      L" leading blank makes the program name empty",
      L"setup.exe --install-dir \"C:\\Program Files\\VANTIRO\\\\\" --skip-redist",
      L"setup.exe --install-dir \"C:\\Program Files\\VANTIRO\\\" --skip-redist",
      L"setup.exe --install-dir C:\\Program\" \"Files\\VANTIRO",
      L"setup.exe a\\\\b \\\\\\\\server\\share \\x\\",
      L"setup.exe a\\\"b a\\\\\"b c\" a\\\\\\\"b",
      L"setup.exe \"\" \"\"\"\" \"\"\"\"\"\" x",
      L"setup.exe \"a\"\"b\" \"a\"\"\"b\" a\"\"b a\"\"\"b a\"\"\"\"b",
      L"setup.exe \"\"\"quoted\"\"\"",
      L"setup.exe \\\"\"a b\" \\\"\"\"",
      L"setup.exe \"unclosed quoted part",
      L"setup.exe --log \"C:\\Temp\\Ünïcödé ✓ 日本.log\"",
      L"setup.exe\r\n--silent \u3000 --help",
  };
  for (const std::wstring& line : lines) {
    SCOPED_TRACE(narrow(line));
    // SCOPED_TRACE names the failing line, since every case runs in one test.
    const auto ours = split_command_line(line);
    const auto system = system_split(line);
    EXPECT_EQ(ours, system) << "ours " << shown(ours) << ", system's " << shown(system);
  }
}

// What the program itself writes for its elevated copy and its children.
TEST(SplitCommandLine, ReadsBackEveryQuotedArgument) {
  // Includes the empty argument, lone quotes and trailing backslashes, where quoting must escape
  // or double backslashes before the closing quote.
  const std::vector<std::string> arguments = {
      "", "plain", "with space", " leading and trailing ", "tab\there", "say \"hi\"",
      "\"", "\"\"", "C:\\Program Files\\VANTIRO\\", "two trailing\\\\", "a\\\\\"b",
      "\\\\server\\share\\dir with space", "ends in quote\"", "Ünïcödé ✓ 日本"};
  const std::wstring line =
      build_command_line(L"C:\\Users\\ana\\Downloads\\VANTIRO_Setup.exe", arguments);
  std::vector<std::string> read;
  for (const std::wstring& argument : split_command_line(line)) read.push_back(narrow(argument));
  // Every argument must come back unchanged and in order, with the program name not among them.
  EXPECT_EQ(read, arguments);
}

}  // namespace
}  // namespace vantiro
