/*
 * Probes the machine for a Vulkan loader and the Visual C++ x64 runtime and, when either is
 * lacking, stages and runs its installer. install_runtime_prerequisites handles Vulkan first, then
 * Visual C++. Each installer goes through place_for and stage into a fresh private folder, is
 * written or downloaded there, and is handed to run_checked with a check that reads it through the
 * locked handle. Only Vulkan's staging or write failures end the step; installer exit codes and
 * every Visual C++ failure become warnings, sent to the sink and kept in `warnings`. The probes
 * read the registry and the loader's file version and keep no state.
 */
#include "install/prerequisites.h"

#include <algorithm>
#include <cstring>

#include "common/environment.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/os_error.h"
#include "common/private_folder.h"
#include "common/system_library.h"
#include "common/text.h"
#include "install/app_files.h"
#include "install/runtime_staging.h"
#include "system/registry/registry.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view DISPLAY_ADAPTER_CLASS_KEY =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\";
constexpr std::string_view BASIC_DISPLAY_DRIVER = "microsoft basic";
constexpr wchar_t VC_RUNTIME_KEY[] = L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64";
constexpr std::string_view STAGING_FOLDER_PREFIX = "vantiro_setup_prereq_";

constexpr VulkanRuntimeInfo ASSUMED_VULKAN_VERSION{true, 1, 3, 0};

std::optional<VulkanRuntimeInfo> read_file_version(const fs::path& file) {
  using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

  const unique_hmodule version = load_system_library(L"version.dll");
  if (!version) return std::nullopt;
  const auto get_size = system_function<SizeFn>(version, "GetFileVersionInfoSizeW");
  const auto get_info = system_function<InfoFn>(version, "GetFileVersionInfoW");
  const auto query = system_function<QueryFn>(version, "VerQueryValueW");
  if (get_size == nullptr || get_info == nullptr || query == nullptr) return std::nullopt;

  DWORD ignored = 0;
  const DWORD size = get_size(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> block(size, 0);
  if (!get_info(file.c_str(), 0, size, block.data())) return std::nullopt;
  void* fixed = nullptr;
  UINT fixed_size = 0;
  // The root query "\\" yields the fixed-size version record inside the block.
  if (!query(block.data(), L"\\", &fixed, &fixed_size) || fixed == nullptr) return std::nullopt;
  if (fixed_size < sizeof(VS_FIXEDFILEINFO)) return std::nullopt;
  VS_FIXEDFILEINFO info{};
  // Copied into a local so the fields are read from a typed object rather than through the raw
  // pointer into the byte block.
  std::memcpy(&info, fixed, sizeof info);
  // 0xFEEF04BD is the signature every VS_FIXEDFILEINFO carries; anything else means the block is
  // not a version record.
  if (info.dwSignature != 0xFEEF04BD) return std::nullopt;
  return VulkanRuntimeInfo{true, HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
                           HIWORD(info.dwFileVersionLS)};
}

// Reads the whole file through an open handle, from its start.
Result<Bytes> read_through(HANDLE file) {
  LARGE_INTEGER start{};
  LARGE_INTEGER size{};
  // The handle may be positioned anywhere, so reading starts at offset 0, and the size comes from
  // the handle itself, not from the path.
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !GetFileSizeEx(file, &size)) {
    return fail(last_os_error_text());
  }
  Bytes bytes(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // ReadFile counts bytes in a DWORD, so reads go in pieces of at most 1 GiB; a 3 GiB file takes
    // three reads.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data() + done, piece, &read, nullptr)) {
      return fail(last_os_error_text());
    }
    // A zero-byte read means the file ended early; the loop stops and the buffer is cut to what
    // was read, so a shorter file then fails the size comparison in matches_entry.
    if (read == 0) break;
    done += read;
  }
  bytes.resize(done);
  return bytes;
}

// The staged Vulkan installer must still be exactly the payload entry
// when it runs: it lay on disk between its write and the lock.
Status matches_entry(HANDLE file, const PayloadEntry& entry) {
  Result<Bytes> bytes = read_through(file);
  if (!bytes) return fail("cannot read it back: " + bytes.error());
  const std::uint32_t crc = crc32_of(*bytes);
  // Size and CRC32 must both match; equal sizes with another checksum still refuse the run.
  if (bytes->size() != entry.original_size || crc != entry.crc32) {
    return fail("the staged file does not match the installer package (CRC32 " + hex8_lower(crc) +
                ", expected " + hex8_lower(entry.crc32) + ")");
  }
  return {};
}

