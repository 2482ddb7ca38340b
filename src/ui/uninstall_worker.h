// The uninstaller window's side of the worker machinery: its events, its
// queue and notification message, its run state with the folder it works
// on, and the worker that runs the uninstall sequence.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "common/result.h"
#include "run_log/run_log.h"
#include "uninstall/uninstall.h"
#include "ui/worker.h"

namespace vantiro {

// Posted to the uninstaller window after each queued UninstallEvent.
inline constexpr UINT WM_UNINSTALL_EVENT = WM_APP + 2;

// The uninstall sequence returned (always the last event of a run; the
// sequence has no error result, so there is no failure event).
struct UninstallDone {
  UninstallReport report;
};

using UninstallEvent = std::variant<ProgressEvent, UninstallDone>;

// The process-wide queue of uninstall events (message WM_UNINSTALL_EVENT).
EventQueue<UninstallEvent>& uninstall_events();

// The uninstaller window's run state: the folder it works on, `busy` from
// an accepted start until Done is applied, `uninstall_finished` once Done
// has been applied, and whether the finished uninstall may remove the
// uninstaller and its folder, which the window mode reads after its
// message loop to start the self-removal. It also holds the log of the
// run in progress, which the worker writes.
class UninstallerState : public RunState {
 public:
  // A new window: idle, nothing finished, working on `install_dir`.
  void reset(std::filesystem::path install_dir);
  // The start button: when no run is active, marks one active and returns
  // the folder to uninstall; nothing while a run is active.
  std::optional<std::filesystem::path> start();
  // Done applied: idle, and finished for good; `remove_afterwards` when
  // the uninstall was complete in a folder that held the installation.
  void finish(bool remove_afterwards);
  bool uninstall_finished() const;
  std::filesystem::path install_dir() const;
  // After the loop: the folder to remove, when the uninstall finished and
  // may remove it.
  std::optional<std::filesystem::path> finished_install_dir() const;

 private:
  std::filesystem::path install_dir_;
  bool uninstall_finished_ = false;
  bool remove_afterwards_ = false;
};

// The process-wide uninstaller state.
UninstallerState& uninstaller_state();

// The sink the uninstall worker hands run_uninstall: each line is posted
// to the uninstaller window as a ProgressEvent.
using UninstallWindowSink = EventProgressSink<UninstallEvent>;

// Appends `event` to uninstall_events() and posts WM_UNINSTALL_EVENT.
void post_uninstall_event(HWND window, UninstallEvent event);

// Window thread: every queued uninstall event in order.
std::vector<UninstallEvent> take_uninstall_events();

// Runs run_uninstall(options) on a new detached worker thread, posting its
// lines to `window` (and writing them and the outcome into `log`, when
// there is one) and then UninstallDone. `environment` is the production
// one except in tests. The error text says the thread could not be
// started (nothing was posted then).
Status start_uninstall_worker(UninstallOptions options, HWND window,
                              UninstallEnvironment environment = {},
                              std::shared_ptr<RunLog> log = {});

}  // namespace vantiro
