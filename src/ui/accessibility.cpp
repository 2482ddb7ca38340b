/*
 * Gives plain Win32 controls (buttons, check boxes, progress bars, labels, group boxes) their own
 * accessibility answers by subclassing each one. make_accessible stores an AccessibleControl under
 * a window property and installs accessible_procedure, which answers WM_GETOBJECT for the client
 * object with a new ControlAccessible. That object answers name, role, state, value and default
 * action from the live control, and it passes parent, navigation and selection on to the standard
 * proxy from oleacc.dll. oleacc.dll is loaded on first use; if LresultFromObject is missing, every
 * request falls through to the control's own procedure. On WM_NCDESTROY the subclass removes
 * itself and frees its data.
 */
#include "ui/accessibility.h"

#include <oleacc.h>

#include <atomic>
#include <string>

#include "common/system_library.h"
#include "common/text.h"
#include "win32_theme/theme.h"

namespace vantiro {
namespace {

// Name of the window property that holds the control's AccessibleControl; its presence also marks
// a control as already subclassed.
constexpr wchar_t PROPERTY[] = L"VantiroAccessible";

using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);

// Either function pointer may be null when the library or export is missing; answer_get_object
// checks both.
struct Oleacc {
  unique_hmodule module = load_system_library(L"oleacc.dll");
  CreateStdAccessibleObjectFn create_standard =
      system_function<CreateStdAccessibleObjectFn>(module, "CreateStdAccessibleObject");
  LresultFromObjectFn lresult_from_object =
      system_function<LresultFromObjectFn>(module, "LresultFromObject");
};

// Loaded on the first request and kept for the process.
const Oleacc& oleacc() {
  // A function-local static, so the library is loaded once, on first use, even with calls from
  // several threads.
  static const Oleacc loaded;
  return loaded;
}

// What the subclassed control keeps: its own procedure, its role, and
// where a progress bar's value lives.
struct AccessibleControl {
  // The procedure that was in place before the subclass; every message is finally passed to it.
  WNDPROC next;
  AccessibleRole role;
  // Read on each value request, never copied, so the value reported follows the bar; null means no
  // value.
  const std::uint32_t* percent;
};

// A button's text as it shows: "&&" is a literal "&", a single "&" only
// underlines the next letter.
std::wstring without_mnemonics(const std::wstring& text) {
  std::wstring shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Example: "&Next" becomes "Next", "A&&B" becomes "A&B", and "&&&x" becomes "&x". A "&" in
    // last place has no following letter and is kept.
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

bool is_self(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The BSTR is allocated here; the accessibility client frees it.
HRESULT string_answer(const std::wstring& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The control that has the keyboard focus on the control's own thread
// (the caller may be any thread).
bool has_focus(HWND control) {
  // GetFocus would only report the calling thread's focus, so the control's own GUI thread is
  // asked instead.
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(control, nullptr), &info) &&
         info.hwndFocus == control;
}

// One answer object per request; the standard proxy answers what is not
// the control's own (parent, location, navigation).
class ControlAccessible final : public IAccessible {
 public:
  // Takes over the caller's reference to `standard`, which may be null; the destructor releases
  // it.
  ControlAccessible(HWND control, const AccessibleControl& data, IAccessible* standard)
      : control_(control), data_(data), standard_(standard) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, IID_IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1 and is atomic, because accessibility clients may call from other
  // threads.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: not offered (clients call IAccessible directly).
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible: the control's own answers.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    // The out value is cleared first, so without a proxy the caller gets S_FALSE and a null
    // parent.
    return standard_ != nullptr ? standard_->get_accParent(parent) : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    // The control reports no children; every per-item answer accepts only CHILDID_SELF.
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** child) override {
    if (child == nullptr) return E_POINTER;
    *child = nullptr;
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    if (!is_self(child)) return E_INVALIDARG;
    const std::wstring text = widen(window_text(control_));
    // A label (SS_NOPREFIX) shows its text as it is.
    return string_answer(data_.role == AccessibleRole::static_text ? text : without_mnemonics(text), name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    if (!is_self(child)) return E_INVALIDARG;
    if (data_.role != AccessibleRole::progress_bar || data_.percent == nullptr) return S_FALSE;
    // Example: a stored percent of 42 is reported as "42%".
    return string_answer(std::to_wstring(*data_.percent) + L"%", value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    return nothing(child, description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (role == nullptr) return E_POINTER;
    VariantInit(role);
    if (!is_self(child)) return E_INVALIDARG;
    role->vt = VT_I4;
    // Mapped from the control's role, not taken from its window class.
    role->lVal = role_of(data_.role);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (state == nullptr) return E_POINTER;
    VariantInit(state);
    if (!is_self(child)) return E_INVALIDARG;
    state->vt = VT_I4;
    state->lVal = static_cast<long>(current_state());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return nothing(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (file != nullptr) *file = nullptr;
    if (topic != nullptr) *topic = 0;
    // Empty outputs are written only where the caller gave somewhere to write them.
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return nothing(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (focus == nullptr) return E_POINTER;
    VariantInit(focus);
    if (!has_focus(control_)) return S_FALSE;
    focus->vt = VT_I4;
    focus->lVal = CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (selection == nullptr) return E_POINTER;
    VariantInit(selection);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (action == nullptr) return E_POINTER;
    *action = nullptr;
    if (!is_self(child)) return E_INVALIDARG;
    switch (data_.role) {
      case AccessibleRole::push_button: return string_answer(L"Press", action);
      case AccessibleRole::check_box:
        // Names the action that a click would do now, by reading the current check state.
        return string_answer(checked() ? L"Uncheck" : L"Check", action);
      default: break;
    }
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    return standard_ != nullptr ? standard_->accSelect(flags, child) : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    // Screen coordinates from GetWindowRect, as width and height rather than right and bottom.
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
    if (!is_self(child)) return E_INVALIDARG;
    RECT area{};
    if (!GetWindowRect(control_, &area)) return E_FAIL;
    *left = area.left;
    *top = area.top;
    *width = area.right - area.left;
    *height = area.bottom - area.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    if (end == nullptr) return E_POINTER;
    VariantInit(end);
    return standard_ != nullptr ? standard_->accNavigate(direction, start, end) : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    if (child == nullptr) return E_POINTER;
    VariantInit(child);
    RECT area{};
    GetWindowRect(control_, &area);
    // Any point outside the control's screen rectangle is reported as not on this object.
    if (!PtInRect(&area, POINT{x, y})) return S_FALSE;
    child->vt = VT_I4;
    child->lVal = CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    if (!is_self(child)) return E_INVALIDARG;
    // Only buttons and check boxes have a default action; a disabled one fails instead of
    // clicking.
    if (!pressable()) return DISP_E_MEMBERNOTFOUND;
    if (!IsWindowEnabled(control_)) return E_FAIL;
    // Posted rather than sent, so the call returns before the control handles the click.
    PostMessageW(control_, BM_CLICK, 0, 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // Private, so the object can only end through Release when its count reaches zero.
  ~ControlAccessible() {
    if (standard_ != nullptr) standard_->Release();
  }

  // The shared answer for texts the control does not have: S_FALSE for itself and E_INVALIDARG for
  // any child id.
  HRESULT nothing(VARIANT child, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return is_self(child) ? S_FALSE : E_INVALIDARG;
  }

  bool checked() const { return SendMessageW(control_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

  bool pressable() const {
    return data_.role == AccessibleRole::push_button || data_.role == AccessibleRole::check_box;
  }

  static long role_of(AccessibleRole role) {
    switch (role) {
      case AccessibleRole::push_button: return ROLE_SYSTEM_PUSHBUTTON;
      case AccessibleRole::check_box: return ROLE_SYSTEM_CHECKBUTTON;
      case AccessibleRole::progress_bar: return ROLE_SYSTEM_PROGRESSBAR;
      case AccessibleRole::static_text: return ROLE_SYSTEM_STATICTEXT;
      case AccessibleRole::group_box: return ROLE_SYSTEM_GROUPING;
    }
    return ROLE_SYSTEM_CLIENT;
  }

  // Example: an enabled check box that is checked, has focus and is visible reports CHECKED,
  // FOCUSABLE and FOCUSED. A disabled one gets UNAVAILABLE and loses FOCUSABLE.
  DWORD current_state() const {
    DWORD state = 0;
    if (!IsWindowVisible(control_)) state |= STATE_SYSTEM_INVISIBLE;
    // Progress bars and labels are read-only, and their state is never taken from button messages.
    if (data_.role == AccessibleRole::progress_bar || data_.role == AccessibleRole::static_text) {
      return state | STATE_SYSTEM_READONLY;
    }
    if (data_.role == AccessibleRole::group_box) return state;
    const LRESULT button = SendMessageW(control_, BM_GETSTATE, 0, 0);
    if (data_.role == AccessibleRole::check_box && (button & BST_CHECKED)) {
      state |= STATE_SYSTEM_CHECKED;
    }
    if (!IsWindowEnabled(control_)) return state | STATE_SYSTEM_UNAVAILABLE;
    state |= STATE_SYSTEM_FOCUSABLE;
    if (has_focus(control_)) state |= STATE_SYSTEM_FOCUSED;
    // BST_PUSHED is set while the button is held down.
    if (button & BST_PUSHED) state |= STATE_SYSTEM_PRESSED;
    return state;
  }

  std::atomic<ULONG> references_{1};
  HWND control_;
  AccessibleControl data_;
  IAccessible* standard_;
};

// Returns zero when LresultFromObject is missing; the caller then lets the control's own procedure
// answer.
LRESULT answer_get_object(HWND control, const AccessibleControl& data, WPARAM wparam) {
  const Oleacc& library = oleacc();
  if (library.lresult_from_object == nullptr) return 0;
  IAccessible* standard = nullptr;
  if (library.create_standard != nullptr) {
    // A failure leaves `standard` null, and the object then answers parent and navigation without
    // the proxy.
    library.create_standard(control, OBJID_CLIENT, IID_IAccessible,
                            reinterpret_cast<void**>(&standard));
  }
  auto* answer = new ControlAccessible(control, data, standard);
  // A failure comes back as a negative value, so only a positive result counts as an answer.
  const LRESULT result = library.lresult_from_object(IID_IAccessible, wparam, answer);
  answer->Release();  // the result holds its own reference
  return result;
}

LRESULT CALLBACK accessible_procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* data = static_cast<AccessibleControl*>(GetPropW(control, PROPERTY));
  if (data == nullptr) return DefWindowProcW(control, message, wparam, lparam);
  const WNDPROC next = data->next;
  // Only the low 32 bits are compared, because OBJID_CLIENT is negative and the 64-bit lparam may
  // not carry it sign-extended.
  if (message == WM_GETOBJECT && static_cast<LONG>(lparam) == OBJID_CLIENT) {
    if (const LRESULT answer = answer_get_object(control, *data, wparam); answer > 0) return answer;
  }
  // The old procedure and property are restored before the data is freed. `next` was copied before
  // that and still passes on the final message.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(next));
    RemovePropW(control, PROPERTY);
    delete data;
  }
  return CallWindowProcW(next, control, message, wparam, lparam);
}

}  // namespace

void make_accessible(HWND control, AccessibleRole role, const std::uint32_t* percent) {
  // A null handle is ignored, and a control that already has the property is never subclassed
  // twice.
  if (control == nullptr || GetPropW(control, PROPERTY) != nullptr) return;
  auto* data = new AccessibleControl{nullptr, role, percent};
  // The property is set before the procedure is swapped, so accessible_procedure always finds its
  // data. If storing it fails, nothing is installed.
  if (!SetPropW(control, PROPERTY, data)) {
    delete data;
    return;
  }
  data->next = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(accessible_procedure)));
}

void announce_value_change(HWND control) {
  // Lets clients reread the value, for example after a progress bar's percent changes.
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace vantiro
