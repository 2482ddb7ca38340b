// The installer window's side of the worker machinery: its events, its
// queue and notification message, its run state, and the worker that runs
// the install sequence.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"
#include "install/install.h"
#include "run_log/run_log.h"
#include "ui/worker.h"

namespace vantiro {

// Posted to the installer window after each queued InstallEvent.
inline constexpr UINT WM_INSTALL_EVENT = WM_APP + 1;

// The install sequence returned a result (always the last event of a run).
struct InstallDone {
  InstallResult result;
};

// The install sequence returned this error text (always the last event).
struct InstallFailed {
  std::string error;
};

using InstallEvent = std::variant<ProgressEvent, InstallDone, InstallFailed>;

// The process-wide queue of install events (message WM_INSTALL_EVENT).
EventQueue<InstallEvent>& install_events();

// The installer window's run state: `busy` from an accepted start until
// Done or Failed is applied; `launch_target` the installed program once an
// install has succeeded.
class InstallerState : public RunState {
 public:
  // Done or Failed applied: idle again, with the program to launch after a
  // success.
  void finish(std::optional<std::filesystem::path> launch_target);
  std::optional<std::filesystem::path> launch_target() const;
  // A new window starts idle with nothing to launch.
  void reset();

 private:
  std::optional<std::filesystem::path> launch_target_;
};

// The process-wide installer state.
InstallerState& installer_state();

// The sink the install worker hands run_install: each line is posted to
// the installer window as a ProgressEvent.
using WindowProgressSink = EventProgressSink<InstallEvent>;

// Appends `event` to install_events() and posts WM_INSTALL_EVENT.
void post_install_event(HWND window, InstallEvent event);

// Window thread: every queued install event in order.
std::vector<InstallEvent> take_install_events();

// Runs run_install(options) on a new detached worker thread, posting its
// lines to `window` (and writing them and the outcome into `log`, when
// there is one) and then InstallDone or InstallFailed. `environment` is
// the production one except in tests. The error text says the thread
// could not be started (nothing was posted then).
Status start_install_worker(InstallOptions options, HWND window,
                            InstallEnvironment environment = {},
                            std::shared_ptr<RunLog> log = {});

}  // namespace vantiro
