// The runtimes the renderer needs (a Vulkan loader 1.3 or later and the
// Visual C++ 2015-2022 x64 runtime): the probes that find out what the
// machine has, the two installers, and the install step that ties them
// together. The probes never fail and keep no state, so the installer
// window may call them on its own thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "install/progress.h"
#include "payload/container.h"

namespace vantiro {

inline constexpr std::string_view VC_REDIST_URL = "https://aka.ms/vs/17/release/vc_redist.x64.exe";

// The Vulkan loader of the machine; the version is all 0 when not found.
struct VulkanRuntimeInfo {
  bool found = false;
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;
};

// The description of the first display adapter of instances 0000 to 0003
// that is not Microsoft's basic display driver, exactly as stored.
std::optional<std::string> detect_gpu_name();

// Looks for %WINDIR%\System32\vulkan-1.dll ("C:\Windows" without WINDIR)
// and reads its file version. A loader whose version cannot be read is
// taken for 1.3.0.
VulkanRuntimeInfo detect_vulkan_runtime();

// Whether the loader present may stay: found, no forced reinstall, and
// version 1.3 or later (any 2.x and above included; 0.x never).
bool vulkan_runtime_good_enough(const VulkanRuntimeInfo& info, bool force_reinstall);

// The Visual C++ runtime's "Installed" flag (a REG_DWORD equal to 1) under
// HKEY_LOCAL_MACHINE.
bool vc_runtime_installed();

// Downloads the Visual C++ redistributable to `destination`, creating its
// folder first. Errors: the bare OS text when the folder cannot be made,
// "urlmon.dll unavailable", or "Download failed (HRESULT 0x{8 hex digits})".
// `url` is VC_REDIST_URL except in tests.
Status download_vc_redist(const std::filesystem::path& destination,
                          std::string_view url = VC_REDIST_URL);

// Accepts a file only when its Authenticode signature verifies, the
// signer certificate's organisation is "Microsoft Corporation" and the
// signer's chain ends in a Microsoft root (not just any root the machine
// or the user trusts). `file` is an open handle to `path`, checked instead
// of reopening the path. The error text is the reason, worded to follow
// "Refused to run {path}: ". wintrust.dll and crypt32.dll are loaded from
// System32 for the check.
Status verify_microsoft_signature(HANDLE file, const std::filesystem::path& path);

// Accepts a file only when its version resource, read through the open
// handle `file`, names it the Visual C++ redistributable for x64. The
// error text is worded to follow "Refused to run {path}: ".
Status verify_vc_redist_product(HANDLE file);

// What the tests replace: the download address and the signature check,
// neither of which can be had under test (Microsoft's host, a real
// Microsoft signature), and hooks that play another program acting on a
// fresh staging folder, or swapping an installer file in the moment
// between writing it and locking it.
struct PrerequisiteSeams {
  std::string vc_redist_url{VC_REDIST_URL};
  std::function<Status(HANDLE file, const std::filesystem::path& path)> verify_vc_redist =
      verify_microsoft_signature;
  std::function<void(const std::filesystem::path& folder)> staging_created;
  std::function<void(const std::filesystem::path& installer)> before_lock;
};

// The install sequence's runtime step: reports between 10 and 35, appends
// warnings, and fails only when the bundled Vulkan installer cannot be
// extracted, its staging folder cannot be created, or it cannot be written.
// Each installer is staged in a fresh private folder of its own in the
// user's temporary folder (common/private_folder.h), removed afterwards;
// it is checked (its bytes against the payload entry, the
// redistributable's signature and product name) through a handle that denies writing and
// deleting, and runs while that handle is held, from the path that handle
// resolves to, with System32 as its working folder.
Status install_runtime_prerequisites(const PayloadTable& payload, bool force_vulkan_reinstall,
                                     ProgressSink& sink, std::vector<std::string>& warnings,
                                     const PrerequisiteSeams& seams = {});

}  // namespace vantiro
