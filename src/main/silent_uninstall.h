// "--silent-uninstall": an uninstall without any window, for scripts.
#pragma once

#include <string>
#include <vector>

#include "uninstall/uninstall.h"

namespace vantiro {

// The options of a silent uninstall: find_uninstall_dir() and plugin
// removal first, then the arguments as read_silent_options reads them
// ("--install-dir DIR", "--keep-sketchup").
UninstallOptions silent_uninstall_options(const std::vector<std::string>& arguments);

// `arguments` are those after "--silent-uninstall". Prints progress and the
// summary line; always returns 0. The running program, and with it a
// folder that still holds it, stays in place.
int run_silent_uninstall(const std::vector<std::string>& arguments);

}  // namespace vantiro
