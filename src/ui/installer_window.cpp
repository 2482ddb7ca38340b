/*
 * Builds the installer window from a fixed 96-DPI layout table, fills it from machine probes run
 * once during creation, and drives one install at a time. On Install Now, on_start checks the
 * folders, takes the setup run lock, collects the options from the controls and hands them to the
 * start_install seam. The worker's events arrive as WM_INSTALL_EVENT and are applied in order by
 * on_install_event. Done turns the start button into a launch button whose next press launches the
 * installed program and closes the window. Failed, or a worker that could not start, returns the
 * window to ready; busy and the launch target live in the process-wide installer state.
 */
#include "ui/installer_window.h"

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <variant>

#include "common/handle.h"
#include "common/setup_lock.h"
#include "common/text.h"
#include "run_log/run_log.h"
#include "sketchup/sketchup.h"
#include "ui/folder_picker.h"
#include "ui/install_worker.h"
#include "ui/layout.h"
#include "ui/window_base.h"

// The proposed folders come from the entry module, which owns them for
// every mode; this is the window's only use of it.
#include "install/folders.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

constexpr DWORD WINDOW_STYLE =
    WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int CLIENT_WIDTH = 640;
constexpr int CLIENT_HEIGHT = 700;
constexpr int HEADER_HEIGHT = 70;
constexpr int LEAST_X = 16;
constexpr int LEAST_Y = 12;

constexpr char WINDOW_TITLE[] = "VANTIRO Setup — v1.0";
constexpr char HEADER_TITLE[] = "VANTIRO Setup";
constexpr char HEADER_SUBTITLE[] =
    "Real-Time Photorealistic Architectural Renderer & SketchUp Riva Rare (v1.0)";
constexpr char MESSAGE_CAPTION[] = "VANTIRO Setup";
constexpr char COMPLETE_CAPTION[] = "VANTIRO Setup — Complete";
constexpr char ERROR_CAPTION[] = "VANTIRO Setup — Error";
constexpr char FULL_PATH_NEEDED[] =
    "Installation folder and export folder must be full paths, such as C:\\Program "
    "Files\\VANTIRO or \\\\server\\share\\VANTIRO.";

// ---------------------------------------------------------------------------
// Layout, in 96-DPI numbers.
// ---------------------------------------------------------------------------

constexpr Span Y1 = {88, 22};
// Each row is placed by adding an offset to the row above, so moving or resizing one row shifts
// every row below it.
constexpr Span Y2 = Y1 + Span{38, 22};
constexpr Span Y3 = Y2 + Span{40};
constexpr Span Y4 = Y3 + Span{92, 12};
constexpr Span Y5 = Y4 + Span{162, 14};
constexpr Span Y6 = Y5 + Span{24};
constexpr Span Y7 = Y6 + Span{28};
constexpr Span Y8 = Y7 + Span{102};
// The parts take the Browse button's 112 and a 10 gap off 600, the same 112 and 10 that place and
// size both Browse buttons beside the edits.
constexpr Span EDIT_WIDTH = {600, -112, -10};

constexpr DWORD EDIT_STYLE = WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD PUSH_STYLE = WS_TABSTOP | BS_OWNERDRAW;
constexpr DWORD CHECK_STYLE = WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD LOG_STYLE = ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL;
// With WS_CLIPCHILDREN on the window nothing would paint the inside of a
// group box (it draws only its frame and label): as a transparent window it
// is left out of the clipping, so the window's own background shows there.
constexpr DWORD GROUP_EX_STYLE = WS_EX_TRANSPARENT;

// Box j (year 2021 + j) sits in column j mod 3 and row j / 3.
constexpr ControlRow sketchup_box(int j) {
  // For j = 4 this gives id 204, second column, second row; its text is null, so initial_text
  // supplies the release name and whether it was detected.
  return {ID_SKETCHUP_FIRST + j, 0, "BUTTON", CHECK_STYLE,
          Span{20, 14} + Span::repeat(192, j % 3), Y3 + Span{26} + Span::repeat(30, j / 3),
          {192, -6}, {22}, FontRole::body, nullptr};
}

constexpr FontRole BODY = FontRole::body;
constexpr FontRole BOLD = FontRole::bold;

