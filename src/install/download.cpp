/*
 * Downloads a file through URLDownloadToFileW, looked up in urlmon.dll at run time, after creating
 * the destination's folder. Success needs both an S_OK result and the file being present
 * afterwards.
 */
#include "install/download.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/system_library.h"
#include "common/text.h"

namespace vantiro {

namespace fs = std::filesystem;

Status download_vc_redist(const fs::path& destination, std::string_view url) {
  const fs::path folder = destination.parent_path();
  // A bare file name has an empty parent, so no folder is created for it.
  if (!folder.empty()) {
    if (Status created = create_folders(folder); !created) return fail(created.error());
  }
  const unique_hmodule urlmon = load_system_library(L"urlmon.dll");
  if (!urlmon) return fail("urlmon.dll unavailable");

  using DownloadFn = HRESULT(WINAPI*)(IUnknown*, LPCWSTR, LPCWSTR, DWORD, void*);
  const auto download = system_function<DownloadFn>(urlmon, "URLDownloadToFileW");
  // A missing function gets -1 as its result, so the failure text shows HRESULT FFFFFFFF rather
  // than a separate message.
  const HRESULT result = download == nullptr
                             ? static_cast<HRESULT>(-1)
                             : download(nullptr, widen(url).c_str(), destination.c_str(), 0,
                                        nullptr);
  if (result == S_OK && path_exists(destination)) return {};
  return fail("Download failed (HRESULT " + hex8_upper(static_cast<std::uint32_t>(result)) + ")");
}

}  // namespace vantiro
