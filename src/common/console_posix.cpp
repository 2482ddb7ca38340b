/*
 * POSIX console functions: attaching does nothing, and each write goes through stdio and is
 * flushed at once.
 */
#include <cstdio>

#include "common/console.h"

namespace vantiro {

void attach_parent_console() {}

void write_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vantiro
