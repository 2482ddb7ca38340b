/*
 * Holds the process-wide install event queue and installer run state, each a function-local static
 * created on first use, and starts the worker that runs the install sequence. The worker wraps the
 * window's sink in a LoggingProgressSink that is also given the run log, and runs run_install
 * inside guarded, whose result carries either an error text or an InstallResult. The lambda's
 * return value is the run's one final event: InstallFailed, with the error also written to the
 * log, or InstallDone.
 */
#include "ui/install_worker.h"

#include <utility>

#include "common/guarded.h"
#include "common/text.h"

namespace vantiro {

EventQueue<InstallEvent>& install_events() {
  static EventQueue<InstallEvent> queue(WM_INSTALL_EVENT);
  return queue;
}

void InstallerState::finish(std::optional<std::filesystem::path> launch_target) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A null target leaves any earlier launch target in place, so only a successful run changes what
  // the launch button starts.
  end_run_locked();
  if (launch_target) launch_target_ = std::move(launch_target);
}

std::optional<std::filesystem::path> InstallerState::launch_target() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return launch_target_;
}

void InstallerState::reset() {
  const std::lock_guard<std::mutex> lock(mutex_);
  end_run_locked();
  launch_target_.reset();
}

InstallerState& installer_state() {
  static InstallerState state;
  return state;
}

void post_install_event(HWND window, InstallEvent event) {
  install_events().post(window, std::move(event));
}

std::vector<InstallEvent> take_install_events() { return install_events().take_all(); }

Status start_install_worker(InstallOptions options, HWND window, InstallEnvironment environment,
                            std::shared_ptr<RunLog> log) {
  return start_sequence_worker<InstallEvent>(
      install_events(), window,
      [options = std::move(options), environment = std::move(environment),
       log = std::move(log)](ProgressSink& sink) -> InstallEvent {
        LoggingProgressSink logged(sink, log);
        auto result = guarded([&] { return run_install(options, logged, environment); });
        if (!result) {
          if (log) log->error(result.error());
          return InstallFailed{result.error()};
        }
        if (log) log->line("Installation complete: " + display(result->exe_path));
        return InstallDone{std::move(result).value()};
      });
}

}  // namespace vantiro
