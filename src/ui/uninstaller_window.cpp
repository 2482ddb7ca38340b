/*
 * The uninstaller window and its mode entry point. UninstallerWindow builds its controls from the
 * LAYOUT table. On Uninstall it takes the setup lock, opens a run log, disables the controls and
 * starts the worker through the seams. The worker's events arrive as WM_UNINSTALL_EVENT and are
 * applied on the window thread. A complete report marks the state finished and turns the buttons
 * into Done and Close, and an incomplete one returns the window to ready. After the loop,
 * run_uninstaller_window_mode reads uninstaller_state() to decide whether to schedule the
 * self-removal.
 */
#include "ui/uninstaller_window.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "common/handle.h"
#include "common/setup_lock.h"
#include "common/text.h"
#include "install/folders.h"
#include "run_log/run_log.h"
#include "ui/layout.h"
#include "ui/window_base.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

constexpr DWORD WINDOW_STYLE = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int CLIENT_WIDTH = 480;
constexpr int CLIENT_HEIGHT = 290;
constexpr int HEADER_HEIGHT = 62;

constexpr char WINDOW_TITLE[] = "Uninstall VANTIRO";
constexpr char HEADER_TITLE[] = "Uninstall VANTIRO";
constexpr char HEADER_SUBTITLE[] = "Remove VANTIRO application and SketchUp Riva Rare";
constexpr char READY_TEXT[] = "Click 'Uninstall' to remove VANTIRO from this computer.";
constexpr char ERROR_CAPTION[] = "Uninstall VANTIRO";
// The status line after an uninstall that did not complete; the whole
// reason, often longer than the line, is in the message box.
constexpr char REFUSED_TEXT[] = "Uninstall refused: nothing was removed.";
constexpr char INCOMPLETE_TEXT[] = "Uninstall incomplete: some files could not be removed.";

// ---------------------------------------------------------------------------
// Layout, in 96-DPI numbers: each row sits a fixed step below the one
// before it.
// ---------------------------------------------------------------------------

constexpr Span Y_LABEL = {78};
// Each row adds its step as a further term, so Y_BUTTONS holds seven terms (78, 20, 28, 26, 28,
// 24, 30), 234 at 96 DPI, each scaled on its own.
constexpr Span Y_FOLDER = Y_LABEL + Span{20};
constexpr Span Y_PLUGINS = Y_FOLDER + Span{28};
constexpr Span Y_SAFE = Y_PLUGINS + Span{26};
constexpr Span Y_STATUS = Y_SAFE + Span{28};
constexpr Span Y_PROGRESS = Y_STATUS + Span{24};
// The buttons' bottom edge is 234 + 34 = 268 at 96 DPI, inside the 290-high client area.
constexpr Span Y_BUTTONS = Y_PROGRESS + Span{30};

// Owner-drawn push buttons are painted by WindowBase::on_draw_item, and create_layout gives them
// the push_button accessible role.
constexpr DWORD PUSH_STYLE = WS_TABSTOP | BS_OWNERDRAW;

constexpr FontRole BODY = FontRole::body;
constexpr FontRole BOLD = FontRole::bold;

// Row order matters, because create_layout pairs controls[i] with LAYOUT[i]. The start button's x
// is 20 + 440 - 96 - 132 - 10 = 222, so it ends at 354, 10 before Cancel. Cancel's x is 364 and
// its right edge is 460, the right edge of the other rows.
constexpr std::array<ControlRow, 8> LAYOUT = {{
    {0, 0, "STATIC", SS_NOPREFIX, {20}, Y_LABEL, {440}, {18}, BOLD, "Install Folder:"},
    {0, 0, "STATIC", SS_NOPREFIX, {20}, Y_FOLDER, {440}, {20}, BODY, nullptr},
    {ID_REMOVE_PLUGINS, 0, "BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, {20}, Y_PLUGINS, {440}, {22},
     BODY, "Also remove SketchUp Riva Rare plugins (SketchUp 2021 - 2026)"},
    {0, 0, "STATIC", SS_NOPREFIX, {20}, Y_SAFE, {440}, {18}, BODY,
     "Your rendered images & .vantiro project files will be kept safe."},
    {ID_UNINSTALL_STATUS, 0, "STATIC", SS_NOPREFIX, {20}, Y_STATUS, {440}, {20}, BOLD, READY_TEXT},
    {ID_UNINSTALL_PROGRESS, 0, "STATIC", SS_OWNERDRAW, {20}, Y_PROGRESS, {440}, {18}, BODY, ""},
    {ID_UNINSTALL_START, 0, "BUTTON", PUSH_STYLE, {20, 440, -96, -132, -10}, Y_BUTTONS, {132}, {34},
     BOLD, "Uninstall"},
    {ID_UNINSTALL_CANCEL, 0, "BUTTON", PUSH_STYLE, {20, 440, -96}, Y_BUTTONS, {96}, {34}, BODY,
     "Cancel"},
}};

