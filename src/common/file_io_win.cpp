/*
 * Implements the same file helpers with wide-character Win32 calls. create_folders collects the
 * missing names up to the first entry that exists and then creates them from the top down.
 * write_file opens with CREATE_ALWAYS, which truncates an existing file, and hands the handle to
 * write_all. read_file sizes its buffer from GetFileSizeEx and reads into it in pieces of at most
 * kChunk.
 */
#include <windows.h>

#include <vector>

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/os_error.h"

namespace vantiro {
namespace {

bool has_folder_attribute(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// At 1 GiB, each ReadFile count fits comfortably in a DWORD.
constexpr DWORD kChunk = 1u << 30;

}  // namespace

Status create_folders(const std::filesystem::path& folder) {
  // Walk up to the first thing that exists, then create downwards.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder; !p.empty();) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // An existing non-folder stays in the list, so CreateDirectoryW fails on it and that error
      // is returned.
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) missing.push_back(p);
      break;
    }
    missing.push_back(p);
    std::filesystem::path parent = p.parent_path();
    // A root's parent is the root itself, for example "C:\\", so the walk ends there.
    if (parent == p) break;
    p = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (CreateDirectoryW(it->c_str(), nullptr)) continue;
    const DWORD error = GetLastError();
    // Another process may have made it meanwhile; an existing folder counts as success.
    if (error == ERROR_ALREADY_EXISTS && has_folder_attribute(*it)) continue;
    return fail(os_error_text(error));
  }
  return {};
}

Status write_file(const std::filesystem::path& file, ByteView bytes) {
  unique_hfile handle(CreateFileW(file.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return fail(last_os_error_text());
  return write_all(handle.get(), bytes);
}

bool entry_exists(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // For example, high 1 and low 0 give 4294967296.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Result<Bytes> read_file(const std::filesystem::path& file) {
  unique_hfile handle(CreateFileW(file.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return fail(last_os_error_text());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle.get(), &size)) return fail(last_os_error_text());
  Bytes bytes(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kChunk));
    DWORD read = 0;
    if (!ReadFile(handle.get(), bytes.data() + done, piece, &read, nullptr)) {
      return fail(last_os_error_text());
    }
    // A file that shrank after sizing returns 0 here, and the resize below drops the unread tail.
    if (read == 0) break;
    done += read;
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace vantiro