// Rows with a null text take their text from initial_text; "&&" in button and group box labels
// shows as one ampersand, while the static labels use SS_NOPREFIX and show their text as written.
constexpr std::array<ControlRow, 23> LAYOUT = {{
    {0, 0, "STATIC", SS_NOPREFIX, {20}, {88}, {600}, {20}, BOLD, "1. Installation Folder"},
    {ID_INSTALL_DIR, WS_EX_CLIENTEDGE, "EDIT", EDIT_STYLE, {20}, Y1, EDIT_WIDTH, {26}, BODY, nullptr},
    {ID_INSTALL_BROWSE, 0, "BUTTON", PUSH_STYLE, Span{20} + EDIT_WIDTH + Span{10}, Y1 + Span{-1},
     {112}, {28}, BODY, "Browse..."},
    {0, 0, "STATIC", SS_NOPREFIX, {20}, Y1 + Span{38}, {600}, {20}, BOLD,
     "2. Render Export Folder (Photos, Batch Scenes, Video, 360° & Tour)"},
    {ID_EXPORT_DIR, WS_EX_CLIENTEDGE, "EDIT", EDIT_STYLE, {20}, Y2, EDIT_WIDTH, {26}, BODY, nullptr},
    {ID_EXPORT_BROWSE, 0, "BUTTON", PUSH_STYLE, Span{20} + EDIT_WIDTH + Span{10}, Y2 + Span{-1},
     {112}, {28}, BODY, "Browse..."},
    {0, GROUP_EX_STYLE, "BUTTON", BS_GROUPBOX, {20}, Y3, {600}, {92}, BOLD,
     " 3. SketchUp Riva Rare Plugin (2021 - 2026) "},
    sketchup_box(0),
    sketchup_box(1),
    sketchup_box(2),
    sketchup_box(3),
    sketchup_box(4),
    sketchup_box(5),
    {0, GROUP_EX_STYLE, "BUTTON", BS_GROUPBOX, {20}, Y4, {600}, {162}, BOLD,
     " 4. Required Components && System Integration "},
    {0, 0, "STATIC", SS_NOPREFIX, {20, 14}, Y4 + Span{22}, {600, -28}, {54}, BODY, nullptr},
    {ID_RUNTIMES, 0, "BUTTON", CHECK_STYLE, {20, 14}, Y4 + Span{80}, {600, -28}, {22}, BODY,
     "Install required VANTIRO runtimes (Vulkan Runtime 1.4 && Visual C++ x64) [Required]"},
    {ID_SHORTCUTS, 0, "BUTTON", CHECK_STYLE, {20, 14}, Y4 + Span{106}, {600, -28}, {22}, BODY,
     "Create Desktop && Start Menu shortcuts, .vantiro file association && Uninstaller"},
    {ID_FORCE_VULKAN, 0, "BUTTON", CHECK_STYLE, {20, 14}, Y4 + Span{132}, {600, -28}, {22}, BODY,
     "Force reinstall Vulkan Runtime 1.4 (repair existing Vulkan loader)"},
    {ID_STATUS, 0, "STATIC", SS_NOPREFIX, {20}, Y5, {600}, {20}, BOLD,
     "Ready to install VANTIRO. Review settings above and click 'Install Now'."},
    {ID_PROGRESS, 0, "STATIC", SS_OWNERDRAW, {20}, Y6, {600}, {18}, BODY, ""},
    {ID_LOG, WS_EX_CLIENTEDGE, "EDIT", LOG_STYLE, {20}, Y7, {600}, {88}, FontRole::log, ""},
    {ID_START, 0, "BUTTON", PUSH_STYLE, {20, 600, -10, -96, -156}, Y8, {156}, {36}, BOLD,
     "Install Now"},
    {ID_CLOSE, 0, "BUTTON", PUSH_STYLE, {20, 600, -96}, Y8, {96}, {36}, BODY, "Close"},
}};

constexpr WindowDesign DESIGN = {
    INSTALLER_WINDOW_CLASS, WINDOW_TITLE,   WINDOW_STYLE, CLIENT_WIDTH, CLIENT_HEIGHT,
    LEAST_X,                LEAST_Y,        HEADER_HEIGHT, HEADER_TITLE, HEADER_SUBTITLE,
    LAYOUT,                 ID_PROGRESS,    ID_START};

// ---------------------------------------------------------------------------
// Texts.
// ---------------------------------------------------------------------------

