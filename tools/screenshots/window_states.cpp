// Brings the real installer or uninstaller window into one of its states
// and writes what the screen shows as a PNG. Run by tools/screenshots.sh in
// a throwaway Wine prefix: the installs and uninstalls it makes are real
// ones, in the prefix's default folders, with a Visual C++ download that is
// refused on this machine.
//
// usage: window_states.exe <state> <out.png>
//   ready              the window as it opens
//   installing         an install held half-way (after the renderer is written)
//   complete-message   the summary box after a successful install
//   complete           the window once the summary box is closed
//   failed-message     the error box of an install into an unusable export folder
//   failed             the window once the error box is closed
//   uninstall-ready    the uninstaller window as it opens on an installation
//   uninstalling       its uninstall held at the SketchUp plugins
//   uninstall-finished the uninstaller window once the uninstall has finished
//   uninstall-failed-message  the error box of an uninstall that could not
//                      remove the renderer (held open meanwhile)
//   uninstall-failed   the uninstaller window once that error box is closed
//   contrast-<state>   any of these in High Contrast (forced on, with a black
//                      high-contrast colour scheme)
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "common/handle.h"
#include "common/text.h"
#include "install/folders.h"
#include "support/window_driver.h"
#include "ui/install_worker.h"
#include "ui/installer_window.h"
#include "ui/uninstall_worker.h"
#include "ui/uninstaller_window.h"
#include "ui/worker.h"
#include "win32_theme/theme.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t HOLD_AT_PERCENT = 58;  // "[OK] Installed VANTIRO.exe ..."

// Holds the sequence after the first line at or past a percentage until
// released, so that the window can be seen mid-install.
class HoldingSink final : public ProgressSink {
 public:
  HoldingSink(ProgressSink& next, HANDLE held, HANDLE release, std::uint32_t hold_at = HOLD_AT_PERCENT)
      : next_(next), held_(held), release_(release), hold_at_(hold_at) {}
  void report(int percent, std::string_view line) override {
    next_.report(percent, line);
    if (!holding_done_ && percent >= static_cast<int>(hold_at_)) {
      holding_done_ = true;
      SetEvent(held_);
      WaitForSingleObject(release_, INFINITE);
    }
  }

 private:
  ProgressSink& next_;
  HANDLE held_;
  HANDLE release_;
  std::uint32_t hold_at_;
  bool holding_done_ = false;
};

InstallEnvironment offline_environment() {
  InstallEnvironment environment;
  environment.prerequisites.vc_redist_url = "http://127.0.0.1:1/vc_redist.x64.exe";
  return environment;
}

struct Run {
  std::string state;
  fs::path out;
  unique_handle held{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  unique_handle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  int status = 1;
};

RECT frame_of(HWND window) {
  RECT frame{};
  GetWindowRect(window, &frame);
  return frame;
}

RECT union_of(RECT a, const RECT& b) {
  UnionRect(&a, &a, &b);
  return a;
}

bool capture(HWND window, const RECT& area, const fs::path& out) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(400);  // let the X server show what was painted
  return test::capture_png(area, out);
}