// The last two fields name the progress bar, which WindowBase paints and reports as a progress
// bar, and the start button. Enter presses the start button when focus is not on an owner-drawn
// button, and it is painted as primary.
constexpr WindowDesign DESIGN = {
    UNINSTALLER_WINDOW_CLASS, WINDOW_TITLE,          WINDOW_STYLE, CLIENT_WIDTH, CLIENT_HEIGHT,
    0,                        0,                     HEADER_HEIGHT, HEADER_TITLE, HEADER_SUBTITLE,
    LAYOUT,                   ID_UNINSTALL_PROGRESS, ID_UNINSTALL_START};

void set_text(HWND control, std::string_view text) { SetWindowTextW(control, widen(text).c_str()); }

bool is_checked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// ---------------------------------------------------------------------------
// The window.
// ---------------------------------------------------------------------------

// The handles the window needs after creation, stored once.
struct UninstallerControls {
  HWND remove_plugins = nullptr;
  HWND progress = nullptr;
  HWND status = nullptr;
  HWND start = nullptr;
  HWND cancel = nullptr;
};

class UninstallerWindow final : public WindowBase {
 public:
  UninstallerWindow(HINSTANCE instance, const Theme& theme, const fs::path& install_dir,
                    const UninstallerWindowSeams& seams)
      : WindowBase(instance, theme, DESIGN), seams_(seams) {
    // Events left by an earlier window in this process are cleared first, so they are not applied
    // to this one.
    uninstall_events().clear();
    uninstaller_state().reset(install_dir);
  }

 private:
  void on_create() override;
  void on_command(int id) override;
  // WindowBase reads this to keep the window open on WM_CLOSE and on a foreign WM_QUIT while a run
  // is active.
  bool run_active() const override { return uninstaller_state().busy(); }
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

  void store_controls();
  void on_uninstall_event();
  void on_start();
  void on_cancel();
  void on_start_failed(const std::string& error);
  void on_progress(const ProgressEvent& event);
  void on_done(const UninstallReport& report);
  void on_incomplete(const UninstallReport& report);
  void set_run_controls_enabled(bool enabled);

  const UninstallerWindowSeams& seams_;
  UninstallerControls controls_;
  // Held from an accepted start until Done is applied, on this thread.
  std::optional<SetupRunLock> run_lock_;
};

void UninstallerWindow::on_create() {
  // The folder text is computed once. The callback is only asked for rows with a null text, and
  // here that is only the folder label.
  const std::string folder = display(uninstaller_state().install_dir());
  create_layout([&](const ControlRow&) { return folder; });
  store_controls();
  // The plugins box starts checked.
  SendMessageW(controls_.remove_plugins, BM_SETCHECK, BST_CHECKED, 0);
}

LRESULT UninstallerWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_UNINSTALL_EVENT) {
    // One message drains every queued event, so later messages for events already taken find the
    // queue empty.
    on_uninstall_event();
    return 0;
  }
  return WindowBase::on_message(message, wparam, lparam);
}

void UninstallerWindow::store_controls() {
  // Controls are found by the ids from LAYOUT. Rows with id 0 are labels and are not stored.
  controls_.remove_plugins = GetDlgItem(window(), ID_REMOVE_PLUGINS);
  controls_.progress = GetDlgItem(window(), ID_UNINSTALL_PROGRESS);
  controls_.status = GetDlgItem(window(), ID_UNINSTALL_STATUS);
  controls_.start = GetDlgItem(window(), ID_UNINSTALL_START);
  controls_.cancel = GetDlgItem(window(), ID_UNINSTALL_CANCEL);
}