std::string version_text(const VulkanRuntimeInfo& vulkan) {
  return "v" + std::to_string(vulkan.major) + "." + std::to_string(vulkan.minor) + "." +
         std::to_string(vulkan.patch);
}

// Any found version from 1.3 up counts as current: 1.2.198 reads "Vulkan Runtime: v1.2.198 -> Will
// auto-update to v1.4 (Offline)", while 2.0.0 passes on its major number alone.
std::string vulkan_line(const VulkanRuntimeInfo& vulkan) {
  if (!vulkan.found) {
    return "Vulkan Runtime: Not installed -> Will install automatically (Offline v1.4)";
  }
  if (vulkan.major > 1 || (vulkan.major == 1 && vulkan.minor >= 3)) {
    return "Vulkan 1.3+ Runtime: Detected (" + version_text(vulkan) + ")";
  }
  return "Vulkan Runtime: " + version_text(vulkan) + " -> Will auto-update to v1.4 (Offline)";
}

// {2023, 2025} gives "2023, 2025"; an empty list gives an empty text, which install_summary
// replaces with "None selected".
std::string years_text(const std::vector<std::uint32_t>& years) {
  std::string text;
  for (const std::uint32_t year : years) {
    if (!text.empty()) text += ", ";
    text += std::to_string(year);
  }
  return text;
}

std::string sketchup_label(std::uint32_t year, bool detected) {
  return release_name(year) + (detected ? " (Detected)" : "");
}

int message_box(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  return MessageBoxW(owner, widen(text).c_str(), widen(caption).c_str(), type);
}

void set_text(HWND control, std::string_view text) { SetWindowTextW(control, widen(text).c_str()); }

bool is_checked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void set_checked(HWND box, bool checked) {
  SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The text, a line break, at the end of the log (not undoable).
void append_log(HWND log, std::string_view text) {
  const std::wstring line = widen(std::string(text) + "\r\n");
  const int end = GetWindowTextLengthW(log);
  // An empty selection at the text's length, then replacing it, adds the line at the end without
  // resending the text already shown; any selection the user had made is lost.
  SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

// ---------------------------------------------------------------------------
// The window.
// ---------------------------------------------------------------------------

// The handles the window needs after creation, stored once.
struct InstallerControls {
  // Indexed like machine.sketchup and like the ids from ID_SKETCHUP_FIRST, so entry j is the box
  // for SKETCHUP_YEARS[j].
  std::array<HWND, SKETCHUP_YEARS.size()> sketchup{};
  HWND install_dir = nullptr;
  HWND install_browse = nullptr;
  HWND export_dir = nullptr;
  HWND export_browse = nullptr;
  HWND runtimes = nullptr;
  HWND force_vulkan = nullptr;
  HWND shortcuts = nullptr;
  HWND progress = nullptr;
  HWND status = nullptr;
  HWND log = nullptr;
  HWND start = nullptr;
  HWND close = nullptr;
};

// What the probes found, read once while the window is created.
struct MachineSummary {
  SketchupDetection sketchup{};
  std::string information;
};

class InstallerWindow final : public WindowBase {
 public:
  InstallerWindow(HINSTANCE instance, const Theme& theme, const InstallerWindowSeams& seams)
      : WindowBase(instance, theme, DESIGN), seams_(seams) {
    // Clearing here keeps events or a launch target left by an earlier window in this process from
    // reaching the new one.
    install_events().clear();
    installer_state().reset();
  }

 private:
  void on_create() override;
  void on_command(int id) override;
  bool run_active() const override { return installer_state().busy(); }
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

  std::string initial_text(const ControlRow& row, const MachineSummary& machine) const;
  void store_controls();
  void on_install_event();
  void on_browse(HWND edit, std::string_view title);
  void on_start();
  void start_log(const InstallOptions& options);
  void on_progress(const ProgressEvent& event);
  void on_done(const InstallResult& result);
  void on_failed(const std::string& error);
  void set_inputs_enabled(bool enabled);

  // A reference, so the seams must outlive the window; run_installer_window_mode passes a
  // temporary that lives until run returns.
  const InstallerWindowSeams& seams_;
  InstallerControls controls_;
  // Held from an accepted start until Done or Failed is applied, on this
  // thread.
  std::optional<SetupRunLock> run_lock_;
};

// The probes must run before create_layout, because initial_text reads their results for the
// SketchUp labels and the information label.
void InstallerWindow::on_create() {
  // The probes run here, on the window thread, before the window shows.
  MachineSummary machine;
  machine.sketchup = detect_sketchup_versions();
  const VulkanRuntimeInfo vulkan = detect_vulkan_runtime();
  const bool vc_runtime = vc_runtime_installed();
  machine.information = information_text(vulkan, vc_runtime, detect_gpu_name());

  create_layout([&](const ControlRow& row) { return initial_text(row, machine); });
  store_controls();
  for (std::size_t j = 0; j < SKETCHUP_YEARS.size(); ++j) {
    // Releases found on the machine start checked; the others start unchecked.
    if (machine.sketchup[j]) set_checked(controls_.sketchup[j], true);
  }
  set_checked(controls_.runtimes, true);
  // The box only shows that the runtimes are installed: on_start sets install_prerequisites to
  // true whatever it holds.
  EnableWindow(controls_.runtimes, FALSE);
  set_checked(controls_.shortcuts, true);
}

LRESULT InstallerWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INSTALL_EVENT) {
    on_install_event();
    return 0;
  }
  return WindowBase::on_message(message, wparam, lparam);
}

