/*
 * Holds the shared window machinery: class registration, DPI fitting and placement on the primary
 * work area, a message loop with dialog-style keys, and WindowBase, which routes the window
 * procedure to virtual hooks. The static procedure finds the object through GWLP_USERDATA. That
 * value is set on WM_NCCREATE from the creation parameter and cleared on WM_NCDESTROY and in the
 * destructor. WindowBase paints the header, the owner-drawn buttons and the progress bar, creates
 * the layout with accessibility roles, and keeps keyboard focus across activation. Subclasses
 * supply on_create, on_command, run_active and on_message.
 */
#include "ui/window_base.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/handle.h"
#include "common/text.h"
#include "ui/accessibility.h"

namespace vantiro {
namespace {

constexpr wchar_t GROUP_BOX_PROCEDURE[] = L"VantiroGroupBoxProcedure";

// Group boxes paint themselves in High Contrast; otherwise as the system
// paints them.
LRESULT CALLBACK group_box_procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  // The control's previous procedure is kept in a window property. Without that property, the
  // message falls back to DefWindowProcW.
  const auto next = reinterpret_cast<WNDPROC>(GetPropW(control, GROUP_BOX_PROCEDURE));
  if (next == nullptr) return DefWindowProcW(control, message, wparam, lparam);
  // Only WM_PAINT in High Contrast is replaced; every other message reaches the previous
  // procedure.
  if (message == WM_PAINT && high_contrast()) {
    paint_contrast_group_box(control);
    return 0;
  }
  // On WM_NCDESTROY the subclass undoes itself by restoring the previous procedure and removing
  // the property, and it still forwards the message.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(next));
    RemovePropW(control, GROUP_BOX_PROCEDURE);
  }
  return CallWindowProcW(next, control, message, wparam, lparam);
}

void paint_group_box_in_high_contrast(HWND control) {
  const auto next = GetWindowLongPtrW(control, GWLP_WNDPROC);
  // The property is stored before the procedure is swapped, because group_box_procedure reads it
  // on its first message. If either step fails, the control keeps its own procedure.
  if (next == 0 || !SetPropW(control, GROUP_BOX_PROCEDURE, reinterpret_cast<HANDLE>(next))) return;
  SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(group_box_procedure));
}

constexpr int PROGRAM_ICON = 1;

bool is_owner_drawn_button(HWND control) {
  // 16 characters hold "Button" and "Edit"; a longer class name is cut short and does not compare
  // equal.
  wchar_t class_name[16] = {};
  if (GetClassNameW(control, class_name, 16) == 0) return false;
  // The comparison is ordinal and ignores case, so the system's "Button" matches.
  if (CompareStringOrdinal(class_name, -1, L"Button", -1, TRUE) != CSTR_EQUAL) return false;
  // Only the BS_TYPEMASK bits are compared, so a button with BS_OWNERDRAW plus flags such as
  // WS_TABSTOP still counts.
  return (GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

bool is_edit(HWND control) {
  wchar_t class_name[16] = {};
  if (GetClassNameW(control, class_name, 16) == 0) return false;
  return CompareStringOrdinal(class_name, -1, L"Edit", -1, TRUE) == CSTR_EQUAL;
}

void press(HWND window, HWND button) {
  // A null or disabled button is not pressed, so Enter does nothing while the default button is
  // disabled.
  if (button == nullptr || !IsWindowEnabled(button)) return;
  // The message is the same WM_COMMAND with BN_CLICKED that a mouse click sends, so it reaches
  // on_command.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

HWND focused_child(HWND window) {
  const HWND focus = GetFocus();
  // Focus in another window counts as no focused child.
  return focus != nullptr && IsChild(window, focus) ? focus : nullptr;
}

void move_focus(HWND window, bool backwards) {
  // Shift+Tab searches backwards. With no focused child, the start is null and the search begins
  // from the window's own tab order.
  const HWND next = GetNextDlgTabItem(window, focused_child(window), backwards ? TRUE : FALSE);
  // When the result is not an enabled child of this window, focus stays where it is.
  if (next == nullptr || !IsChild(window, next) || !IsWindowEnabled(next)) return;
  SetFocus(next);
  // As in dialogs: an edit box entered by keyboard has its text selected.
  if (is_edit(next)) SendMessageW(next, EM_SETSEL, 0, -1);
}

}  // namespace

void register_window_class(HINSTANCE instance, const wchar_t* class_name, WNDPROC procedure,
                           const Theme& theme) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  // When resource 1 is missing, the stock application icon is used.
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(PROGRAM_ICON));
  if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = theme.window_brush.get();
  window_class.lpszClassName = class_name;
  // The result is not checked. Registering a class name that already exists fails, and the earlier
  // registration stays in force.
  RegisterClassW(&window_class);
}