void UninstallerWindow::on_command(int id) {
  if (id == ID_UNINSTALL_START) on_start();
  if (id == ID_UNINSTALL_CANCEL) on_cancel();
}

void UninstallerWindow::on_start() {
  UninstallerState& state = uninstaller_state();
  // After a finished uninstall the start button closes the window instead of starting another run.
  if (state.uninstall_finished()) {  // the button reads "Done"
    DestroyWindow(window());
    return;
  }
  // start() returns a folder only when idle, and it marks the run busy. Every failure below
  // therefore goes through on_start_failed, which ends the start again.
  std::optional<fs::path> install_dir = state.start();
  if (!install_dir) return;  // a run is active

  UninstallOptions options;
  options.install_dir = std::move(*install_dir);
  options.remove_sketchup_plugins = is_checked(controls_.remove_plugins);
  // The run is already marked busy here. A failed lock goes to on_start_failed, so the Cancel
  // button and WM_CLOSE work again.
  auto lock = SetupRunLock::take();
  if (!lock) {
    on_start_failed(lock.error());
    return;
  }
  run_lock_ = std::move(*lock);
  // The log is optional; without one the run goes on unlogged. The default seam hands
  // uninstaller_state().log() to the worker.
  if (auto log = create_default_run_log()) {
    write_log_header(**log, "uninstaller window", uninstall_settings(options));
    state.set_log(std::move(*log));
  }
  set_run_controls_enabled(false);
  // 5% shows that the run has begun before the first progress event arrives.
  set_progress(5);
  // Once the worker has started, its events come back through WM_UNINSTALL_EVENT and end with
  // UninstallDone.
  if (Status started = seams_.start_uninstall(std::move(options), window()); !started) {
    on_start_failed(started.error());
  }
}

void UninstallerWindow::on_cancel() {
  // While a run is active, Cancel is ignored as WM_CLOSE is. Otherwise it closes the window.
  if (uninstaller_state().busy()) return;
  DestroyWindow(window());
}

// No worker: back to ready, with the reason on the status line and in a
// message box, so the user can try again or cancel.
void UninstallerWindow::on_start_failed(const std::string& error) {
  // The reason goes into the run log when one was opened.
  if (const std::shared_ptr<RunLog> log = uninstaller_state().log()) log->error(error);
  uninstaller_state().cancel_start();
  // The setup lock is released so that a later start can take it again.
  run_lock_.reset();
  set_run_controls_enabled(true);
  set_progress(0);
  set_text(controls_.status, error);
  focus(controls_.start);
  MessageBoxW(window(), widen(error).c_str(), widen(ERROR_CAPTION).c_str(), MB_OK | MB_ICONERROR);
}

void UninstallerWindow::on_uninstall_event() {
  for (const UninstallEvent& event : take_uninstall_events()) {
    // An event holds one of the two alternatives, so exactly one branch applies to it. Events are
    // applied in queue order.
    if (const auto* progress = std::get_if<ProgressEvent>(&event)) on_progress(*progress);
    if (const auto* done = std::get_if<UninstallDone>(&event)) on_done(done->report);
  }
}

void UninstallerWindow::on_progress(const ProgressEvent& event) {
  // The percent is clamped, so an event of 130 draws a full bar.
  set_progress(std::min<std::uint32_t>(event.percent, 100));
  set_text(controls_.status, event.line);
}

void UninstallerWindow::on_done(const UninstallReport& report) {
  if (!report.complete()) {
    on_incomplete(report);
    return;
  }
  // A folder that never held the installation is never this uninstall's.
  uninstaller_state().finish(report.held_installation);
  run_lock_.reset();
  set_progress(100);
  set_text(controls_.status, uninstall_final_text(report));
  // The buttons are relabelled and both are re-enabled. The owner-drawn buttons are then
  // invalidated so that they repaint with the new labels.
  set_text(controls_.start, "Done");
  set_text(controls_.cancel, "Close");
  EnableWindow(controls_.start, TRUE);
  EnableWindow(controls_.cancel, TRUE);
  InvalidateRect(controls_.start, nullptr, FALSE);
  InvalidateRect(controls_.cancel, nullptr, FALSE);
  focus(controls_.start);
}

