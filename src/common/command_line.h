// The program's own command line split into its arguments by the rules of
// CommandLineToArgvW, without that function: it lives in shell32, which the
// text modes would otherwise load (with everything it loads in turn) just
// to read their switches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantiro {

// The arguments after the program name, each as CommandLineToArgvW hands
// it back. The program name ends at the next double quote when it starts
// with one, else at the first blank, and knows no escapes. Then 2n
// backslashes before a double quote become n and the quote opens or closes
// a quoted part, 2n+1 become n and a literal quote; other backslashes
// stand as they are; within a quoted part, a double quote doubled ends the
// part with one literal quote, and three in a row give one quote and stay
// inside it.
std::vector<std::wstring> split_command_line(std::wstring_view command_line);

}  // namespace vantiro