std::string InstallerWindow::initial_text(const ControlRow& row,
                                          const MachineSummary& machine) const {
  if (row.id == ID_INSTALL_DIR) return display(default_install_dir());
  if (row.id == ID_EXPORT_DIR) return display(default_export_dir());
  // The subtraction is cast before the range test, so ids below ID_SKETCHUP_FIRST are rejected by
  // the first test and larger ones by the second: 203 gives j = 3, while ID_RUNTIMES (301) gives j
  // = 101, past the six years.
  const auto j = static_cast<std::size_t>(row.id - ID_SKETCHUP_FIRST);
  if (row.id >= ID_SKETCHUP_FIRST && j < SKETCHUP_YEARS.size()) {
    return sketchup_label(SKETCHUP_YEARS[j], machine.sketchup[j]);
  }
  return machine.information;  // the one other row without a fixed text
}

void InstallerWindow::store_controls() {
  const auto item = [this](int id) { return GetDlgItem(window(), id); };
  for (std::size_t j = 0; j < SKETCHUP_YEARS.size(); ++j) {
    controls_.sketchup[j] = item(ID_SKETCHUP_FIRST + static_cast<int>(j));
  }
  controls_.install_dir = item(ID_INSTALL_DIR);
  controls_.install_browse = item(ID_INSTALL_BROWSE);
  controls_.export_dir = item(ID_EXPORT_DIR);
  controls_.export_browse = item(ID_EXPORT_BROWSE);
  controls_.runtimes = item(ID_RUNTIMES);
  controls_.force_vulkan = item(ID_FORCE_VULKAN);
  controls_.shortcuts = item(ID_SHORTCUTS);
  controls_.progress = item(ID_PROGRESS);
  controls_.status = item(ID_STATUS);
  controls_.log = item(ID_LOG);
  controls_.start = item(ID_START);
  controls_.close = item(ID_CLOSE);
}

void InstallerWindow::on_command(int id) {
  switch (id) {
    case ID_INSTALL_BROWSE:
      on_browse(controls_.install_dir, "Select VANTIRO Installation Folder");
      break;
    case ID_EXPORT_BROWSE:
      on_browse(controls_.export_dir, "Select VANTIRO Render Export Output Folder");
      break;
    case ID_START:
      on_start();
      break;
    case ID_CLOSE:
      DestroyWindow(window());
      break;
    default:
      break;
  }
}

// The edit's current text is where the dialog opens; a cancel or a failure leaves the edit as it
// was.
void InstallerWindow::on_browse(HWND edit, std::string_view title) {
  if (auto folder = pick_folder(window(), title, window_text(edit))) set_text(edit, *folder);
}

