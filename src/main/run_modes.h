// The entry point's choice of run mode: one mode per process, picked from
// the first argument (or, without arguments, from the program's own file
// name), turned into the process exit code (0 or 1).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "elevation/elevation.h"

namespace vantiro {

// The window modes, each returning the exit code, and the elevation steps
// of the installer check before the installer window. Tests replace them;
// production uses the defaults. The uninstaller receives the whole command
// line, its mode argument first (nothing when the program's name chose it).
struct WindowModes {
  std::function<int()> installer;
  std::function<int(const std::vector<std::string>& arguments)> uninstaller;
  ElevationSteps elevation;
};

// The window modes of this build.
WindowModes default_window_modes();

// Arguments after the program name, as UTF-8.
std::vector<std::string> command_line_arguments();

// Whether any argument asks for text output, which attaches the parent's
// console.
bool wants_console(const std::vector<std::string>& arguments);

// Runs the mode the arguments choose and returns the exit code.
int run_mode(const std::vector<std::string>& arguments,
             const WindowModes& windows = default_window_modes());

// The six usage lines, each ended by a line feed.
std::string usage_text();

}  // namespace vantiro
