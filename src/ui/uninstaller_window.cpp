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
#include "install/run_log.h"
#include "ui/layout.h"
#include "ui/window_frame.h"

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

// ---------------------------------------------------------------------------
// Layout, in 96-DPI numbers: each row sits a fixed step below the one
// before it.
// ---------------------------------------------------------------------------

constexpr Span Y_LABEL = {78};
constexpr Span Y_FOLDER = Y_LABEL + Span{20};
constexpr Span Y_PLUGINS = Y_FOLDER + Span{28};
constexpr Span Y_SAFE = Y_PLUGINS + Span{26};
constexpr Span Y_STATUS = Y_SAFE + Span{28};
constexpr Span Y_PROGRESS = Y_STATUS + Span{24};
constexpr Span Y_BUTTONS = Y_PROGRESS + Span{30};

constexpr DWORD PUSH_STYLE = WS_TABSTOP | BS_OWNERDRAW;

constexpr FontRole BODY = FontRole::body;
constexpr FontRole BOLD = FontRole::bold;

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

class UninstallerWindow {
 public:
  UninstallerWindow(HINSTANCE instance, const Theme& theme, const UninstallerWindowSeams& seams)
      : instance_(instance), theme_(theme), seams_(seams) {}

  HWND create(const fs::path& install_dir);

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_create();
  LRESULT on_paint();
  LRESULT on_draw_item(WPARAM wparam, LPARAM lparam);
  LRESULT on_control_colors(WPARAM wparam);
  LRESULT on_command(int id);
  LRESULT on_close();
  LRESULT on_uninstall_event();

  void store_controls();
  void on_start();
  void on_cancel();
  void on_start_failed(const std::string& error);
  void on_progress(const ProgressEvent& event);
  void on_done(const UninstallReport& report);
  void set_run_controls_enabled(bool enabled);
  void set_progress(std::uint32_t percent);
  void focus(HWND control);

  HINSTANCE instance_;
  const Theme& theme_;
  const UninstallerWindowSeams& seams_;
  HWND window_ = nullptr;
  UninstallerControls controls_;
  bool controls_stored_ = false;
  std::uint32_t uninstall_progress_ = 0;  // window thread only
  HWND remembered_focus_ = nullptr;
  // Held from an accepted start until Done is applied, on this thread.
  std::optional<SetupRunLock> run_lock_;
};

HWND UninstallerWindow::create(const fs::path& install_dir) {
  uninstall_events().clear();
  uninstaller_state().reset(install_dir);
  register_window_class(instance_, UNINSTALLER_WINDOW_CLASS, procedure, theme_);
  const RECT frame = centred_frame(theme_.scale(CLIENT_WIDTH), theme_.scale(CLIENT_HEIGHT),
                                   WINDOW_STYLE, 0, 0);
  // The window reaches this object through the creation parameter.
  return CreateWindowExW(0, UNINSTALLER_WINDOW_CLASS, widen(WINDOW_TITLE).c_str(), WINDOW_STYLE,
                         frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                         nullptr, nullptr, instance_, this);
}

LRESULT CALLBACK UninstallerWindow::procedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<UninstallerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<UninstallerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return self->handle(message, wparam, lparam);
}

LRESULT UninstallerWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: return on_create();
    case WM_PAINT: return on_paint();
    case WM_DRAWITEM: return on_draw_item(wparam, lparam);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return on_control_colors(wparam);
    case WM_COMMAND: return on_command(LOWORD(wparam));
    case WM_CLOSE: return on_close();
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_ACTIVATE: return remember_focus(window_, wparam, lparam, remembered_focus_);
    case WM_SETFOCUS: restore_focus(window_, remembered_focus_); return 0;
    case WM_UNINSTALL_EVENT: return on_uninstall_event();
    default: return DefWindowProcW(window_, message, wparam, lparam);
  }
}

