// Starts like the setup program and then makes each of its run-time loads
// of system DLLs that a silent install without network never reaches: the
// signature check of a downloaded redistributable (wintrust, crypt32), a
// download (urlmon) and the Vulkan loader's version (version). Copied
// beside planted DLLs, it shows where those loads look.
//
// With an argument it instead loads that DLL name the plain way (the
// program's folder first), the load the planted DLLs are there to catch.
#include <windows.h>

#include <string>

#include "common/environment.h"
#include "common/handle.h"
#include "common/process_policy.h"
#include "install/prerequisites.h"

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) return LoadLibraryW(argv[1]) != nullptr ? 0 : 4;
  vantiro::apply_process_policies();
  const auto self = vantiro::current_exe_path();
  if (!self) return 2;
  vantiro::unique_hfile file(CreateFileW(self->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 3;
  // Both are expected to fail: this program is unsigned and nothing
  // listens on port 1. What matters is which DLLs they load.
  (void)vantiro::verify_microsoft_signature(file.get(), *self);
  (void)vantiro::download_vc_redist(vantiro::join(self->parent_path(), "download.bin"),
                                    "http://127.0.0.1:1/vc_redist.x64.exe");
  (void)vantiro::detect_vulkan_runtime();
  return 0;
}
