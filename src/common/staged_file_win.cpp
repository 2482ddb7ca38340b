#include "common/staged_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "common/file_system.h"
#include "common/os_error.h"

namespace vantiro {
namespace fs = std::filesystem;
namespace {

constexpr std::wstring_view kMarker = L".~vt";
constexpr std::wstring_view kSuffix = L".partial";
constexpr int kNameAttempts = 64;
constexpr DWORD kChunk = 1u << 30;

// "<target>.~vt": what every temporary name of the target starts with,
// folder included.
std::wstring staged_prefix(const fs::path& target) {
  return target.native() + std::wstring(kMarker);
}

// Sixteen hexadecimal digits that differ between processes and between
// calls; a clash only costs another attempt, since names are created new.
std::wstring unique_digits() {
  static std::atomic<std::uint32_t> counter{0};
  std::uint64_t value = (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                        (GetTickCount64() << 8) ^ counter.fetch_add(1);
  std::wstring digits(16, L'0');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, value >>= 4) {
    *it = L"0123456789abcdef"[value & 0xF];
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
void remove_staged_leftovers(const fs::path& target) {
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

Result<StagedFile> StagedFile::create(const fs::path& target, std::uint64_t expected_size) {
  remove_staged_leftovers(target);
  const std::wstring prefix = staged_prefix(target);
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
    fs::path temporary = prefix + unique_digits() + std::wstring(kSuffix);
    unique_hfile file(CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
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

Status StagedFile::write(ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kChunk));
    DWORD written = 0;
    if (!WriteFile(file_.get(), bytes.data() + done, piece, &written, nullptr)) {
      return fail(last_os_error_text());
    }
    if (written == 0) return fail(os_error_text(ERROR_WRITE_FAULT));
    done += written;
  }
  return {};
}

Status StagedFile::finish() {
  if (!FlushFileBuffers(file_.get())) return fail(last_os_error_text());
  file_.reset();
  return {};
}

Status StagedFile::replace_target() {
  if (!MoveFileExW(temporary_.c_str(), target_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(last_os_error_text());
  }
  replaced_ = true;
  return {};
}

}  // namespace vantiro