LRESULT UninstallerWindow::on_create() {
  const std::string folder = display(uninstaller_state().install_dir());
  create_controls(window_, instance_, theme_, LAYOUT, [&](const ControlRow&) { return folder; });
  SendMessageW(GetDlgItem(window_, ID_REMOVE_PLUGINS), BM_SETCHECK, BST_CHECKED, 0);
  uninstall_progress_ = 0;
  store_controls();
  return 0;
}

void UninstallerWindow::store_controls() {
  if (controls_stored_) return;
  controls_.remove_plugins = GetDlgItem(window_, ID_REMOVE_PLUGINS);
  controls_.progress = GetDlgItem(window_, ID_UNINSTALL_PROGRESS);
  controls_.status = GetDlgItem(window_, ID_UNINSTALL_STATUS);
  controls_.start = GetDlgItem(window_, ID_UNINSTALL_START);
  controls_.cancel = GetDlgItem(window_, ID_UNINSTALL_CANCEL);
  controls_stored_ = true;
}

LRESULT UninstallerWindow::on_paint() {
  return paint_window_header(window_, theme_, CLIENT_WIDTH, HEADER_HEIGHT, HEADER_TITLE,
                             HEADER_SUBTITLE);
}

LRESULT UninstallerWindow::on_draw_item(WPARAM wparam, LPARAM lparam) {
  return draw_window_item(window_, theme_, wparam, lparam, ID_UNINSTALL_PROGRESS, uninstall_progress_, ID_UNINSTALL_START);
}

LRESULT UninstallerWindow::on_control_colors(WPARAM wparam) {
  return reinterpret_cast<LRESULT>(control_colors(reinterpret_cast<HDC>(wparam), theme_));
}

LRESULT UninstallerWindow::on_command(int id) {
  if (!controls_stored_) return 0;
  if (id == ID_UNINSTALL_START) on_start();
  if (id == ID_UNINSTALL_CANCEL) on_cancel();
  return 0;
}

LRESULT UninstallerWindow::on_close() {
  if (uninstaller_state().busy()) return 0;  // an uninstall is running: the window stays
  DestroyWindow(window_);
  return 0;
}

void UninstallerWindow::on_start() {
  UninstallerState& state = uninstaller_state();
  if (state.uninstall_finished()) {  // the button reads "Done"
    DestroyWindow(window_);
    return;
  }
  std::optional<fs::path> install_dir = state.start();
  if (!install_dir) return;  // a run is active

  UninstallOptions options;
  options.install_dir = std::move(*install_dir);
  options.remove_sketchup_plugins = is_checked(controls_.remove_plugins);
  auto lock = SetupRunLock::take();
  if (!lock) {
    on_start_failed(lock.error());
    return;
  }
  run_lock_ = std::move(*lock);
  if (auto log = create_default_run_log()) {
    write_log_header(**log, "uninstaller window", uninstall_settings(options));
    state.set_log(std::move(*log));
  }
  set_run_controls_enabled(false);
  set_progress(5);
  if (Status started = seams_.start_uninstall(std::move(options), window_); !started) {
    on_start_failed(started.error());
  }
}

void UninstallerWindow::on_cancel() {
  if (uninstaller_state().busy()) return;
  DestroyWindow(window_);
}

// No worker: back to ready, with the reason on the status line and in a
// message box, so the user can try again or cancel.
void UninstallerWindow::on_start_failed(const std::string& error) {
  if (const std::shared_ptr<RunLog> log = uninstaller_state().log()) log->error(error);
  uninstaller_state().cancel_start();
  run_lock_.reset();
  set_run_controls_enabled(true);
  set_progress(0);
  set_text(controls_.status, error);
  focus(controls_.start);
  MessageBoxW(window_, widen(error).c_str(), widen(ERROR_CAPTION).c_str(), MB_OK | MB_ICONERROR);
}

LRESULT UninstallerWindow::on_uninstall_event() {
  if (!controls_stored_) return 0;  // the next notification finds the events
  for (const UninstallEvent& event : take_uninstall_events()) {
    if (const auto* progress = std::get_if<ProgressEvent>(&event)) on_progress(*progress);
    if (const auto* done = std::get_if<UninstallDone>(&event)) on_done(done->report);
  }
  return 0;
}