RECT primary_work_area() {
  // The point (0, 0) always lies on the primary monitor.
  const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) return info.rcWork;
  // When the monitor information cannot be read, the whole screen size is used.
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

SIZE frame_size(const WindowDesign& design, int dpi) {
  // The client size is scaled at dpi and then grown by the frame of the design's style, with no
  // menu and no extended style.
  RECT frame{0, 0, scale(design.client_width, dpi), scale(design.client_height, dpi)};
  AdjustWindowRectEx(&frame, design.style, FALSE, 0);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

int fitting_dpi(const WindowDesign& design, int monitor_dpi, const RECT& work_area) {
  constexpr int STEP = 24;
  constexpr int LEAST = 96;
  const auto fits = [&](int dpi) {
    const SIZE size = frame_size(design, dpi);
    return size.cx <= work_area.right - work_area.left &&
           size.cy <= work_area.bottom - work_area.top;
  };
  // A DPI of 96 or less is returned as it is, even when the window does not fit.
  if (monitor_dpi <= LEAST || fits(monitor_dpi)) return monitor_dpi;
  // The search starts at the multiple of 24 below the monitor's DPI. For 192 it tries 168, 144 and
  // 120, and falls back to 96 when none fits. For 150 it tries 144 and 120.
  for (int dpi = (monitor_dpi - 1) / STEP * STEP; dpi > LEAST; dpi -= STEP) {
    if (fits(dpi)) return dpi;
  }
  return LEAST;
}

int layout_dpi_on_screen(const WindowDesign& design, int screen_dpi) {
  return fitting_dpi(design, screen_dpi, primary_work_area());
}

namespace {

// One axis of placed_frame.
int place_on_axis(int centred, int size, int start, int end, int least) {
  // A frame larger than the work area is pinned at start + least instead of being centred.
  if (size > end - start) return start + least;
  // Example: on a 1920-wide screen a 500-wide frame centres at 710. With a work area of 0..1000,
  // it is clamped to 500.
  return std::clamp(centred, start, end - size);
}

}  // namespace

RECT placed_frame(int client_width, int client_height, DWORD style, int least_x, int least_y,
                  const RECT& work_area) {
  RECT frame{0, 0, client_width, client_height};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // The centre comes from the primary screen's full size, not from the work area.
  const int x = place_on_axis((GetSystemMetrics(SM_CXSCREEN) - width) / 2, width, work_area.left,
                              work_area.right, least_x);
  const int y = place_on_axis((GetSystemMetrics(SM_CYSCREEN) - height) / 2, height,
                              work_area.top, work_area.bottom, least_y);
  return RECT{x, y, x + width, y + height};
}

bool handle_dialog_key(HWND window, const MSG& message, int default_button) {
  if (message.message != WM_KEYDOWN) return false;
  // Keys meant for other windows pass through untouched.
  if (message.hwnd != window && !IsChild(window, message.hwnd)) return false;
  switch (message.wParam) {
    case VK_TAB:
      // Ctrl+Tab is left to normal handling.
      if (GetKeyState(VK_CONTROL) < 0) return false;
      move_focus(window, GetKeyState(VK_SHIFT) < 0);
      return true;
    case VK_RETURN: {
      const HWND focus = focused_child(window);
      // Enter presses the focused owner-drawn button. Otherwise, for example on a check box or an
      // edit box, it presses the design's primary button.
      press(window, focus != nullptr && is_owner_drawn_button(focus)
                        ? focus
                        : GetDlgItem(window, default_button));
      return true;
    }
    case VK_ESCAPE:
      // Escape becomes WM_CLOSE, which handle refuses while a run is active.
      SendMessageW(window, WM_CLOSE, 0, 0);
      return true;
    default:
      return false;
  }
}

// --- the window object ------------------------------------------------------

WindowBase::WindowBase(HINSTANCE instance, const Theme& theme, const WindowDesign& design)
    : instance_(instance), theme_(theme), design_(design) {}

// A window that outlived its loop (a quit on another path) must not reach
// this object any more.
WindowBase::~WindowBase() {
  // The user data is cleared before DestroyWindow, so the messages sent during destruction go to
  // DefWindowProcW and not to this object.
  if (window_ == nullptr || !IsWindow(window_)) return;
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

int WindowBase::run(const std::function<void(HWND)>& created) {
  const HWND window = create();
  // When creation fails, nothing is shown and 1 is returned.
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOW);
  // created runs after the window is shown and before any message is pumped.
  if (created) created(window);
  run_message_loop();
  return 0;
}

HWND WindowBase::create() {
  register_window_class(instance_, design_.class_name, procedure, theme_);
  // The frame is centred on the primary screen and kept inside its work area.
  const RECT frame = placed_frame(theme_.scale(design_.client_width),
                                  theme_.scale(design_.client_height), design_.style,
                                  design_.least_x, design_.least_y, primary_work_area());
  // The window reaches this object through the creation parameter.
  return CreateWindowExW(0, design_.class_name, widen(design_.title).c_str(), design_.style,
                         frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                         nullptr, nullptr, instance_, this);
}

// GetMessageW, the dialog keys, TranslateMessage, DispatchMessageW, until
// the window is gone. A WM_QUIT from elsewhere (another program, a session
// ending) closes the window, but not under a running worker: the window
// goes on showing the run and closes once it has ended.
void WindowBase::run_message_loop() {
  bool quit_asked = false;
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // -1 means GetMessageW failed, and the loop stops.
    if (got == -1) break;
    if (got == 0) {
      // This is the WM_QUIT posted by handle on WM_DESTROY, so the loop ends.
      if (!IsWindow(window_)) break;  // the window's own WM_DESTROY posted it
      // A foreign WM_QUIT is remembered and the loop goes on, so the window stays until the run
      // ends.
      quit_asked = true;
    } else {
      // The dialog keys are handled before TranslateMessage, so the keys it takes never reach the
      // focused control.
      if (IsWindow(window_) && handle_dialog_key(window_, message, design_.primary_id)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // This is checked after every message, so the close happens on the first message after
    // run_active turns false, such as the event that ends the run.
    if (quit_asked && IsWindow(window_) && !run_active()) DestroyWindow(window_);
  }
}

LRESULT CALLBACK WindowBase::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE carries the creation parameter. Messages before it find no object and go to
  // DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<WindowBase*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<WindowBase*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  // The pointer is cleared before WM_NCDESTROY is handled, so no later message reaches the object.
  // This message itself is still handled.
  if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return self->handle(message, wparam, lparam);
}

LRESULT WindowBase::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      // created_ is only set once on_create has returned. Any WM_COMMAND from controls during
      // creation is therefore ignored.
      progress_ = 0;
      on_create();
      created_ = true;
      return 0;
    case WM_ERASEBKGND: return on_erase_background(reinterpret_cast<HDC>(wparam));
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      // High Contrast switched on or off, or its colours changed: every
      // part paints again with the colours now in force.
      RedrawWindow(window_, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
      // DefWindowProcW still gets these messages after the redraw.
      return DefWindowProcW(window_, message, wparam, lparam);
    case WM_PAINT: return on_paint();
    case WM_DRAWITEM: return on_draw_item(wparam, lparam);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(control_colors(reinterpret_cast<HDC>(wparam), theme_));
    case WM_COMMAND:
      if (created_) on_command(LOWORD(wparam));
      return 0;
    case WM_CLOSE:
      // While a run is active the window refuses to close, whether from the Cancel button, Escape
      // or the close box.
      if (!run_active()) DestroyWindow(window_);  // while a run is active the window stays
      return 0;
    // The loop recognises this quit as the window's own because the window no longer exists.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_ACTIVATE: return on_activate(wparam, lparam);
    case WM_SETFOCUS: restore_focus(); return 0;
    default: return on_message(message, wparam, lparam);
  }
}

