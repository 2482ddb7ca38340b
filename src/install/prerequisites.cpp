#include "install/prerequisites.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstring>

#include "common/environment.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/os_error.h"
#include "common/private_folder.h"
#include "common/process.h"
#include "common/system_library.h"
#include "common/text.h"
#include "install/app_files.h"
#include "install/version_info.h"
#include "system/registry/registry.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view DISPLAY_ADAPTER_CLASS_KEY =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\";
constexpr std::string_view BASIC_DISPLAY_DRIVER = "microsoft basic";
constexpr wchar_t VC_RUNTIME_KEY[] = L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64";
constexpr std::string_view STAGING_FOLDER_PREFIX = "vantiro_setup_prereq_";
constexpr std::string_view MICROSOFT_ORGANISATION = "Microsoft Corporation";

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
  if (!query(block.data(), L"\\", &fixed, &fixed_size) || fixed == nullptr) return std::nullopt;
  if (fixed_size < sizeof(VS_FIXEDFILEINFO)) return std::nullopt;
  VS_FIXEDFILEINFO info{};
  std::memcpy(&info, fixed, sizeof info);
  if (info.dwSignature != 0xFEEF04BD) return std::nullopt;
  return VulkanRuntimeInfo{true, HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
                           HIWORD(info.dwFileVersionLS)};
}

// The Authenticode check's functions, loaded from System32 for one check
// (neither DLL is a KnownDLL, so neither is imported).
struct TrustApi {
  unique_hmodule wintrust = load_system_library(L"wintrust.dll");
  unique_hmodule crypt32 = load_system_library(L"crypt32.dll");
  decltype(&WinVerifyTrust) verify_trust =
      system_function<decltype(&WinVerifyTrust)>(wintrust, "WinVerifyTrust");
  decltype(&WTHelperProvDataFromStateData) provider_data =
      system_function<decltype(&WTHelperProvDataFromStateData)>(wintrust,
                                                                "WTHelperProvDataFromStateData");
  decltype(&WTHelperGetProvSignerFromChain) signer_of =
      system_function<decltype(&WTHelperGetProvSignerFromChain)>(
          wintrust, "WTHelperGetProvSignerFromChain");
  decltype(&WTHelperGetProvCertFromChain) certificate_of =
      system_function<decltype(&WTHelperGetProvCertFromChain)>(wintrust,
                                                               "WTHelperGetProvCertFromChain");
  decltype(&CertGetNameStringW) name_string =
      system_function<decltype(&CertGetNameStringW)>(crypt32, "CertGetNameStringW");
  decltype(&CertVerifyCertificateChainPolicy) chain_policy =
      system_function<decltype(&CertVerifyCertificateChainPolicy)>(
          crypt32, "CertVerifyCertificateChainPolicy");

  bool complete() const {
    return verify_trust != nullptr && provider_data != nullptr && signer_of != nullptr &&
           certificate_of != nullptr && name_string != nullptr && chain_policy != nullptr;
  }
};

// A valid signature only says the chain ends in some root this machine
// trusts, and anyone can add a root for their own account. The signer's
// chain must end in one of Microsoft's own roots (its product root, or its
// root for applications).
Status ends_in_microsoft_root(const TrustApi& api, PCCERT_CHAIN_CONTEXT chain) {
  if (chain == nullptr) return fail("its certificate chain cannot be read");
  DWORD error = static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
  constexpr DWORD kProductRoot = 0;
  constexpr DWORD kApplicationRoot = MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG;
  for (const DWORD flags : {kProductRoot, kApplicationRoot}) {
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = flags;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!api.chain_policy(CERT_CHAIN_POLICY_MICROSOFT_ROOT, chain, &policy, &status)) {
      error = GetLastError();
      continue;
    }
    if (status.dwError == 0) return {};
    error = status.dwError;
  }
  return fail("its certificate chain does not end in a Microsoft root (HRESULT " +
              hex8_upper(error) + ")");
}

