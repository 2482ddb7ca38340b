// rand_s, which draws from the system's random number generator.
#define _CRT_RAND_S
#include <stdlib.h>

#include "common/private_folder.h"

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/environment.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/text.h"

namespace vantiro {
namespace fs = std::filesystem;
namespace {

constexpr int kNameAttempts = 16;

std::optional<std::string> random_hex16() {
  std::string text;
  for (int half = 0; half < 2; ++half) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) return std::nullopt;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", value);
    text += digits;
  }
  return text;
}

struct TokenFacts {
  std::wstring user_sid;
  bool high_integrity = false;
};

std::optional<TokenFacts> token_facts() {
  unique_handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::nullopt;
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string user(size, '\0');
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    return std::nullopt;
  }
  wchar_t* sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid_text)) {
    return std::nullopt;
  }
  TokenFacts facts{sid_text, false};
  LocalFree(sid_text);

  GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
  std::string label(size, '\0');
  if (size != 0 && GetTokenInformation(token.get(), TokenIntegrityLevel, label.data(), size, &size)) {
    PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid;
    const DWORD level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
    facts.high_integrity = level >= SECURITY_MANDATORY_HIGH_RID;
  }
  return facts;
}

// Owner and full access for this account, full access for the
// administrators and the system, nothing inherited from the parent; files
// made inside inherit the same. An elevated process adds a high label
// that denies writing to lower integrity levels.
std::wstring private_descriptor(const TokenFacts& facts) {
  const std::wstring& me = facts.user_sid;
  std::wstring sddl = L"O:" + me + L"D:P(A;OICI;FA;;;" + me + L")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
  if (facts.high_integrity) sddl += L"S:(ML;OICI;NW;;;HI)";
  return sddl;
}

// Opens the folder just made, as itself, denying others to rename or
// delete it, and confirms it is a real folder.
Result<unique_hfile> hold_new_folder(const fs::path& folder) {
  unique_hfile handle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return fail(last_os_error_text());
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return fail(last_os_error_text());
  }
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  }
  return handle;
}

}  // namespace

PrivateFolder::~PrivateFolder() {
  if (!handle_) return;  // moved from
  handle_.reset();       // the removal opens the folder for deletion itself
  (void)remove_tree(path_);
}

Result<PrivateFolder> create_private_folder(const fs::path& parent, std::string_view prefix) {
  const std::optional<TokenFacts> facts = token_facts();
  if (!facts) return fail(last_os_error_text());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(private_descriptor(*facts).c_str(),
                                                            SDDL_REVISION_1,
                                                            &attributes.lpSecurityDescriptor, nullptr)) {
    return fail(last_os_error_text());
  }
  const scope_exit free_descriptor([&] { LocalFree(attributes.lpSecurityDescriptor); });

  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && error == ERROR_ALREADY_EXISTS; ++attempt) {
    const std::optional<std::string> suffix = random_hex16();
    if (!suffix) return fail(os_error_text(ERROR_GEN_FAILURE));
    const fs::path folder = join(parent, std::string(prefix) + *suffix);
    // Fails for any name that exists, a link included: only a folder made
    // here is ever used.
    if (!CreateDirectoryW(folder.c_str(), &attributes)) {
      error = GetLastError();
      continue;
    }
    Result<unique_hfile> held = hold_new_folder(folder);
    if (!held) {
      (void)remove_tree(folder);
      return fail(held.error());
    }
    std::optional<fs::path> real = final_path_of(held->get());
    return PrivateFolder(std::move(*held), real ? std::move(*real) : folder);
  }
  return fail(os_error_text(error));
}

}  // namespace vantiro
