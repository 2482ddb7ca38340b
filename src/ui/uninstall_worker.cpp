/*
 * Holds the uninstaller's process-wide event queue and run state, and starts the uninstall worker.
 * The worker runs the uninstall through a logging sink and returns UninstallDone, which the window
 * thread drains from the queue with take_uninstall_events. Every UninstallerState method takes the
 * inherited mutex, so the window thread and the worker see consistent fields.
 */
#include "ui/uninstall_worker.h"

#include <utility>

namespace vantiro {

EventQueue<UninstallEvent>& uninstall_events() {
  // A function-local static, built once on the first call; C++ makes that first initialization
  // thread-safe.
  static EventQueue<UninstallEvent> queue(WM_UNINSTALL_EVENT);
  return queue;
}

void UninstallerState::reset(std::filesystem::path install_dir) {
  const std::lock_guard<std::mutex> lock(mutex_);
  end_run_locked();
  uninstall_finished_ = false;
  remove_afterwards_ = false;
  install_dir_ = std::move(install_dir);
}

std::optional<std::filesystem::path> UninstallerState::start() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A second press while busy gets nothing, so at most one run is accepted at a time.
  if (busy_) return std::nullopt;
  busy_ = true;
  return install_dir_;
}

void UninstallerState::finish(bool remove_afterwards) {
  const std::lock_guard<std::mutex> lock(mutex_);
  end_run_locked();
  uninstall_finished_ = true;
  remove_afterwards_ = remove_afterwards;
}

bool UninstallerState::uninstall_finished() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return uninstall_finished_;
}

std::filesystem::path UninstallerState::install_dir() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return install_dir_;
}

std::optional<std::filesystem::path> UninstallerState::finished_install_dir() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Both flags are needed: a finish with remove_afterwards false, where the folder never held the
  // installation, yields nothing, and no self-removal is scheduled.
  if (!uninstall_finished_ || !remove_afterwards_) return std::nullopt;
  return install_dir_;
}

UninstallerState& uninstaller_state() {
  static UninstallerState state;
  return state;
}

void post_uninstall_event(HWND window, UninstallEvent event) {
  uninstall_events().post(window, std::move(event));
}

std::vector<UninstallEvent> take_uninstall_events() { return uninstall_events().take_all(); }

Status start_uninstall_worker(UninstallOptions options, HWND window,
                              UninstallEnvironment environment, std::shared_ptr<RunLog> log) {
  return start_sequence_worker<UninstallEvent>(
      uninstall_events(), window,
      [options = std::move(options), environment = std::move(environment),
       log = std::move(log)](ProgressSink& sink) -> UninstallEvent {
        LoggingProgressSink logged(sink, log);
        UninstallReport report = run_uninstall(options, logged, environment);
        // Exactly one of these two lines is written, chosen by report.complete(). Without a log
        // neither is written, but UninstallDone is still returned.
        if (log && !report.complete()) log->error(incomplete_uninstall_text(report));
        if (log && report.complete()) log->line("Uninstall complete.");
        return UninstallDone{std::move(report)};
      });
}

}  // namespace vantiro
