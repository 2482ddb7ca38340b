// Fetching the Visual C++ redistributable from Microsoft's download host
// through the system's URL download function (urlmon, loaded from
// System32 at run time).
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace vantiro {

inline constexpr std::string_view VC_REDIST_URL = "https://aka.ms/vs/17/release/vc_redist.x64.exe";

// Downloads the Visual C++ redistributable to `destination`, creating its
// folder first. Errors: the bare OS text when the folder cannot be made,
// "urlmon.dll unavailable", or "Download failed (HRESULT 0x{8 hex digits})".
// `url` is VC_REDIST_URL except in tests.
Status download_vc_redist(const std::filesystem::path& destination,
                          std::string_view url = VC_REDIST_URL);

}  // namespace vantiro
