#include "common/relative_open.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

namespace vantiro {
namespace {

constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS kReparsePointEncountered = static_cast<NTSTATUS>(0xC000050BL);

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
constexpr ULONG kFileRenameInformation = 10;

// ntdll is in every process before the program's first line; looking the
// two functions up keeps the import list to the documented DLLs.
template <class Fn>
Fn ntdll_function(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

std::uint32_t error_of(NTSTATUS status) {
  static const auto to_error = ntdll_function<StatusToErrorFn>("RtlNtStatusToDosError");
  return to_error != nullptr ? to_error(status) : ERROR_GEN_FAILURE;
}

}  // namespace

unique_hfile open_relative(HANDLE folder, std::wstring_view name, const RelativeOpen& how,
                           std::uint32_t& error) {
  static const auto create = ntdll_function<NtCreateFileFn>("NtCreateFile");
  if (create == nullptr) {
    error = ERROR_PROC_NOT_FOUND;
    return {};
  }
  if (name.empty() || name.size() > 32767 || name.find_first_of(L"\\/") != std::wstring_view::npos) {
    error = ERROR_INVALID_NAME;
    return {};
  }
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  // Windows before OBJ_DONT_REPARSE existed refuses it as an invalid
  // parameter; FILE_OPEN_REPARSE_POINT still opens a link as itself there.
  // Where the name is a reparse point of any kind (a cloud placeholder, a
  // deduplicated file) the flag refuses it outright: opened again without
  // the flag it is still opened as itself (only this one name is parsed,
  // and FILE_OPEN_REPARSE_POINT keeps it from being followed), and callers
  // tell a link from an ordinary entry by its tag (classify_entry).
  for (const ULONG dont_reparse : {static_cast<ULONG>(OBJ_DONT_REPARSE), 0ul}) {
    OBJECT_ATTRIBUTES object{};
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE | dont_reparse, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status =
        create(&handle, how.access | SYNCHRONIZE, &object, &io, nullptr, how.attributes, how.share,
               how.disposition,
               how.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                   FILE_OPEN_FOR_BACKUP_INTENT,
               nullptr, 0);
    if (status >= 0) {
      error = 0;
      return unique_hfile(handle);
    }
    error = error_of(status);
    if ((status != kInvalidParameter && status != kReparsePointEncountered) || dont_reparse == 0) {
      break;
    }
  }
  return {};
}

std::uint32_t rename_relative(HANDLE entry, HANDLE folder, std::wstring_view name, bool replace) {
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), rename->FileName);
  // Straight to the file system: the documented call turns the name into a
  // full path on some platforms, which would drop the folder handle.
  static const auto set_information = ntdll_function<NtSetInformationFileFn>("NtSetInformationFile");
  if (set_information == nullptr) return ERROR_PROC_NOT_FOUND;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      set_information(entry, &io, rename, static_cast<ULONG>(bytes), kFileRenameInformation);
  return status >= 0 ? 0 : error_of(status);
}

}  // namespace vantiro
