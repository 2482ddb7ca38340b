// What screen readers and other assistive technology learn about the
// windows' own controls through Active Accessibility. The system's
// standard answer for a control (oleacc's proxy) knows the standard
// controls by their class and style, but not what an owner-drawn control
// draws, and not every implementation answers for every class. For the
// owner-drawn push buttons and progress bar, the check boxes, the labels
// and the group boxes this module answers WM_GETOBJECT with an object of
// its own: the control's text as it shows as its name, its role, its
// state from the window (unavailable while disabled, focusable, focused,
// checked, pressed; a label read-only) and, for a progress bar, the
// percentage as its value. Location, parent and navigation stay the
// proxy's; edit boxes keep the proxy altogether.
//
// oleacc is loaded from System32 on the first request (it is not among
// the KnownDLLs); a window nobody asks about never loads it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vantiro {

enum class AccessibleRole { push_button, check_box, progress_bar, static_text, group_box };

// Subclasses `control` so that it answers for itself with `role`. A
// progress bar reads its value from `percent` (0 to 100), which must
// outlive the control; the others pass null.
void make_accessible(HWND control, AccessibleRole role, const std::uint32_t* percent = nullptr);

// Tells listening assistive technology that a progress bar's value
// changed.
void announce_value_change(HWND control);

}  // namespace vantiro