// The same button does two jobs: after a success it launches the installed program and closes the
// window, even when the launch fails, whose error is shown first.
void InstallerWindow::on_start() {
  InstallerState& state = installer_state();
  if (auto target = state.launch_target()) {
    if (Status launched = seams_.launch(*target); !launched) {
      message_box(window(), launched.error(), ERROR_CAPTION, MB_OK | MB_ICONERROR);
    }
    DestroyWindow(window());
    return;
  }
  // From here on the state is busy, so every early return below must call cancel_start to make the
  // window ready again.
  if (!state.try_start()) return;

  const std::string install_dir(trim(window_text(controls_.install_dir)));
  const std::string export_dir(trim(window_text(controls_.export_dir)));
  if (install_dir.empty() || export_dir.empty()) {
    state.cancel_start();
    message_box(window(), "Installation folder and export folder cannot be empty.", MESSAGE_CAPTION,
                MB_OK | MB_ICONERROR);
    return;
  }
  // A relative folder would name a folder only against the current one
  // (System32 in the elevated copy) and be registered as it was typed.
  if (!is_full_path(path_from_utf8(install_dir)) || !is_full_path(path_from_utf8(export_dir))) {
    state.cancel_start();
    message_box(window(), FULL_PATH_NEEDED, MESSAGE_CAPTION, MB_OK | MB_ICONERROR);
    return;
  }
  // Taken only after the inputs pass, so a rejected folder never holds the lock; run_lock_ keeps
  // it until on_done or on_failed releases it.
  auto lock = SetupRunLock::take();
  if (!lock) {
    state.cancel_start();
    message_box(window(), lock.error(), MESSAGE_CAPTION, MB_OK | MB_ICONERROR);
    return;
  }
  run_lock_ = std::move(*lock);
  InstallOptions options;
  options.install_dir = path_from_utf8(install_dir);
  options.export_dir = path_from_utf8(export_dir);
  for (std::size_t j = 0; j < SKETCHUP_YEARS.size(); ++j) {
    if (is_checked(controls_.sketchup[j])) options.sketchup_versions.push_back(SKETCHUP_YEARS[j]);
  }
  // No SketchUp root is chosen here, and prerequisites and system registration are always
  // requested, whatever the boxes show.
  options.sketchup_root.reset();
  options.install_prerequisites = true;
  options.force_vulkan_reinstall = is_checked(controls_.force_vulkan);
  options.add_shortcuts = is_checked(controls_.shortcuts);
  options.register_system = true;

  // The inputs are disabled and the log box is emptied before the worker starts, so the log file
  // line comes before the worker's lines, which are applied on this thread only after on_start
  // returns.
  set_inputs_enabled(false);
  set_progress(2);
  SetWindowTextW(controls_.log, L"");
  start_log(options);
  // Without a worker nothing will post Done or Failed, so on_failed is called directly to release
  // the lock and enable the inputs again.
  if (Status started = seams_.start_install(std::move(options), window()); !started) {
    if (const std::shared_ptr<RunLog> log = installer_state().log()) log->error(started.error());
    on_failed(started.error());  // no worker: back to ready, as after a failed install
  }
}

// The run's log file, named in the log box before the run's first line.
void InstallerWindow::start_log(const InstallOptions& options) {
  auto log = create_default_run_log();
  // A log that cannot be created costs only the file: its error text goes to the log box and the
  // run goes on.
  if (!log) {
    append_log(controls_.log, log.error());
    return;
  }
  write_log_header(**log, "installer window", install_settings(options));
  append_log(controls_.log, "Log file: " + display((*log)->path()));
  installer_state().set_log(std::move(*log));
}

void InstallerWindow::on_install_event() {
  // One message may find several events queued, or none when an earlier message already took them
  // all; each is applied in queue order.
  for (const InstallEvent& event : take_install_events()) {
    if (const auto* progress = std::get_if<ProgressEvent>(&event)) on_progress(*progress);
    if (const auto* done = std::get_if<InstallDone>(&event)) on_done(done->result);
    if (const auto* failed = std::get_if<InstallFailed>(&event)) on_failed(failed->error);
  }
}

void InstallerWindow::on_progress(const ProgressEvent& event) {
  // A reported 150 shows as 100; the line becomes both the status text and a new log line.
  set_progress(std::min<std::uint32_t>(event.percent, 100));
  set_text(controls_.status, event.line);
  append_log(controls_.log, event.line);
}

