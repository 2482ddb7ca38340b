// The runtimes the renderer needs (a Vulkan loader 1.3 or later and the
// Visual C++ 2015-2022 x64 runtime): the probes that find out what the
// machine has and the install step that runs the two installers (fetched
// by install/download.h, trusted by install/signature_trust.h, staged and
// run by install/runtime_staging.h). The probes never fail and keep no
// state, so the installer window may call them on its own thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/child_environment.h"
#include "common/result.h"
#include "common/system_folders.h"
#include "elevation/elevation.h"
#include "install/download.h"
#include "install/progress.h"
#include "install/signature_trust.h"
#include "payload/container.h"

namespace vantiro {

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

// What the tests replace: the download address and the signature check,
// neither of which can be had under test (Microsoft's host, a real
// Microsoft signature), the elevation query (Wine's token is always
// elevated), variables the test's own stand-in installers read (added to
// the system's environment the installers get), and hooks that play
// another program acting on a fresh staging folder, or swapping an
// installer file in the moment between writing it and locking it.
struct PrerequisiteSeams {
  std::string vc_redist_url{VC_REDIST_URL};
  std::function<Status(HANDLE file, const std::filesystem::path& path)> verify_vc_redist =
      verify_microsoft_signature;
  std::function<bool()> is_elevated = vantiro::is_elevated;
  std::function<void(ChildEnvironment& environment)> child_environment;
  std::function<void(const std::filesystem::path& folder)> staging_created;
  std::function<void(const std::filesystem::path& installer)> before_lock;
};

// The install sequence's runtime step: reports between 10 and 35, appends
// warnings, and fails only when the bundled Vulkan installer cannot be
// extracted, its staging folder cannot be created, or it cannot be written.
// Each installer is staged in a fresh private folder of its own
// (install/runtime_staging.h: elevated, in the machine's temporary folder;
// otherwise in the user's), removed afterwards; it is checked (its bytes
// against the payload entry, the redistributable's signature and product
// name) through a handle that denies writing and deleting, and runs while
// that handle is held, from the path that handle resolves to, with
// System32 (of `system`) as its working folder and the system's own
// environment, whose TEMP is the staging folder's parent.
Status install_runtime_prerequisites(const PayloadTable& payload, bool force_vulkan_reinstall,
                                     ProgressSink& sink, std::vector<std::string>& warnings,
                                     const SystemFolders& system,
                                     const PrerequisiteSeams& seams = {});

}  // namespace vantiro
