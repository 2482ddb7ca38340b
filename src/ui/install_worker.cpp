#include "ui/install_worker.h"

#include <utility>

namespace vantiro {

EventQueue<InstallEvent>& install_events() {
  static EventQueue<InstallEvent> queue(WM_INSTALL_EVENT);
  return queue;
}

void InstallerState::cancel_start() {
  const std::lock_guard<std::mutex> lock(mutex_);
  busy_ = false;
}

void InstallerState::finish(std::optional<std::filesystem::path> launch_target) {
  const std::lock_guard<std::mutex> lock(mutex_);
  busy_ = false;
  if (launch_target) launch_target_ = std::move(launch_target);
}

std::optional<std::filesystem::path> InstallerState::launch_target() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return launch_target_;
}

void InstallerState::reset() {
  const std::lock_guard<std::mutex> lock(mutex_);
  busy_ = false;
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

Status start_install_worker(InstallOptions options, HWND window, InstallEnvironment environment) {
  return start_sequence_worker<InstallEvent>(
      install_events(), window,
      [options = std::move(options), environment = std::move(environment)](
          ProgressSink& sink) -> InstallEvent {
        auto result = run_install(options, sink, environment);
        if (!result) return InstallFailed{result.error()};
        return InstallDone{std::move(result).value()};
      });
}

}  // namespace vantiro