void click(HWND window, int id) { PostMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

// The controller, on a thread of its own while the window thread runs the
// message loop.
void drive(Run& run, HWND window, DWORD window_thread) {
  Sleep(500);
  const std::string& state = run.state;
  bool captured = false;
  if (state == "ready") {
    captured = capture(window, frame_of(window), run.out);
  } else {
    if (state.rfind("failed", 0) == 0) {
      const fs::path not_a_folder = fs::temp_directory_path() / L"VANTIRO Exports";
      HANDLE file = CreateFileW(not_a_folder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      SendMessageW(GetDlgItem(window, ID_EXPORT_DIR), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(not_a_folder.c_str()));
    }
    click(window, ID_START);
    if (state == "installing") {
      WaitForSingleObject(run.held.get(), 60000);
      Sleep(300);  // the held line reaches the window
      captured = capture(window, frame_of(window), run.out);
      SetEvent(run.release.get());
    }
    std::optional<test::MessageBoxSeen> box;
    test::wait_until([&] { return (box = test::find_message_box(window_thread)).has_value(); }, 120s);
    if (box && (state == "complete-message" || state == "failed-message")) {
      captured = capture(window, union_of(frame_of(window), frame_of(box->box)), run.out);
    }
    if (box) {
      PostMessageW(box->box, WM_COMMAND, IDOK, 0);
      test::wait_until([&] { return !IsWindow(box->box); }, 10s);
    }
    if (state == "complete" || state == "failed") captured = capture(window, frame_of(window), run.out);
  }
  run.status = captured ? 0 : 1;
  if (!captured) std::fprintf(stderr, "window_states: nothing captured for %s\n", state.c_str());
  PostMessageW(window, WM_COMMAND, ID_CLOSE, 0);
}

// --- the uninstaller window ----------------------------------------------------

constexpr std::uint32_t UNINSTALL_HOLD_AT_PERCENT = 66;  // "Removing SketchUp Riva Rare plugins (2021-2026)..."

class SilentSink final : public ProgressSink {
 public:
  void report(int, std::string_view) override {}
};

// An installation to remove: the sample files with the plugin for two
// SketchUp releases, registered and with shortcuts.
Result<fs::path> install_something() {
  InstallOptions options;
  options.install_dir = default_install_dir();
  options.export_dir = default_export_dir();
  options.sketchup_versions = {2024, 2026};
  options.install_prerequisites = false;
  SilentSink sink;
  auto result = run_install(options, sink, offline_environment());
  if (!result) return fail(result.error());
  return options.install_dir;
}

void drive_uninstaller(Run& run, HWND window, DWORD window_thread, const fs::path& installed) {
  Sleep(500);
  bool captured = false;
  const bool failing = run.state.rfind("uninstall-failed", 0) == 0;
  if (run.state == "uninstall-ready") {
    captured = capture(window, frame_of(window), run.out);
  } else {
    // A renderer that stays open without delete sharing cannot be removed:
    // the uninstall ends partial.
    unique_hfile held;
    if (failing) {
      held.reset(CreateFileW((installed / L"VANTIRO.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    }
    click(window, ID_UNINSTALL_START);
    if (run.state == "uninstalling") {
      WaitForSingleObject(run.held.get(), 60000);
      Sleep(300);  // the held line reaches the window
      captured = capture(window, frame_of(window), run.out);
      SetEvent(run.release.get());
    }
    if (failing) {
      std::optional<test::MessageBoxSeen> box;
      test::wait_until([&] { return (box = test::find_message_box(window_thread)).has_value(); }, 120s);
      if (box && run.state == "uninstall-failed-message") {
        captured = capture(window, union_of(frame_of(window), frame_of(box->box)), run.out);
      }
      if (box) {
        PostMessageW(box->box, WM_COMMAND, IDOK, 0);
        test::wait_until([&] { return !IsWindow(box->box); }, 10s);
      }
      if (run.state == "uninstall-failed") captured = capture(window, frame_of(window), run.out);
    } else {
      test::wait_until([&] { return test::text_of(GetDlgItem(window, ID_UNINSTALL_START)) == "Done"; }, 120s);
      if (run.state == "uninstall-finished") captured = capture(window, frame_of(window), run.out);
    }
  }
  run.status = captured ? 0 : 1;
  if (!captured) std::fprintf(stderr, "window_states: nothing captured for %s\n", run.state.c_str());
  // Cancel in the ready state; "Close" otherwise. The process runs no
  // self-removal: that is the window mode's, after its loop.
  PostMessageW(window, WM_COMMAND, ID_UNINSTALL_CANCEL, 0);
}

int uninstaller_states(Run& run) {
  const auto installed = install_something();
  if (!installed) {
    std::fprintf(stderr, "window_states: %s\n", installed.error().c_str());
    return 1;
  }
  UninstallerWindowSeams seams;
  seams.start_uninstall = [&run](UninstallOptions options, HWND window) {
    return start_sequence_worker<UninstallEvent>(
        uninstall_events(), window, [&run, options = std::move(options)](ProgressSink& sink) -> UninstallEvent {
          if (run.state != "uninstalling") return UninstallDone{run_uninstall(options, sink)};
          HoldingSink holding(sink, run.held.get(), run.release.get(), UNINSTALL_HOLD_AT_PERCENT);
          return UninstallDone{run_uninstall(options, holding)};
        });
  };
  Theme theme = window_startup(uninstaller_layout_dpi);
  std::thread controller;
  const int code = run_uninstaller_window(GetModuleHandleW(nullptr), theme, *installed, seams, [&](HWND window) {
    const DWORD window_thread = GetCurrentThreadId();
    controller = std::thread([&run, window, window_thread, folder = *installed] {
      drive_uninstaller(run, window, window_thread, folder);
    });
  });
  if (controller.joinable()) controller.join();
  window_shutdown(theme);
  return code != 0 ? code : run.status;
}

}  // namespace
}  // namespace vantiro

int wmain(int argc, wchar_t** argv) {
  using namespace vantiro;
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_states.exe <state> <out.png>\n");
    return 2;
  }
  Run run;
  run.state = narrow(argv[1]);
  run.out = argv[2];
  // "contrast-<state>": the state as a High Contrast theme shows it.
  std::optional<test::HighContrastScope> contrast;
  if (run.state.rfind("contrast-", 0) == 0) {
    run.state.erase(0, std::string_view("contrast-").size());
    contrast.emplace();
  }
  if (run.state.rfind("uninstall", 0) == 0) return uninstaller_states(run);

  InstallerWindowSeams seams;
  seams.start_install = [&run](InstallOptions options, HWND window) {
    if (run.state != "installing") return start_install_worker(std::move(options), window, offline_environment());
    return start_sequence_worker<InstallEvent>(
        install_events(), window,
        [&run, options = std::move(options)](ProgressSink& sink) -> InstallEvent {
          HoldingSink holding(sink, run.held.get(), run.release.get());
          auto result = run_install(options, holding, offline_environment());
          if (!result) return InstallFailed{result.error()};
          return InstallDone{std::move(result).value()};
        });
  };

  Theme theme = window_startup(installer_layout_dpi);  // as the program lays it out
  std::thread controller;
  const int code = run_installer_window(GetModuleHandleW(nullptr), theme, seams, [&](HWND window) {
    const DWORD window_thread = GetCurrentThreadId();
    controller = std::thread([&run, window, window_thread] { drive(run, window, window_thread); });
  });
  if (controller.joinable()) controller.join();
  window_shutdown(theme);
  return code != 0 ? code : run.status;
}
