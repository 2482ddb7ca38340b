// The uninstaller window: shows the installation folder it is about to
// remove, offers to remove the SketchUp plugins too, runs the uninstall on
// a worker thread while a status line and a progress bar follow it, and,
// once the uninstall has finished and the window is closed, hands the
// removal of the uninstaller and its emptied folder to the self-removal.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "elevation/elevation.h"
#include "ui/uninstall_worker.h"
#include "uninstall/self_removal.h"
#include "uninstall/uninstall.h"
#include "win32_theme/theme.h"

namespace vantiro {

inline constexpr wchar_t UNINSTALLER_WINDOW_CLASS[] = L"VANTIRO_UNINSTALL_WINDOW_V1";

// Control identifiers (labels and the folder text have 0).
enum UninstallerControlId : int {
  ID_REMOVE_PLUGINS = 601,
  ID_UNINSTALL_PROGRESS = 602,
  ID_UNINSTALL_STATUS = 603,
  ID_UNINSTALL_START = 604,   // "Uninstall", later "Done"
  ID_UNINSTALL_CANCEL = 605,  // "Cancel", later "Close"
};

// What tests replace: how an accepted start runs the uninstall (the
// production worker with the production environment by default).
struct UninstallerWindowSeams {
  std::function<Status(UninstallOptions options, HWND window)> start_uninstall =
      [](UninstallOptions options, HWND window) {
        return start_uninstall_worker(std::move(options), window, {}, uninstaller_state().log());
      };
};

// Registers the class, creates and shows the uninstaller window for
// `theme` working on `install_dir`, calls `created` with its handle and
// runs the message loop until the window is gone. 0 after the loop, 1 when
// the window could not be created. uninstaller_state() then tells whether
// the uninstall finished.
int run_uninstaller_window(HINSTANCE instance, const Theme& theme,
                           const std::filesystem::path& install_dir,
                           const UninstallerWindowSeams& seams,
                           const std::function<void(HWND)>& created = {});

// The DPI the uninstaller window is laid out at on the primary monitor
// whose DPI is `screen_dpi`: smaller when it would not fit the work area.
int uninstaller_layout_dpi(int screen_dpi);

// The status line after the uninstall, naming the SketchUp years whose
// plugin was removed; for an uninstall that was refused or left files
// behind, that it failed (its whole reason, incomplete_uninstall_text,
// goes into a message box).
std::string uninstall_final_text(const UninstallReport& report);

// The folder of the first "--install-dir" that has a value after it, made
// absolute against the current folder; nothing without one.
std::optional<std::filesystem::path> install_dir_argument(
    const std::vector<std::string>& arguments);

// What the window mode takes from its surroundings; production uses the
// defaults.
struct UninstallerModeSeams {
  ElevationSteps elevation;
  UninstallerWindowSeams window;
  std::function<void(const std::filesystem::path& install_dir)> schedule_self_removal =
      vantiro::schedule_self_removal;
  std::function<void(HWND)> created;  // the window, once shown
};

// The uninstaller window mode. `arguments` is the whole command line after
// the program name, the mode argument included ("--uninstall" or
// "--uninstall-elevated"; empty for a program started without arguments
// whose name makes it the uninstaller). Chooses the folder, runs the
// uninstaller check unless "--uninstall-elevated" is among the arguments,
// runs the window and, when the uninstall finished, schedules the
// self-removal. Returns the exit code.
int run_uninstaller_window_mode(const std::vector<std::string>& arguments,
                                const UninstallerModeSeams& seams = {});

}  // namespace vantiro