// The staging place and the installers' environment for this run; the
// hook lets a test's stand-in installers see the variables they read.
Result<StagingPlace> place_for(const SystemFolders& system, const PrerequisiteSeams& seams) {
  Result<StagingPlace> place = staging_place(seams.is_elevated(), system);
  // The hook gets the finished environment, so it can add to or change what the installers will
  // see.
  if (place && seams.child_environment) seams.child_environment(place->environment);
  return place;
}

// A fresh private folder for one installer; nothing the user (or a
// program of theirs) put there in advance can be in it, and it goes when
// the installer is done.
Result<PrivateFolder> stage(const StagingPlace& place, const PrerequisiteSeams& seams) {
  Result<PrivateFolder> folder = create_staging_folder(place, STAGING_FOLDER_PREFIX);
  // The hook sees the folder once it exists and before anything is written into it.
  if (folder && seams.staging_created) seams.staging_created(folder->path());
  return folder;
}

void report_warning(ProgressSink& sink, std::vector<std::string>& warnings, int percent,
                    std::string text) {
  // The line goes to the sink before `text` is moved into the list, since report only views the
  // string.
  sink.report(percent, text);
  warnings.push_back(std::move(text));
}

// Finding no staging place, failing to create the folder or failing to write the file returns an
// error and so ends the install; a run that fails or exits nonzero only warns, and the function
// still returns success.
Status install_vulkan_runtime(const PayloadEntry& entry, ProgressSink& sink,
                              std::vector<std::string>& warnings, const SystemFolders& system,
                              const PrerequisiteSeams& seams) {
  sink.report(16, "Extracting & installing Vulkan Runtime 1.4 (Offline)...");
  Result<StagingPlace> place = place_for(system, seams);
  if (!place) return fail(place.error());
  Result<PrivateFolder> staging = stage(*place, seams);
  if (!staging) return fail(staging.error());
  const fs::path installer = join(staging->path(), ENTRY_VULKAN_RT);
  if (auto written = write_entry_file(entry, installer, 1,
                                      [](const std::string& error) {
                                        return "Failed to write VulkanRT.exe: " + error;
                                      });
      !written) {
    return fail(written.error());
  }

  // The check reads the file back through the locked handle, so the bytes compared with the
  // payload entry are the bytes that run.
  Result<int> code = run_checked(
      installer, {"/S"}, [&entry](HANDLE file) { return matches_entry(file, entry); },
      system.system, place->environment, seams.before_lock);
  if (!code) {
    report_warning(sink, warnings, 24, "Failed to run VulkanRT.exe: " + code.error());
  } else if (*code == 0) {
    sink.report(24, "[OK] Vulkan Runtime 1.4 installed successfully");
  } else {
    report_warning(sink, warnings, 24,
                   "VulkanRT.exe exited with code " + std::to_string(*code) +
                       " (continuing verification)");
  }
  (void)remove_file(installer);
  return {};
}

// Never fails the install: no staging place, no folder or a failed download each becomes one
// Offline warning at 35, and a refused or failed launch becomes an install-error warning.
void install_vc_runtime(ProgressSink& sink, std::vector<std::string>& warnings,
                        const SystemFolders& system, const PrerequisiteSeams& seams) {
  sink.report(29, "Downloading & installing Visual C++ 2015-2022 (x64) automatically...");
  // Returns void, so each failure path can be written as return offline(...).
  const auto offline = [&](const std::string& error) {
    report_warning(sink, warnings, 35,
                   "Offline — skipped VC++ x64 download (" + error + "); VANTIRO runs standalone.");
  };
  Result<StagingPlace> place = place_for(system, seams);
  if (!place) return offline(place.error());
  Result<PrivateFolder> staging = stage(*place, seams);
  if (!staging) return offline(staging.error());
  const fs::path redist = join(staging->path(), "vc_redist.x64.exe");
  if (Status downloaded = download_vc_redist(redist, seams.vc_redist_url); !downloaded) {
    return offline(downloaded.error());
  }

  // The signature check comes first and short-circuits; only a signed file is then checked for its
  // product name, both through the locked handle.
  const auto check = [&](HANDLE file) -> Status {
    if (Status signed_by_microsoft = seams.verify_vc_redist(file, redist); !signed_by_microsoft) {
      return signed_by_microsoft;
    }
    return verify_vc_redist_product(file);
  };
  Result<int> code = run_checked(redist, {"/install", "/quiet", "/norestart"}, check,
                                 system.system, place->environment, seams.before_lock);
  if (!code) {
    report_warning(sink, warnings, 35, "VC++ x64 install error: " + code.error());
  } else if (*code == 0 || *code == 1638 || *code == 3010) {
    sink.report(35, "[OK] Visual C++ 2015-2022 x64 Runtime installed successfully");
  } else {
    report_warning(sink, warnings, 35, "VC++ x64 installer exit code " + std::to_string(*code));
  }
  (void)remove_file(redist);
}

}  // namespace

