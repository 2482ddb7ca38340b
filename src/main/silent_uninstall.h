// "--silent-uninstall": an uninstall without any window, for scripts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "uninstall/uninstall.h"

namespace vantiro {

// What a silent uninstall is asked: its options, the log file chosen with
// "--log FILE", and with "--remove-self" the removal of the uninstaller
// and its emptied folder after the process has ended (what the quiet
// uninstall command of the list of installed programs asks for).
struct SilentUninstallRequest {
  UninstallOptions options;
  std::optional<std::filesystem::path> log_file;
  bool remove_self = false;
};

// The request of a silent uninstall: find_uninstall_dir() and plugin
// removal first, then the arguments as read_silent_options reads them
// ("--install-dir DIR", "--keep-sketchup", "--log FILE", "--remove-self").
// The folder and the log file are made absolute as they are read.
SilentUninstallRequest silent_uninstall_request(const std::vector<std::string>& arguments);

// Its options alone.
UninstallOptions silent_uninstall_options(const std::vector<std::string>& arguments);

// `arguments` are those after "--silent-uninstall". Prints progress and
// the summary line and writes the run's log. Returns 0 when the
// installation was removed; 1, with the reason on standard error, when
// the uninstall was refused, left files behind or met another setup
// running. The running program, and with it a folder that still holds it,
// stays in place unless "--remove-self" asks for the self-removal.
int run_silent_uninstall(const std::vector<std::string>& arguments);

}  // namespace vantiro
