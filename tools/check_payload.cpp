// Build step: reads a ready container file (VANTIRO_PAYLOAD) with the
// program's own reader and checks every entry as --verify-payload would,
// so that a truncated or damaged container fails the build instead of the
// install. Prints the report; exits 1 with the reader's text on a fault.
//
// Usage: vantiro_check_payload <container file>
#include <string>

#include "common/console.h"
#include "common/file_io.h"
#include "common/text.h"
#include "payload/container.h"

int main(int argc, char** argv) {
  using namespace vantiro;
  if (argc != 2) {
    write_stderr("Usage: vantiro_check_payload <container file>\n");
    return 1;
  }
  const auto bytes = read_file(path_from_utf8(argv[1]));
  if (!bytes) {
    write_stderr("Payload check failed: cannot read " + std::string(argv[1]) + ": " + bytes.error() + "\n");
    return 1;
  }
  const auto report = verify_payload(*bytes);
  if (!report) {
    write_stderr("Payload check failed: " + std::string(argv[1]) + ": " + report.error() + "\n");
    return 1;
  }
  write_stdout(*report + "\n");
  return 0;
}