LRESULT WindowBase::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window_, message, wparam, lparam);
}

void WindowBase::create_layout(const std::function<std::string(const ControlRow&)>& text_of) {
  const std::vector<HWND> controls =
      create_controls(window_, instance_, theme_, design_.layout, text_of);
  // Every control but the edit boxes answers screen readers itself.
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlRow& row = design_.layout[i];
    const std::string_view class_name(row.class_name);
    const DWORD type = row.style & BS_TYPEMASK;
    // The progress id is tested first. The bar is a STATIC and would otherwise get the static_text
    // role. It gets the address of progress_, which set_progress updates.
    if (row.id == design_.progress_id) {
      make_accessible(controls[i], AccessibleRole::progress_bar, &progress_);
    } else if (class_name == "STATIC") {
      make_accessible(controls[i], AccessibleRole::static_text);
    } else if (class_name == "BUTTON" && type == BS_OWNERDRAW) {
      make_accessible(controls[i], AccessibleRole::push_button);
    } else if (class_name == "BUTTON" && type == BS_AUTOCHECKBOX) {
      make_accessible(controls[i], AccessibleRole::check_box);
    } else if (class_name == "BUTTON" && type == BS_GROUPBOX) {
      make_accessible(controls[i], AccessibleRole::group_box);
      // Only group boxes get the High Contrast subclass.
      paint_group_box_in_high_contrast(controls[i]);
    }
  }
}