void UninstallerWindow::on_progress(const ProgressEvent& event) {
  set_progress(std::min<std::uint32_t>(event.percent, 100));
  set_text(controls_.status, event.line);
}

void UninstallerWindow::on_done(const UninstallReport& report) {
  // A refused or partial uninstall keeps the uninstaller (and a folder
  // that never held the installation is never this uninstall's).
  uninstaller_state().finish(report.complete() && report.held_installation);
  run_lock_.reset();
  set_progress(100);
  set_text(controls_.status, uninstall_final_text(report));
  set_text(controls_.start, "Done");
  set_text(controls_.cancel, "Close");
  EnableWindow(controls_.start, TRUE);
  EnableWindow(controls_.cancel, TRUE);
  InvalidateRect(controls_.start, nullptr, FALSE);
  InvalidateRect(controls_.cancel, nullptr, FALSE);
  focus(controls_.start);
}

void UninstallerWindow::set_run_controls_enabled(bool enabled) {
  const BOOL on = enabled ? TRUE : FALSE;
  for (HWND control : {controls_.remove_plugins, controls_.start, controls_.cancel}) {
    EnableWindow(control, on);
  }
  InvalidateRect(controls_.start, nullptr, FALSE);
  InvalidateRect(controls_.cancel, nullptr, FALSE);
  // The keys (Escape in particular) go to the window while its controls
  // are disabled.
  if (!enabled) SetFocus(window_);
}

void UninstallerWindow::set_progress(std::uint32_t percent) {
  uninstall_progress_ = percent;
  InvalidateRect(controls_.progress, nullptr, FALSE);
}

void UninstallerWindow::focus(HWND control) {
  if (GetActiveWindow() == window_) SetFocus(control);
  remembered_focus_ = control;
}

}  // namespace

std::string uninstall_final_text(const UninstallReport& report) {
  if (!report.complete()) return incomplete_uninstall_text(report);
  if (report.su_removed.empty()) return "VANTIRO removed cleanly. Click Done to close.";
  std::string years;
  for (const std::uint32_t year : report.su_removed) {
    if (!years.empty()) years += ", ";
    years += std::to_string(year);
  }
  return "VANTIRO & SketchUp (" + years + ") plugins removed cleanly.";
}

std::optional<fs::path> install_dir_argument(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--install-dir") return absolute_path(arguments[i + 1]);
  }
  return std::nullopt;
}

int run_uninstaller_window(HINSTANCE instance, const Theme& theme, const fs::path& install_dir,
                           const UninstallerWindowSeams& seams,
                           const std::function<void(HWND)>& created) {
  UninstallerWindow uninstaller(instance, theme, seams);
  const HWND window = uninstaller.create(install_dir);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOW);
  if (created) created(window);
  run_message_loop(window, ID_UNINSTALL_START);
  return 0;
}

int run_uninstaller_window_mode(const std::vector<std::string>& arguments,
                                const UninstallerModeSeams& seams) {
  const std::optional<fs::path> given = install_dir_argument(arguments);
  const fs::path install_dir = given ? *given : find_uninstall_dir();
  const bool relaunched =
      std::find(arguments.begin(), arguments.end(), "--uninstall-elevated") != arguments.end();
  // The elevated copy gets no folder: it finds the same one again.
  if (!relaunched && handed_over_to_elevated_uninstaller(install_dir, seams.elevation)) return 0;

  Theme theme = window_startup();
  const scope_exit shutdown([&theme] { window_shutdown(theme); });
  const int code = run_uninstaller_window(GetModuleHandleW(nullptr), theme, install_dir,
                                          seams.window, seams.created);
  if (code != 0) return code;
  // Closed without a finished uninstall: nothing is removed.
  if (const auto finished = uninstaller_state().finished_install_dir()) {
    seams.schedule_self_removal(*finished);
  }
  return 0;
}

}  // namespace vantiro