void InstallerWindow::on_done(const InstallResult& result) {
  // Storing exe_path as the launch target is what makes the next press of the start button launch
  // instead of install.
  installer_state().finish(result.exe_path);
  run_lock_.reset();
  set_progress(100);
  set_text(controls_.status, "Installation complete! Click 'Launch VANTIRO' to start.");
  set_text(controls_.start, "Launch VANTIRO");
  // Only the two buttons come back; the folder and option inputs stay disabled after a success.
  EnableWindow(controls_.start, TRUE);
  EnableWindow(controls_.close, TRUE);
  // The buttons are owner-drawn, so their new text and enabled state show only once they are
  // repainted.
  InvalidateRect(controls_.start, nullptr, FALSE);
  InvalidateRect(controls_.close, nullptr, FALSE);
  focus(controls_.start);
  message_box(window(), install_summary(result), COMPLETE_CAPTION, MB_OK | MB_ICONINFORMATION);
}

void InstallerWindow::on_failed(const std::string& error) {
  // The inputs come back so the folders or options can be changed and Install Now pressed again.
  installer_state().finish(std::nullopt);
  run_lock_.reset();
  set_inputs_enabled(true);
  set_text(controls_.status, "Installation failed. Review the error log below.");
  append_log(controls_.log, "[ERROR] " + error);
  focus(controls_.start);
  message_box(window(), error, ERROR_CAPTION, MB_OK | MB_ICONERROR);
}

void InstallerWindow::set_inputs_enabled(bool enabled) {
  const BOOL on = enabled ? TRUE : FALSE;
  for (HWND control : {controls_.install_dir, controls_.install_browse, controls_.export_dir,
                       controls_.export_browse}) {
    EnableWindow(control, on);
  }
  for (HWND box : controls_.sketchup) EnableWindow(box, on);
  // The runtimes box is checked and kept disabled in both directions, so enabling the inputs never
  // frees it.
  set_checked(controls_.runtimes, true);
  EnableWindow(controls_.runtimes, FALSE);
  for (HWND control :
       {controls_.force_vulkan, controls_.shortcuts, controls_.start, controls_.close}) {
    EnableWindow(control, on);
  }
  // The keys (Escape in particular) go to the window while its controls
  // are disabled.
  if (!enabled) SetFocus(window());
}

}  // namespace

std::string information_text(const VulkanRuntimeInfo& vulkan, bool vc_runtime,
                             const std::optional<std::string>& gpu) {
  // With no Visual C++ runtime, no GPU name and no Vulkan found, the three bullet lines read "Not
  // installed", "Will install automatically" and "Will be detected on launch".
  const std::string vcpp =
      std::string("Microsoft Visual C++ 2015-2022 (x64): ") +
      (vc_runtime ? "Detected" : "Will install automatically");
  const std::string card = gpu ? "Graphics Card (GPU): " + *gpu
                               : "Graphics Card (GPU): Will be detected on launch";
  return "• " + vulkan_line(vulkan) + "\n• " + vcpp + "\n• " + card;
}

std::string install_summary(const InstallResult& result) {
  // A missing desktop shortcut reads "Skipped"; the Notes section appears only when there are
  // warnings, one "- " line each.
  const std::string shortcut =
      result.desktop_shortcut ? display(*result.desktop_shortcut) : "Skipped";
  const std::string plugins =
      result.sketchup_installed.empty() ? "None selected" : years_text(result.sketchup_installed);
  std::string text = "VANTIRO has been installed successfully!\n\n• Application : " +
                     display(result.exe_path) + "\n• Desktop Shortcut : " + shortcut +
                     "\n• Export Folder : " + display(result.export_dir) +
                     "\n• SketchUp Plugins : " + plugins +
                     "\n\nIf SketchUp is currently open, please restart SketchUp for the VANTIRO "
                     "toolbar to appear.";
  if (!result.warnings.empty()) {
    text += "\n\nNotes:\n";
    for (const std::string& warning : result.warnings) text += "- " + warning + "\n";
  }
  return text;
}

int run_installer_window(HINSTANCE instance, const Theme& theme, const InstallerWindowSeams& seams,
                         const std::function<void(HWND)>& created) {
  // The window object lives on this stack frame for the whole message loop that run drives.
  return InstallerWindow(instance, theme, seams).run(created);
}

int installer_layout_dpi(int screen_dpi) { return layout_dpi_on_screen(DESIGN, screen_dpi); }

int run_installer_window_mode() {
  Theme theme = window_startup(installer_layout_dpi);
  // Shut-down is tied to leaving this scope and uses the same theme that start-up returned.
  const scope_exit shutdown([&theme] { window_shutdown(theme); });
  return run_installer_window(GetModuleHandleW(nullptr), theme, InstallerWindowSeams{});
}

}  // namespace vantiro