// The class brush is the theme's; in High Contrast the system's window
// colour takes its place.
LRESULT WindowBase::on_erase_background(HDC dc) {
  RECT client{};
  GetClientRect(window_, &client);
  FillRect(dc, &client, window_background(theme_));
  return 1;
}

// The header across the client area, never narrower than the design's
// client width.
LRESULT WindowBase::on_paint() {
  const paint_scope paint(window_);
  RECT client{};
  GetClientRect(window_, &client);
  // The larger width is used, so a client area wider than the design has its header painted to the
  // edge.
  const int width = std::max(theme_.scale(design_.client_width), static_cast<int>(client.right));
  paint_header(paint.get(), theme_, width, design_.header_height, design_.header_title,
               design_.header_subtitle);
  return 0;
}

// The progress bar, and every other owner-drawn control a button. Without
// a drawing record the message goes on to DefWindowProcW.
LRESULT WindowBase::on_draw_item(WPARAM wparam, LPARAM lparam) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
  // A null drawing record goes to DefWindowProcW, as the comment above says.
  if (item == nullptr) return DefWindowProcW(window_, WM_DRAWITEM, wparam, lparam);
  if (static_cast<int>(item->CtlID) == design_.progress_id) {
    paint_progress(*item, theme_, progress_);
  } else {
    // A control is painted as the primary button only when its id is the design's primary_id.
    paint_button(*item, theme_, static_cast<int>(item->CtlID) == design_.primary_id);
  }
  // TRUE tells the system the item was drawn.
  return TRUE;
}

void WindowBase::set_progress(std::uint32_t percent) {
  const HWND bar = GetDlgItem(window_, design_.progress_id);
  // The bar is always redrawn, but screen readers hear only real changes. set_progress(5) twice
  // announces once.
  const bool changed = progress_ != percent;
  progress_ = percent;
  InvalidateRect(bar, nullptr, FALSE);
  if (changed) announce_value_change(bar);
}

void WindowBase::focus(HWND control) {
  // Focus is set only while this window is active, so an inactive window does not take focus. The
  // control is remembered either way, and restore_focus applies it on the next WM_SETFOCUS.
  if (GetActiveWindow() == window_) SetFocus(control);
  remembered_focus_ = control;
}

// Keyboard focus across activation: the focused control is remembered when
// the window is deactivated, and WM_SETFOCUS gives the focus back to it, or
// to the first enabled tab stop.
LRESULT WindowBase::on_activate(WPARAM wparam, LPARAM lparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    // Focus is remembered on deactivation, when a child of this window still has it.
    if (const HWND focus = focused_child(window_)) remembered_focus_ = focus;
  }
  return DefWindowProcW(window_, WM_ACTIVATE, wparam, lparam);
}

void WindowBase::restore_focus() {
  HWND target = remembered_focus_;
  // A remembered control that has since been disabled, as the run controls are during a run, is
  // passed over for the first enabled tab stop.
  if (target == nullptr || !IsChild(window_, target) || !IsWindowEnabled(target)) {
    target = GetNextDlgTabItem(window_, nullptr, FALSE);
  }
  // When no enabled tab stop exists, focus stays on the window itself, where handle_dialog_key
  // still sees Escape.
  if (target != nullptr && IsChild(window_, target) && IsWindowEnabled(target)) SetFocus(target);
}

}  // namespace vantiro
