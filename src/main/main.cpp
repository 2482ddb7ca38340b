// Entry point of VANTIRO_Setup.exe.
#include <windows.h>

#include <string>

#include "common/console.h"
#include "common/process_policy.h"
#include "main/run_modes.h"

// Instantiated here, each string member lands in a section of its own that
// --gc-sections drops when unused. Taken from the standard library's
// archive instead, whole objects come along with unwind data the linker
// must keep; the difference keeps the uninstaller, which every install
// carries, smaller.
template class std::basic_string<char>;
template class std::basic_string<wchar_t>;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The program is started from download folders and may run elevated: a
  // DLL planted beside it must never be loaded, and links planted by the
  // unelevated user must not redirect what it opens.
  vantiro::apply_process_policies();

  const auto arguments = vantiro::command_line_arguments();
  if (vantiro::wants_console(arguments)) vantiro::attach_parent_console();
  return vantiro::run_mode(arguments);
}
