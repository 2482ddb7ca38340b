// Standard output and standard error for the text modes. Text is UTF-8;
// a console gets it as UTF-16, a pipe or file as UTF-8 bytes. A missing or
// unusable handle silently drops the text.
#pragma once

#include <string_view>

namespace vantiro {

// Attaches to the parent process's console and routes standard handles
// that were not already redirected to it.
void attach_parent_console();

void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

}  // namespace vantiro