// The product name the Visual C++ 2015-2022 redistributable for x64 gives
// itself, "Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.x"
// (the years in it have changed before).
bool is_vc_redist_product(std::string_view name) {
  return name.starts_with("Microsoft Visual C++ ") &&
         name.find(" Redistributable (x64)") != std::string_view::npos;
}

// The user's temporary folder, or the OS text of why it is unknown.
Result<fs::path> user_temp_folder() {
  std::wstring temp(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD got = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    if (got == 0) return fail(last_os_error_text());
    if (got < temp.size()) {
      temp.resize(got);
      return fs::path(temp);
    }
    temp.resize(got);
  }
}

// A fresh folder of this process's own in the user's temporary folder for
// one runtime installer: nothing the user (or a program of theirs) put
// there in advance can be in it, and it goes when the installer is done.
// The error text is the bare OS text.
Result<PrivateFolder> create_staging_folder(const PrerequisiteSeams& seams) {
  Result<fs::path> temp = user_temp_folder();
  if (!temp) return fail(temp.error());
  Result<PrivateFolder> folder = create_private_folder(*temp, STAGING_FOLDER_PREFIX);
  if (folder && seams.staging_created) seams.staging_created(folder->path());
  return folder;
}

// Where the runtime installers start: System32, never the program's own
// folder or the user's current folder.
std::optional<fs::path> system_folder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const UINT got = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (got == 0 || got >= folder.size()) return std::nullopt;
  folder.resize(got);
  return fs::path(folder);
}

// Reads the whole file through an open handle, from its start.
Result<Bytes> read_through(HANDLE file) {
  LARGE_INTEGER start{};
  LARGE_INTEGER size{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !GetFileSizeEx(file, &size)) {
    return fail(last_os_error_text());
  }
  Bytes bytes(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data() + done, piece, &read, nullptr)) {
      return fail(last_os_error_text());
    }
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
  if (bytes->size() != entry.original_size || crc != entry.crc32) {
    return fail("the staged file does not match the installer package (CRC32 " + hex8_lower(crc) +
                ", expected " + hex8_lower(entry.crc32) + ")");
  }
  return {};
}

// Locks the program file, lets `check` inspect it through the locked
// handle, and runs it while the lock is held: from the path the locked
// handle resolves to (so what starts is what was checked, and a failure
// text names the real file), in System32. Every failure is a launch error
// text.
Result<int> run_checked(const fs::path& program, const std::vector<std::string>& arguments,
                        const std::function<Status(HANDLE)>& check,
                        const PrerequisiteSeams& seams) {
  if (seams.before_lock) seams.before_lock(program);
  Result<unique_hfile> lock = lock_for_launch(program);
  if (!lock) return fail(lock.error());
  const fs::path locked = final_path_of(lock->get()).value_or(program);
  if (Status checked = check(lock->get()); !checked) {
    return fail("Refused to run " + display(locked) + ": " + checked.error());
  }
  return run_program(locked, arguments, system_folder());
}

void report_warning(ProgressSink& sink, std::vector<std::string>& warnings, int percent,
                    std::string text) {
  sink.report(percent, text);
  warnings.push_back(std::move(text));
}

