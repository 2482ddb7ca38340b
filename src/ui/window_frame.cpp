/*
 * Carries out the window chrome both top-level windows share: class registration, centred
 * placement, a message loop that takes Tab, Enter and Escape before dispatch, focus remembered on
 * deactivation and given back on focus, and painting of the header and owner-drawn items. The
 * keyboard helpers act only on the window's own children, found through GetFocus and IsChild, so
 * keys for other windows go on to TranslateMessage and DispatchMessageW.
 */
#include "ui/window_frame.h"

#include <algorithm>

#include "common/handle.h"

namespace vantiro {
namespace {

constexpr int PROGRAM_ICON = 1;

// The ordinal, case-blind compare against Button rejects every other class even when its style
// bits match; a longer class name is cut to the buffer and then fails the compare.
bool is_owner_drawn_button(HWND control) {
  wchar_t class_name[16] = {};
  if (GetClassNameW(control, class_name, 16) == 0) return false;
  if (CompareStringOrdinal(class_name, -1, L"Button", -1, TRUE) != CSTR_EQUAL) return false;
  // BS_TYPEMASK isolates the button type, because BS_OWNERDRAW is a type value rather than a flag
  // bit.
  return (GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

bool is_edit(HWND control) {
  wchar_t class_name[16] = {};
  if (GetClassNameW(control, class_name, 16) == 0) return false;
  return CompareStringOrdinal(class_name, -1, L"Edit", -1, TRUE) == CSTR_EQUAL;
}

void press(HWND window, HWND button) {
  // A missing or disabled button is never pressed; the WM_COMMAND is sent, not posted, so its
  // handler has run before the key is reported as used.
  if (button == nullptr || !IsWindowEnabled(button)) return;
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

HWND focused_child(HWND window) {
  const HWND focus = GetFocus();
  // Focus elsewhere or nowhere gives null, which GetNextDlgTabItem reads as the start of the tab
  // order.
  return focus != nullptr && IsChild(window, focus) ? focus : nullptr;
}

void move_focus(HWND window, bool backwards) {
  const HWND next = GetNextDlgTabItem(window, focused_child(window), backwards ? TRUE : FALSE);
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
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(PROGRAM_ICON));
  if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = theme.window_brush.get();
  window_class.lpszClassName = class_name;
  RegisterClassW(&window_class);
}

// AdjustWindowRectEx grows the client rectangle by the frame, so centring uses the outer size: a
// 616×439 frame on a 1920×1080 screen gives x = 652, y = 320; a frame wider than the screen would
// give a negative x, which min_x replaces.
RECT centred_frame(int client_width, int client_height, DWORD style, int min_x, int min_y) {
  RECT frame{0, 0, client_width, client_height};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = std::max((GetSystemMetrics(SM_CXSCREEN) - width) / 2, min_x);
  const int y = std::max((GetSystemMetrics(SM_CYSCREEN) - height) / 2, min_y);
  return RECT{x, y, x + width, y + height};
}

bool handle_dialog_key(HWND window, const MSG& message, int default_button) {
  if (message.message != WM_KEYDOWN) return false;
  if (message.hwnd != window && !IsChild(window, message.hwnd)) return false;
  switch (message.wParam) {
    case VK_TAB:
      // Ctrl+Tab is left to the controls and the default handling.
      if (GetKeyState(VK_CONTROL) < 0) return false;
      // GetKeyState is negative while the key is held down.
      move_focus(window, GetKeyState(VK_SHIFT) < 0);
      return true;
    case VK_RETURN: {
      const HWND focus = focused_child(window);
      press(window, focus != nullptr && is_owner_drawn_button(focus)
                        ? focus
                        : GetDlgItem(window, default_button));
      return true;
    }
    case VK_ESCAPE:
      SendMessageW(window, WM_CLOSE, 0, 0);
      return true;
    default:
      return false;
  }
}

void run_message_loop(HWND window, int default_button) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // IsWindow keeps the keys away once the window is destroyed and the loop is only draining
    // messages until WM_QUIT.
    if (IsWindow(window) && handle_dialog_key(window, message, default_button)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

LRESULT remember_focus(HWND window, WPARAM wparam, LPARAM lparam, HWND& remembered) {
  // Only deactivation records; one without a focused child keeps the control remembered before.
  if (LOWORD(wparam) == WA_INACTIVE) {
    if (const HWND focus = focused_child(window)) remembered = focus;
  }
  return DefWindowProcW(window, WM_ACTIVATE, wparam, lparam);
}

void restore_focus(HWND window, HWND remembered) {
  HWND target = remembered;
  // A stale, foreign or disabled remembered control falls back to the first tab stop.
  if (target == nullptr || !IsChild(window, target) || !IsWindowEnabled(target)) {
    target = GetNextDlgTabItem(window, nullptr, FALSE);
  }
  if (target != nullptr && IsChild(window, target) && IsWindowEnabled(target)) SetFocus(target);
}

LRESULT paint_window_header(HWND window, const Theme& theme, int design_width, int header_height,
                            std::string_view title, std::string_view subtitle) {
  const paint_scope paint(window);
  RECT client{};
  GetClientRect(window, &client);
  // A client narrower than the scaled design width still gets the full header width.
  const int width = std::max(theme.scale(design_width), static_cast<int>(client.right));
  paint_header(paint.get(), theme, width, header_height, title, subtitle);
  return 0;
}

LRESULT draw_window_item(HWND window, const Theme& theme, WPARAM wparam, LPARAM lparam,
                         UINT progress_id, std::uint32_t percent, UINT primary_id) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
  if (item == nullptr) return DefWindowProcW(window, WM_DRAWITEM, wparam, lparam);
  if (item->CtlID == progress_id) {
    paint_progress(*item, theme, percent);
  } else {
    paint_button(*item, theme, item->CtlID == primary_id);
  }
  // TRUE tells the system the item has been drawn.
  return TRUE;
}

}  // namespace vantiro
