/*
 * Writes each progress event as one console line, its percentage padded to three characters.
 */
#include "install/progress.h"

#include <cstdio>
#include <string>

#include "common/console.h"

namespace vantiro {

void ConsoleProgressSink::report(int percent, std::string_view line) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "[%3d%%] ", percent);
  write_stdout(std::string(prefix) + std::string(line) + "\n");
}

}  // namespace vantiro