Status install_vulkan_runtime(const PayloadEntry& entry, ProgressSink& sink,
                              std::vector<std::string>& warnings,
                              const PrerequisiteSeams& seams) {
  sink.report(16, "Extracting & installing Vulkan Runtime 1.4 (Offline)...");
  Result<PrivateFolder> staging = create_staging_folder(seams);
  if (!staging) return fail(staging.error());
  const fs::path installer = join(staging->path(), ENTRY_VULKAN_RT);
  if (auto written = write_entry_file(entry, installer, 1,
                                      [](const std::string& error) {
                                        return "Failed to write VulkanRT.exe: " + error;
                                      });
      !written) {
    return fail(written.error());
  }

  Result<int> code = run_checked(
      installer, {"/S"}, [&entry](HANDLE file) { return matches_entry(file, entry); }, seams);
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

void install_vc_runtime(ProgressSink& sink, std::vector<std::string>& warnings,
                        const PrerequisiteSeams& seams) {
  sink.report(29, "Downloading & installing Visual C++ 2015-2022 (x64) automatically...");
  const auto offline = [&](const std::string& error) {
    report_warning(sink, warnings, 35,
                   "Offline — skipped VC++ x64 download (" + error + "); VANTIRO runs standalone.");
  };
  Result<PrivateFolder> staging = create_staging_folder(seams);
  if (!staging) return offline(staging.error());
  const fs::path redist = join(staging->path(), "vc_redist.x64.exe");
  if (Status downloaded = download_vc_redist(redist, seams.vc_redist_url); !downloaded) {
    return offline(downloaded.error());
  }

  const auto check = [&](HANDLE file) -> Status {
    if (Status signed_by_microsoft = seams.verify_vc_redist(file, redist); !signed_by_microsoft) {
      return signed_by_microsoft;
    }
    return verify_vc_redist_product(file);
  };
  Result<int> code = run_checked(redist, {"/install", "/quiet", "/norestart"}, check, seams);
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
  for (int instance = 0; instance <= 3; ++instance) {
    const std::string key =
        std::string(DISPLAY_ADAPTER_CLASS_KEY) + "000" + std::to_string(instance);
    std::optional<std::string> name = read_machine_string(key, "DriverDesc");
    if (!name || trim(*name).empty()) continue;
    if (lower_case(*name).find(BASIC_DISPLAY_DRIVER) != std::string::npos) continue;
    return name;
  }
  return std::nullopt;
}

VulkanRuntimeInfo detect_vulkan_runtime() {
  const fs::path windows = path_from_utf8(env_var("WINDIR").value_or("C:\\Windows"));
  const fs::path loader = join_all(windows, {"System32", "vulkan-1.dll"});
  if (!path_exists(loader)) return VulkanRuntimeInfo{};
  return read_file_version(loader).value_or(ASSUMED_VULKAN_VERSION);
}

bool vulkan_runtime_good_enough(const VulkanRuntimeInfo& info, bool force_reinstall) {
  if (!info.found || force_reinstall || info.major == 0) return false;
  return info.major != 1 || info.minor > 2;
}

bool vc_runtime_installed() {
  unique_hkey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, VC_RUNTIME_KEY, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    return false;
  }
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status =
      RegGetValueW(key.get(), nullptr, L"Installed", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value == 1;
}

Status download_vc_redist(const fs::path& destination, std::string_view url) {
  const fs::path folder = destination.parent_path();
  if (!folder.empty()) {
    if (Status created = create_folders(folder); !created) return fail(created.error());
  }
  const unique_hmodule urlmon = load_system_library(L"urlmon.dll");
  if (!urlmon) return fail("urlmon.dll unavailable");

  using DownloadFn = HRESULT(WINAPI*)(IUnknown*, LPCWSTR, LPCWSTR, DWORD, void*);
  const auto download = system_function<DownloadFn>(urlmon, "URLDownloadToFileW");
  const HRESULT result = download == nullptr
                             ? static_cast<HRESULT>(-1)
                             : download(nullptr, widen(url).c_str(), destination.c_str(), 0,
                                        nullptr);
  if (result == S_OK && path_exists(destination)) return {};
  return fail("Download failed (HRESULT " + hex8_upper(static_cast<std::uint32_t>(result)) + ")");
}

Status verify_microsoft_signature(HANDLE file, const fs::path& path) {
  const TrustApi api;
  if (!api.complete()) {
    return fail("its signature cannot be checked (wintrust.dll or crypt32.dll unavailable)");
  }
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = path.c_str();
  file_info.hFile = file;

  WINTRUST_DATA trust{};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file_info;
  trust.dwStateAction = WTD_STATEACTION_VERIFY;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const HWND no_user = static_cast<HWND>(INVALID_HANDLE_VALUE);
  const LONG status = api.verify_trust(no_user, &action, &trust);
  const scope_exit release_state([&] {
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    api.verify_trust(no_user, &action, &trust);
  });
  if (status != ERROR_SUCCESS) {
    return fail("it has no valid Authenticode signature (HRESULT " +
                hex8_upper(static_cast<std::uint32_t>(status)) + ")");
  }

  CRYPT_PROVIDER_DATA* provider = api.provider_data(trust.hWVTStateData);
  CRYPT_PROVIDER_SGNR* signer =
      provider != nullptr ? api.signer_of(provider, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* certificate =
      signer != nullptr ? api.certificate_of(signer, 0) : nullptr;
  if (certificate == nullptr || certificate->pCert == nullptr) {
    return fail("its signer certificate cannot be read");
  }
  void* organisation_oid = const_cast<char*>(szOID_ORGANIZATION_NAME);
  const DWORD length = api.name_string(certificate->pCert, CERT_NAME_ATTR_TYPE, 0,
                                       organisation_oid, nullptr, 0);
  std::wstring organisation(length, L'\0');
  api.name_string(certificate->pCert, CERT_NAME_ATTR_TYPE, 0, organisation_oid,
                  organisation.data(), length);
  organisation.resize(organisation.empty() ? 0 : length - 1);
  if (narrow(organisation) != MICROSOFT_ORGANISATION) {
    return fail("it is signed by '" + narrow(organisation) + "', not by " +
                std::string(MICROSOFT_ORGANISATION));
  }
  return ends_in_microsoft_root(api, signer->pChainContext);
}

Status verify_vc_redist_product(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return fail("it cannot be read: " + last_os_error_text());
  std::optional<std::string> name;
  if (size.QuadPart > 0) {
    unique_handle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return fail("it cannot be read: " + last_os_error_text());
    const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return fail("it cannot be read: " + last_os_error_text());
    const scope_exit unmap([view] { UnmapViewOfFile(view); });
    name = product_name_of(
        ByteView(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart)));
  }
  if (!name) return fail("it carries no product name, so it is not the Visual C++ redistributable");
  if (!is_vc_redist_product(*name)) {
    return fail("its product name is '" + *name + "', not the Visual C++ redistributable (x64)");
  }
  return {};
}

Status install_runtime_prerequisites(const PayloadTable& payload, bool force_vulkan_reinstall,
                                     ProgressSink& sink, std::vector<std::string>& warnings,
                                     const PrerequisiteSeams& seams) {
  sink.report(10, "Checking Vulkan Runtime (vulkan-1.dll)...");
  const VulkanRuntimeInfo vulkan = detect_vulkan_runtime();
  if (vulkan_runtime_good_enough(vulkan, force_vulkan_reinstall)) {
    sink.report(24, "[OK] Vulkan Runtime already installed (v" + std::to_string(vulkan.major) +
                        "." + std::to_string(vulkan.minor) + "." + std::to_string(vulkan.patch) +
                        ")");
  } else if (Result<const PayloadEntry*> entry = find_entry(payload, ENTRY_VULKAN_RT); !entry) {
    warnings.push_back("VulkanRT.exe not bundled; ensure a Vulkan 1.3+ GPU driver is installed.");
  } else if (Status installed = install_vulkan_runtime(**entry, sink, warnings, seams);
             !installed) {
    return installed;
  }

  sink.report(27, "Checking Microsoft Visual C++ 2015-2022 Runtime (x64)...");
  if (vc_runtime_installed()) {
    sink.report(34, "[OK] Microsoft Visual C++ x64 Runtime already installed");
    return {};
  }
  install_vc_runtime(sink, warnings, seams);
  return {};
}

}  // namespace vantiro
