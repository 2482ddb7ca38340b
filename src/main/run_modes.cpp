/*
 * Maps the command line to one run mode and that mode's exit code. run_mode checks the first
 * argument against each known spelling in turn. Text modes hand the rest of the arguments to their
 * handlers, and window modes go through the WindowModes functions. With no arguments, the
 * program's own file name and the elevation handover pick the window.
 */
#include "main/run_modes.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "common/command_line.h"
#include "common/console.h"
#include "common/environment.h"
#include "common/guarded.h"
#include "common/text.h"
#include "elevation/elevation.h"
#include "main/silent_install.h"
#include "main/silent_uninstall.h"
#include "payload/container.h"
#include "payload/packer.h"
#include "ui/installer_window.h"
#include "ui/uninstaller_window.h"
#include "uninstall/uninstall.h"

namespace vantiro {
namespace {

using Arguments = std::vector<std::string>;

// Drops the mode argument; run_mode calls it only when there is at least one argument.
Arguments rest(const Arguments& arguments) { return Arguments(arguments.begin() + 1, arguments.end()); }

int print_usage() {
  write_stdout(usage_text());
  return 0;
}

int verify_embedded_payload() {
  auto report = guarded([] { return verify_payload(); });
  if (!report) {
    write_stderr("PAYLOAD VERIFY FAILED: " + report.error() + "\n");
    return 1;
  }
  write_stdout(*report + "\n");
  return 0;
}

bool named_as_uninstaller() {
  const auto self = current_exe_path();
  // A path that cannot be read counts as not the uninstaller.
  return self && is_uninstaller_name(*self);
}

int run_without_arguments(const WindowModes& windows) {
  // Checked before the elevation handover, so a copy named as the uninstaller never starts the
  // installer's elevation.
  if (named_as_uninstaller()) return windows.uninstaller({});
  // When an elevated copy has taken over, this process ends with 0 and opens no window.
  if (handed_over_to_elevated_installer(windows.elevation)) return 0;
  return windows.installer();
}

}  // namespace

std::vector<std::string> command_line_arguments() {
  std::vector<std::string> arguments;
  for (const std::wstring& argument : split_command_line(GetCommandLineW())) {
    arguments.push_back(narrow(argument));
  }
  return arguments;
}

bool wants_console(const std::vector<std::string>& arguments) {
  static constexpr std::array<std::string_view, 6> kTextModes = {
      "-h", "--help", "--silent", "--pack-payload", "--verify-payload", "--silent-uninstall"};
  // Every argument is scanned, not only the first, so any text-mode spelling anywhere attaches the
  // console.
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return std::find(kTextModes.begin(), kTextModes.end(), argument) != kTextModes.end();
  });
}

WindowModes default_window_modes() {
  const auto uninstaller = [](const Arguments& arguments) {
    return run_uninstaller_window_mode(arguments);
  };
  return WindowModes{run_installer_window_mode, uninstaller, ElevationSteps{}};
}

int run_mode(const std::vector<std::string>& arguments, const WindowModes& windows) {
  if (arguments.empty()) return run_without_arguments(windows);
  const std::string& mode = arguments.front();
  if (mode == "-h" || mode == "--help") return print_usage();
  if (mode == "--silent") return run_silent_install(rest(arguments));
  if (mode == "--silent-uninstall") return run_silent_uninstall(rest(arguments));
  // The mode argument goes along: "--uninstall-elevated" in first place is
  // what tells the elevated copy to skip the uninstaller check.
  if (mode == "--uninstall" || mode == "--uninstall-elevated") {
    return windows.uninstaller(arguments);
  }
  // Goes straight to the installer window without the handover, so the elevated copy does not try
  // to hand over again.
  if (mode == "--gui-elevated") return windows.installer();
  if (mode == "--verify-payload") return verify_embedded_payload();
  if (mode == "--pack-payload") return pack_payload(rest(arguments));
  // Any other first argument, including an option such as "--install-dir" given without a mode,
  // ends with 1.
  write_stderr("Unknown argument: " + mode + "\n");
  return 1;
}

std::string usage_text() {
  return "VANTIRO Setup Installer\n"
         "Usage:\n"
         "  VANTIRO_Setup.exe                    Launch interactive GUI installer\n"
         "  VANTIRO_Setup.exe --uninstall        Launch native GUI uninstaller\n"
         "  VANTIRO_Setup.exe --verify-payload   Verify embedded files CRC32\n"
         "  VANTIRO_Setup.exe --silent [--install-dir DIR] [--export-dir DIR] [--sketchup "
         "2021,2024,2026] [--sketchup-root DIR] [--skip-redist] [--no-shortcuts] "
         "[--no-registry]\n";
}

}  // namespace vantiro
