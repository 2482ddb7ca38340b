// The installer window: proposes the installation and export folders, shows
// the SketchUp releases and runtimes it found, and runs the install on a
// worker thread while it shows a status line, a progress bar and a log.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "install/install.h"
#include "install/prerequisites.h"
#include "elevation/user_launch.h"
#include "ui/install_worker.h"
#include "win32_theme/theme.h"

namespace vantiro {

inline constexpr wchar_t INSTALLER_WINDOW_CLASS[] = L"VANTIRO_SETUP_WINDOW_V1";

// Control identifiers.
enum InstallerControlId : int {
  ID_INSTALL_DIR = 101,
  ID_INSTALL_BROWSE = 102,
  ID_EXPORT_DIR = 103,
  ID_EXPORT_BROWSE = 104,
  ID_SKETCHUP_FIRST = 200,  // 200 + year - 2021, for 2021 to 2026
  ID_RUNTIMES = 301,
  ID_FORCE_VULKAN = 302,
  ID_SHORTCUTS = 303,
  ID_PROGRESS = 401,
  ID_STATUS = 402,
  ID_LOG = 403,
  ID_START = 501,
  ID_CLOSE = 502,
};

// What tests replace: how an accepted start runs the install (the
// production worker with the production environment by default).
struct InstallerWindowSeams {
  std::function<Status(InstallOptions options, HWND window)> start_install =
      [](InstallOptions options, HWND window) {
        return start_install_worker(std::move(options), window);
      };
  // "Launch VANTIRO" (elevation/user_launch.h).
  std::function<Status(const std::filesystem::path& program)> launch =
      [](const std::filesystem::path& program) { return launch_for_user(program); };
};

// Registers the class, creates and shows the installer window for `theme`,
// calls `created` with its handle and runs the message loop until the
// window is gone. 0 after the loop, 1 when the window could not be created.
int run_installer_window(HINSTANCE instance, const Theme& theme, const InstallerWindowSeams& seams,
                         const std::function<void(HWND)>& created = {});

// The DPI the installer window is laid out at on the primary monitor
// whose DPI is `screen_dpi`: smaller when it would not fit the work area.
int installer_layout_dpi(int screen_dpi);

// The installer window mode: window start-up, the window and its loop, and
// window shut-down. Returns the exit code.
int run_installer_window_mode();

// The three lines of the machine summary, separated by line feeds.
std::string information_text(const VulkanRuntimeInfo& vulkan, bool vc_runtime,
                             const std::optional<std::string>& gpu);

// The text of the message box that follows a successful install.
std::string install_summary(const InstallResult& result);

}  // namespace vantiro