// A refused or partial uninstall is a failure, shown as the installer
// window shows one: back to ready, so that the user can close what held a
// file and press Uninstall again (the uninstaller stays for that), with
// the whole reason in a message box.
void UninstallerWindow::on_incomplete(const UninstallReport& report) {
  // This is the same reset as a failed start: the run ends, the lock is released and the controls
  // are enabled, so the user can press Uninstall again.
  uninstaller_state().cancel_start();
  run_lock_.reset();
  set_run_controls_enabled(true);
  set_progress(0);
  // The status line gets the short refused or incomplete text. The full reason goes into the
  // message box below.
  set_text(controls_.status, uninstall_final_text(report));
  focus(controls_.start);
  MessageBoxW(window(), widen(incomplete_uninstall_text(report)).c_str(), widen(ERROR_CAPTION).c_str(),
              MB_OK | MB_ICONERROR);
}

void UninstallerWindow::set_run_controls_enabled(bool enabled) {
  const BOOL on = enabled ? TRUE : FALSE;
  // Only the three controls the user can act on are switched. Labels, the status line and the
  // progress bar stay as they are.
  for (HWND control : {controls_.remove_plugins, controls_.start, controls_.cancel}) {
    EnableWindow(control, on);
  }
  InvalidateRect(controls_.start, nullptr, FALSE);
  InvalidateRect(controls_.cancel, nullptr, FALSE);
  // The keys (Escape in particular) go to the window while its controls
  // are disabled.
  if (!enabled) SetFocus(window());
}

}  // namespace

std::string uninstall_final_text(const UninstallReport& report) {
  // Refused is checked first, so a refused report always reads REFUSED_TEXT.
  if (report.refused) return REFUSED_TEXT;
  if (!report.complete()) return INCOMPLETE_TEXT;
  if (report.su_removed.empty()) return "VANTIRO removed cleanly. Click Done to close.";
  std::string years;
  // The years are joined with ", ". For example, {2024, 2025} gives "VANTIRO & SketchUp (2024,
  // 2025) plugins removed cleanly."
  for (const std::uint32_t year : report.su_removed) {
    if (!years.empty()) years += ", ";
    years += std::to_string(year);
  }
  return "VANTIRO & SketchUp (" + years + ") plugins removed cleanly.";
}

std::optional<fs::path> install_dir_argument(const std::vector<std::string>& arguments) {
  // i + 1 < size both avoids reading past the end and requires a value after the flag.
  // {"--install-dir"} alone yields nothing, and the first flag that has a value wins.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--install-dir") return absolute_path(arguments[i + 1]);
  }
  return std::nullopt;
}

int run_uninstaller_window(HINSTANCE instance, const Theme& theme, const fs::path& install_dir,
                           const UninstallerWindowSeams& seams,
                           const std::function<void(HWND)>& created) {
  // The window object lives only for this call. run returns 1 when the window could not be
  // created.
  return UninstallerWindow(instance, theme, install_dir, seams).run(created);
}

int uninstaller_layout_dpi(int screen_dpi) { return layout_dpi_on_screen(DESIGN, screen_dpi); }

int run_uninstaller_window_mode(const std::vector<std::string>& arguments,
                                const UninstallerModeSeams& seams) {
  const std::optional<fs::path> given = install_dir_argument(arguments);
  // Without the argument, find_uninstall_dir chooses the folder.
  const fs::path install_dir = given ? *given : find_uninstall_dir();
  const bool relaunched =
      std::find(arguments.begin(), arguments.end(), "--uninstall-elevated") != arguments.end();
  // The elevated copy gets no folder: it finds the same one again.
  if (!relaunched && handed_over_to_elevated_uninstaller(install_dir, seams.elevation)) return 0;

  // The theme is built at the DPI that uninstaller_layout_dpi picks. scope_exit runs
  // window_shutdown on every return below, including the early one.
  Theme theme = window_startup(uninstaller_layout_dpi);
  const scope_exit shutdown([&theme] { window_shutdown(theme); });
  const int code = run_uninstaller_window(GetModuleHandleW(nullptr), theme, install_dir,
                                          seams.window, seams.created);
  // A window that could not be created returns its code here, before any removal is considered.
  if (code != 0) return code;
  // Closed without a finished uninstall: nothing is removed.
  if (const auto finished = uninstaller_state().finished_install_dir()) {
    seams.schedule_self_removal(*finished);
  }
  return 0;
}

}  // namespace vantiro