std::optional<std::string> detect_gpu_name() {
  // Only instances 0000 to 0003 are tried, each key being "000" followed by one digit.
  for (int instance = 0; instance <= 3; ++instance) {
    const std::string key =
        std::string(DISPLAY_ADAPTER_CLASS_KEY) + "000" + std::to_string(instance);
    std::optional<std::string> name = read_machine_string(key, "DriverDesc");
    // Missing or whitespace-only descriptions are skipped, but a returned name keeps its own
    // spacing.
    if (!name || trim(*name).empty()) continue;
    // The match ignores case: the name is lowered and the constant is already lower case, so
    // "Microsoft Basic Display Adapter" is skipped.
    if (lower_case(*name).find(BASIC_DISPLAY_DRIVER) != std::string::npos) continue;
    return name;
  }
  return std::nullopt;
}

VulkanRuntimeInfo detect_vulkan_runtime() {
  const fs::path windows = path_from_utf8(env_var("WINDIR").value_or("C:\\Windows"));
  const fs::path loader = join_all(windows, {"System32", "vulkan-1.dll"});
  // No loader gives all-zero info with found false; a loader whose version cannot be read counts
  // as found 1.3.0, which vulkan_runtime_good_enough accepts, so no installer runs for it.
  if (!path_exists(loader)) return VulkanRuntimeInfo{};
  return read_file_version(loader).value_or(ASSUMED_VULKAN_VERSION);
}

bool vulkan_runtime_good_enough(const VulkanRuntimeInfo& info, bool force_reinstall) {
  if (!info.found || force_reinstall || info.major == 0) return false;
  // With major 1, minors 0 to 2 fail and 3 and up pass; any major above 1, such as 2.0.0, passes.
  return info.major != 1 || info.minor > 2;
}

bool vc_runtime_installed() {
  unique_hkey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, VC_RUNTIME_KEY, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    return false;
  }
  DWORD value = 0;
  DWORD size = sizeof value;
  // RRF_RT_REG_DWORD makes any other value type fail, so a string "1" does not count.
  const LSTATUS status =
      RegGetValueW(key.get(), nullptr, L"Installed", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value == 1;
}

Status install_runtime_prerequisites(const PayloadTable& payload, bool force_vulkan_reinstall,
                                     ProgressSink& sink, std::vector<std::string>& warnings,
                                     const SystemFolders& system,
                                     const PrerequisiteSeams& seams) {
  sink.report(10, "Checking Vulkan Runtime (vulkan-1.dll)...");
  const VulkanRuntimeInfo vulkan = detect_vulkan_runtime();
  if (vulkan_runtime_good_enough(vulkan, force_vulkan_reinstall)) {
    sink.report(24, "[OK] Vulkan Runtime already installed (v" + std::to_string(vulkan.major) +
                        "." + std::to_string(vulkan.minor) + "." + std::to_string(vulkan.patch) +
                        ")");
  } else if (Result<const PayloadEntry*> entry = find_entry(payload, ENTRY_VULKAN_RT); !entry) {
    // A missing bundled Vulkan installer only adds a warning; unlike the other warnings, it is not
    // sent to the sink.
    warnings.push_back("VulkanRT.exe not bundled; ensure a Vulkan 1.3+ GPU driver is installed.");
  } else if (Status installed = install_vulkan_runtime(**entry, sink, warnings, system, seams);
             !installed) {
    // An error from install_vulkan_runtime is the only way this step fails, and the Visual C++
    // check is then never reached.
    return installed;
  }

  sink.report(27, "Checking Microsoft Visual C++ 2015-2022 Runtime (x64)...");
  // An installed runtime returns at once, with no download.
  if (vc_runtime_installed()) {
    sink.report(34, "[OK] Microsoft Visual C++ x64 Runtime already installed");
    return {};
  }
  install_vc_runtime(sink, warnings, system, seams);
  return {};
}

}  // namespace vantiro
