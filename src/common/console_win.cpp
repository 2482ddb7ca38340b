/*
 * Writes the text modes' output to the standard handles. A console receives the text converted
 * from UTF-8 to UTF-16, and a pipe or file receives the raw bytes. attach_parent_console fills
 * only handles that are still unusable, so output that was already redirected stays where it goes.
 */
#include <windows.h>

#include "common/console.h"
#include "common/text.h"

namespace vantiro {
namespace {

bool usable(HANDLE handle) {
  // A handle whose type GetFileType cannot tell counts as absent.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void route_to_console(DWORD which) {
  if (usable(GetStdHandle(which))) return;
  // The handle lives for the rest of the process: it is the process's
  // standard handle from now on.
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  if (console != INVALID_HANDLE_VALUE) SetStdHandle(which, console);
}

void write_to(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (!usable(handle) || text.empty()) return;
  DWORD mode = 0;
  // GetConsoleMode succeeds only for console handles, so its result chooses the UTF-16 path.
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = widen(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                   nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

}  // namespace

void attach_parent_console() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  route_to_console(STD_OUTPUT_HANDLE);
  route_to_console(STD_ERROR_HANDLE);
}

void write_stdout(std::string_view text) { write_to(STD_OUTPUT_HANDLE, text); }

void write_stderr(std::string_view text) { write_to(STD_ERROR_HANDLE, text); }

}  // namespace vantiro
