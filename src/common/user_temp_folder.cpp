// Apart from system_folders.cpp so that a program asking only for the
// temporary folder does not import the shell's known-folder functions (and
// what the shell loads along with them).
#include <windows.h>

#include <string>

#include "common/os_error.h"
#include "common/system_folders.h"

namespace vantiro {

namespace fs = std::filesystem;

Result<fs::path> user_temp_folder() {
  std::wstring temp(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD got = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    if (got == 0) return fail(last_os_error_text());
    if (got < temp.size()) {
      temp.resize(got);
      return fs::path(std::move(temp));
    }
    temp.resize(got);
  }
}

}  // namespace vantiro
