/*
 * Decides whether a downloaded installer may run by checking it through a handle the caller
 * already holds. verify_microsoft_signature loads the WinVerifyTrust and certificate functions for
 * one check and runs WinVerifyTrust with saved state. It reads the signer certificate back out of
 * that state, compares its organisation name, then checks the signer's chain against Microsoft's
 * root policy. The state is closed on every exit. verify_vc_redist_product maps the same file
 * read-only and hands its bytes to product_name_of, then matches the name it gets.
 */
#include "install/signature_trust.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "common/handle.h"
#include "common/os_error.h"
#include "common/system_library.h"
#include "common/text.h"
#include "install/version_info.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// Compared exactly and case-sensitively against the certificate's organisation attribute after it
// is converted to UTF-8.
constexpr std::string_view MICROSOFT_ORGANISATION = "Microsoft Corporation";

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

  // Both checks call this before using any pointer, so no call ever goes through a null function
  // pointer.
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
  // Only a default. Each of the two passes overwrites it, so a refusal reports the error from the
  // second, application-root pass.
  DWORD error = static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
  constexpr DWORD kProductRoot = 0;
  constexpr DWORD kApplicationRoot = MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG;
  // The product root is tried first and the first accepting pass returns. A chain that ends in the
  // application root fails the first pass and passes the second.
  for (const DWORD flags : {kProductRoot, kApplicationRoot}) {
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = flags;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // A failed policy call records GetLastError and moves on to the next root rather than failing
    // at once.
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
  // "Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.x" matches, and so does any other
  // year span. An "(x86)" or "(arm64)" product name does not match.
  return name.starts_with("Microsoft Visual C++ ") &&
         name.find(" Redistributable (x64)") != std::string_view::npos;
}

}  // namespace

Status verify_microsoft_signature(HANDLE file, const fs::path& path) {
  const TrustApi api;
  if (!api.complete()) {
    return fail("its signature cannot be checked (wintrust.dll or crypt32.dll unavailable)");
  }
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  // WinVerifyTrust is given both the path and the open handle, so the bytes it hashes are those
  // behind the handle.
  file_info.pcwszFilePath = path.c_str();
  file_info.hFile = file;

  WINTRUST_DATA trust{};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file_info;
  // VERIFY keeps the provider state in trust.hWVTStateData so the signer can be read afterwards.
  // That state must later be released with WTD_STATEACTION_CLOSE.
  trust.dwStateAction = WTD_STATEACTION_VERIFY;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that no interactive user is present,
  // so no dialog can appear.
  const HWND no_user = static_cast<HWND>(INVALID_HANDLE_VALUE);
  const LONG status = api.verify_trust(no_user, &action, &trust);
  // Created right after the verify call and before the status test, so the state is closed on
  // every return, failures included. It is declared after `api`, so it runs while the DLLs are
  // still loaded.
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
  // With no buffer, the call returns the needed size in wide characters, terminator included. The
  // second call then fills a string of that size.
  const DWORD length = api.name_string(certificate->pCert, CERT_NAME_ATTR_TYPE, 0,
                                       organisation_oid, nullptr, 0);
  std::wstring organisation(length, L'\0');
  api.name_string(certificate->pCert, CERT_NAME_ATTR_TYPE, 0, organisation_oid,
                  organisation.data(), length);
  // Drops the terminator. "Microsoft Corporation" gives length 22, which is resized to 21
  // characters, and an empty string stays empty.
  organisation.resize(organisation.empty() ? 0 : length - 1);
  if (narrow(organisation) != MICROSOFT_ORGANISATION) {
    return fail("it is signed by '" + narrow(organisation) + "', not by " +
                std::string(MICROSOFT_ORGANISATION));
  }
  // A matching name alone is not enough, since anyone can issue a certificate with that name under
  // a root of their own.
  return ends_in_microsoft_root(api, signer->pChainContext);
}

Status verify_vc_redist_product(HANDLE file) {
  LARGE_INTEGER size{};
  // A zero-length file is never mapped, so `name` stays empty and the refusal says it carries no
  // product name.
  if (!GetFileSizeEx(file, &size)) return fail("it cannot be read: " + last_os_error_text());
  std::optional<std::string> name;
  if (size.QuadPart > 0) {
    // The whole file is mapped read-only. The view is unmapped by `unmap`, which is declared later
    // and so runs before the mapping handle closes.
    unique_handle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return fail("it cannot be read: " + last_os_error_text());
    const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return fail("it cannot be read: " + last_os_error_text());
    const scope_exit unmap([view] { UnmapViewOfFile(view); });
    // The parse happens while the view is mapped. The returned std::string owns its characters, so
    // it stays usable after the unmap.
    name = product_name_of(
        ByteView(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart)));
  }
  if (!name) return fail("it carries no product name, so it is not the Visual C++ redistributable");
  if (!is_vc_redist_product(*name)) {
    return fail("its product name is '" + *name + "', not the Visual C++ redistributable (x64)");
  }
  return {};
}

}  // namespace vantiro
