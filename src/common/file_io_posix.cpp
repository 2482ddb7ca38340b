/*
 * Implements the file helpers with the C standard I/O library and POSIX stat: creating a folder
 * chain, writing or reading a whole file, and testing whether an entry exists or how large it is.
 * Each open file is held by unique_file, so every early return closes it, and each failure becomes
 * a Status or Result carrying the OS error text.
 */
#include <cerrno>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "common/file_io.h"
#include "common/os_error.h"

namespace vantiro {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using unique_file = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

Status create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(error_code_text(error));
  return {};
}

Status write_file(const std::filesystem::path& file, ByteView bytes) {
  unique_file f(std::fopen(file.c_str(), "wb"));
  if (!f) return fail(last_os_error_text());
  // With no bytes, fwrite is skipped, but "wb" has still created or truncated the file.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
    return fail(last_os_error_text());
  }
  // Flushing here reports buffered write errors, because the closer ignores fclose's result.
  if (std::fflush(f.get()) != 0) return fail(last_os_error_text());
  return {};
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat info;
  // lstat does not follow a symbolic link, so a dangling link still exists; file_size_of uses
  // stat, which follows it.
  return lstat(path.c_str(), &info) == 0;
}

std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

Result<Bytes> read_file(const std::filesystem::path& file) {
  std::error_code error;
  // If is_directory itself fails, it yields false and fopen decides.
  if (std::filesystem::is_directory(file, error)) return fail(os_error_text(EISDIR));
  unique_file f(std::fopen(file.c_str(), "rb"));
  if (!f) return fail(last_os_error_text());
  Bytes bytes;
  std::uint8_t buffer[65536];
  // fread returns 0 both at end of file and on error; ferror below tells the two apart.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  if (std::ferror(f.get())) return fail(last_os_error_text());
  return bytes;
}

}  // namespace vantiro
