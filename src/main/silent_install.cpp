#include "main/silent_install.h"

#include "common/console.h"

namespace vantiro {

// Replaced by the install sequence when it lands.
int run_silent_install(const std::vector<std::string>&) {
  write_stderr("SILENT INSTALL FAILED: the install sequence is not available in this build\n");
  return 1;
}

}  // namespace vantiro
