#include "common/system_library.h"

#include <delayimp.h>

namespace vantiro {

unique_hmodule load_system_library(const wchar_t* name) {
  return unique_hmodule(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

namespace {

// The runtime's delay-load helper would call LoadLibraryA with the default
// search order, which starts at the program's folder. Answering before it
// loads keeps every delay-imported DLL to System32, whenever its first call
// comes (a static constructor included, before WinMain has narrowed the
// process's search). Should this load fail, the helper's own attempt finds
// only the KnownDLL of that name, which Windows never takes from elsewhere.
FARPROC WINAPI load_delayed_import(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary) return nullptr;
  HMODULE module = LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return reinterpret_cast<FARPROC>(module);
}

}  // namespace
}  // namespace vantiro

// Read by the runtime's delay-load helper (declared with C linkage in
// delayimp.h); the link keeps this definition (CMakeLists.txt) in place of
// the runtime's empty one.
PfnDliHook __pfnDliNotifyHook2 = vantiro::load_delayed_import;
