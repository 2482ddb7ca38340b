// Starts like the setup program and then makes each of its run-time loads
// of system DLLs that a silent install without network never reaches: the
// signature check of a downloaded redistributable (wintrust, crypt32), a
// download (urlmon) and the Vulkan loader's version (version). Copied
// beside planted DLLs, it shows where those loads look.
//
// With an argument it instead loads that DLL name the plain way (the
// program's folder first), the load the planted DLLs are there to catch.
//
// With --first-calls it calls into each delay-imported DLL once, before
// the process's DLL search is narrowed, as a static constructor could.
#include <windows.h>
#include <commdlg.h>
#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>

#include "common/environment.h"
#include "common/handle.h"
#include "common/process_policy.h"
#include "install/prerequisites.h"

namespace {

// ole32 first: Wine's own shell32 delay-loads it by a plain search, which
// finds the copy already loaded instead.
int call_each_delay_imported_dll() {
  CoTaskMemFree(nullptr);
  SysFreeString(nullptr);
  (void)CommDlgExtendedError();
  (void)PathIsRelativeW(L"a");
  (void)GetStockObject(WHITE_BRUSH);
  (void)GetSystemMetrics(SM_CXSCREEN);
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Windows, 0, nullptr, &folder))) return 5;
  CoTaskMemFree(folder);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"--first-calls") return call_each_delay_imported_dll();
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
