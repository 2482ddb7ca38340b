// DLLs that are not among Windows' KnownDLLs (crypt32, wintrust, version,
// urlmon, uxtheme, dwmapi, ...) are never imported statically: the loader
// would resolve such an import from the program's own folder (a Downloads
// folder) before any code runs. They are loaded here, at run time, from
// System32 only, and their functions looked up by name.
//
// The KnownDLLs that only the windows and later steps use (user32, gdi32,
// shell32, ole32, ...) are delay-imported instead (cmake/delay_load.cmake);
// this module also owns the hook that loads each of them, at its first
// call, from System32 alone.
#pragma once

#include <windows.h>

#include "common/handle.h"

namespace vantiro {

// Loads `name` ("crypt32.dll") from System32 alone, never from the
// program's folder or the current folder; the DLLs it depends on are
// searched the same way. Empty when it cannot be loaded.
unique_hmodule load_system_library(const wchar_t* name);

// A function of a loaded module by its exact type; null when missing.
template <class Fn>
Fn system_function(const unique_hmodule& module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module.get(), name)));
}

}  // namespace vantiro
