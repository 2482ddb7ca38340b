#include "common/staged_file.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/os_error.h"
#include "common/system_library.h"

namespace vantiro {
namespace fs = std::filesystem;
namespace {

constexpr std::wstring_view kMarker = L".~vt";
constexpr std::wstring_view kSuffix = L".partial";
constexpr int kNameAttempts = 64;

// "<target>.~vt": what every temporary name of the target starts with,
// folder included.
std::wstring staged_prefix(const fs::path& target) {
  return target.native() + std::wstring(kMarker);
}

// Sixteen hexadecimal digits from the system's random generator. bcrypt
// is not one of the KnownDLLs, so it comes from System32 at run time.
Result<std::wstring> random_digits() {
  using GenRandom = LONG(WINAPI*)(void*, PUCHAR, ULONG, ULONG);
  constexpr ULONG kSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
  static const unique_hmodule bcrypt = load_system_library(L"bcrypt.dll");
  static const auto gen_random = system_function<GenRandom>(bcrypt, "BCryptGenRandom");
  std::array<UCHAR, 8> bytes{};
  if (gen_random == nullptr) return fail(os_error_text(ERROR_PROC_NOT_FOUND));
  if (gen_random(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), kSystemPreferredRng) < 0) {
    return fail(os_error_text(ERROR_GEN_FAILURE));
  }
  std::wstring digits;
  for (const UCHAR byte : bytes) {
    digits += L"0123456789abcdef"[byte >> 4];
    digits += L"0123456789abcdef"[byte & 0xF];
  }
  return digits;
}

// Asks the file system for the room the file will need. Only a lack of
// room is an error; a file system that cannot reserve is no reason to stop.
Status reserve(HANDLE file, std::uint64_t size) {
  if (size == 0) return {};
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof(allocation))) {
    return {};
  }
  const DWORD error = GetLastError();
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return fail(os_error_text(error));
  return {};
}

}  // namespace

// Only plain files are removed; a folder or a link of such a name is not
// ours and is left as it is. Failures (for example a file another run is
// still writing, held without delete sharing) are ignored.
void remove_staged_leftovers(const fs::path& target, std::span<const fs::path> in_use) {
  const fs::path pattern = staged_prefix(target) + L"*" + std::wstring(kSuffix);
  const std::wstring name = target.filename().native();
  WIN32_FIND_DATAW found{};
  HANDLE handle = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
  if (handle == INVALID_HANDLE_VALUE) return;
  const scope_exit close([handle] { FindClose(handle); });
  do {
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    if (!is_staged_name(found.cFileName, name)) continue;
    const auto ours = [&](const fs::path& staged) { return staged.filename() == found.cFileName; };
    if (std::any_of(in_use.begin(), in_use.end(), ours)) continue;
    (void)remove_file(target.parent_path() / found.cFileName);
  } while (FindNextFileW(handle, &found));
}

bool is_staged_name(std::wstring_view name, std::wstring_view target_name) {
  if (name.size() <= target_name.size() + kMarker.size() + kSuffix.size()) return false;
  if (!name.starts_with(target_name) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(target_name.size());
  if (!name.starts_with(kMarker)) return false;
  name.remove_prefix(kMarker.size());
  name.remove_suffix(kSuffix.size());
  return std::all_of(name.begin(), name.end(), [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
  });
}

StagedFile::StagedFile(fs::path target, fs::path temporary, unique_hfile file)
    : target_(std::move(target)), temporary_(std::move(temporary)), file_(std::move(file)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      replaced_(other.replaced_) {
  other.replaced_ = true;  // nothing left for the moved-from object to remove
}

StagedFile::~StagedFile() {
  if (replaced_) return;
  if (file_) {
    // Deleted through the handle: exactly the file this object created.
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool marked = SetFileInformationByHandle(file_.get(), FileDispositionInfo, &disposition,
                                                   sizeof(disposition));
    file_.reset();
    if (marked) return;
  }
  (void)remove_file(temporary_);
}

Result<std::wstring> staged_name(std::wstring_view target) {
  auto digits = random_digits();
  if (!digits) return fail(digits.error());
  return std::wstring(target) + std::wstring(kMarker) + *digits + std::wstring(kSuffix);
}

Result<StagedFile> StagedFile::create(const fs::path& target, std::uint64_t expected_size) {
  remove_staged_leftovers(target);
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
    auto name = staged_name(target.native());
    if (!name) return fail(name.error());
    fs::path temporary = std::move(*name);
    // Read access too: the file may be filled through a mapping.
    unique_hfile file(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file) {
      error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
      continue;
    }
    StagedFile staged(target, std::move(temporary), std::move(file));
    if (Status reserved = reserve(staged.file_.get(), expected_size); !reserved) {
      return fail(reserved.error());
    }
    return staged;
  }
  return fail(os_error_text(error));
}

Status StagedFile::write(ByteView bytes) { return write_all(file_.get(), bytes); }

Status StagedFile::rewind() {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.get())) {
    return fail(last_os_error_text());
  }
  return {};
}

Status StagedFile::finish() {
  if (!FlushFileBuffers(file_.get())) return fail(last_os_error_text());
  return {};
}

// Renamed through the handle that wrote it: the file that was checked and
// flushed is the one that lands on the target, whatever happened to the
// temporary name meanwhile.
Status StagedFile::replace_target() {
  const std::wstring& name = target_.native();
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(bytes, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), rename->FileName);
  if (!SetFileInformationByHandle(file_.get(), FileRenameInfo, rename, static_cast<DWORD>(bytes))) {
    return fail(last_os_error_text());
  }
  replaced_ = true;
  // The new name on disk before the call returns, as a write-through move.
  (void)FlushFileBuffers(file_.get());
  file_.reset();
  return {};
}

}  // namespace vantiro
