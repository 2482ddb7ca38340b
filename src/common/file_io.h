// Whole-file reads and writes and folder creation, with error texts that
// carry the operating system's own description. The interface is portable
// so that the payload code builds natively as well; the Windows
// implementation talks to the API directly so that codes are Windows codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"

namespace vantiro {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Creates the folder and every missing parent. An existing folder is fine;
// an existing file of that name is an error. The error text is the bare
// operating-system description ("... (os error N)").
Status create_folders(const std::filesystem::path& folder);

// Creates or truncates the file and writes all bytes in one attempt.
// The error text is the bare operating-system description.
Status write_file(const std::filesystem::path& file, ByteView bytes);

// Whether the file system has an entry at `path` (the entry itself; a link
// is not followed). A failed query counts as no entry.
bool entry_exists(const std::filesystem::path& path);

// The size in bytes of the file at `path`, or nothing when it cannot be
// queried (the caller's later read then says why).
std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path);

// Reads the whole file. The error text is the bare operating-system
// description.
Result<Bytes> read_file(const std::filesystem::path& file);

}  // namespace vantiro
