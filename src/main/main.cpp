// Entry point of VANTIRO_Setup.exe.
#include <windows.h>

#include <cstdint>
#include <string>

#include "common/console.h"
#include "common/guarded.h"
#include "common/process_policy.h"
#include "common/text.h"
#include "main/run_modes.h"

// Instantiated here, each string member lands in a section of its own that
// --gc-sections drops when unused. Taken from the standard library's
// archive instead, whole objects come along with unwind data the linker
// must keep; the difference keeps the uninstaller, which every install
// carries, smaller.
template class std::basic_string<char>;
template class std::basic_string<wchar_t>;

namespace {

// A fault no code handles (a page that cannot be read in, say) ends the run
// with a line saying so and exit code 1 rather than the system's crash
// code; the next run removes the files this one had staged.
LONG WINAPI end_on_fault(EXCEPTION_POINTERS* fault) {
  const auto code = static_cast<std::uint32_t>(fault->ExceptionRecord->ExceptionCode);
  vantiro::write_stderr("VANTIRO Setup stopped on an unexpected fault (exception " +
                        vantiro::hex8_lower(code) + ")\n");
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The program is started from download folders and may run elevated: a
  // DLL planted beside it must never be loaded, and links planted by the
  // unelevated user must not redirect what it opens.
  vantiro::apply_process_policies();

  SetUnhandledExceptionFilter(end_on_fault);

  const auto arguments = vantiro::command_line_arguments();
  if (vantiro::wants_console(arguments)) vantiro::attach_parent_console();
  try {
    return vantiro::run_mode(arguments);
  } catch (...) {
    vantiro::write_stderr("VANTIRO Setup failed: " + vantiro::escaped_exception_text() + "\n");
    return 1;
  }
}
