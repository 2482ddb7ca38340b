// The plugin-archive unpacker. A SketchUp extension (".rbz") is a ZIP
// archive; this reads its central directory straight from the bytes in
// memory and writes every file below one destination folder.
//
// Supported: stored (method 0) and raw-deflate (method 8) entries, "/" or
// "\" as the separator inside names, optional folder entries. Not
// supported: ZIP64, encryption, split archives. The recorded CRC-32 and
// uncompressed size are not checked: the archive travels inside the payload
// container, whose own CRC-32 already covers it.
//
// Portable (no Windows header): the payload module also builds natively.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "common/file_io.h"
#include "common/result.h"

namespace vantiro {

// Creates `dest_dir` (with parents) and unpacks `archive` into it,
// replacing files that exist. Returns the number of files written (folder
// entries are not counted).
//
// No entry is ever written outside `dest_dir`: names that start with a
// separator, contain "..", contain ":" (drive letters, alternate data
// streams) or would otherwise land outside the folder are refused with
// "Blocked unsafe ZIP path: {name}", and so are names with a part that
// Windows takes for a device ("CON", "NUL", "COM1", "LPT1", ..., with or
// without an extension) or that ends in a dot or a space (which Windows
// would drop). Every offset and size is checked against `archive.size()`
// before it is used.
//
// The first failure ends the work; what was written before it stays.
Result<std::size_t> unpack_rbz(ByteView archive, const std::filesystem::path& dest_dir);

// Where unpack_rbz_into puts the entries. `relative` is an entry's name
// after the checks above, with "/" between its parts and none at either
// end. Errors are the bare OS text.
class UnpackDestination {
 public:
  virtual ~UnpackDestination() = default;
  // Creates the folder `relative` below the destination, with its parents.
  virtual Status make_folders(std::string_view relative) = 0;
  // Writes the file `relative` (its folder exists), replacing one there.
  virtual Status write_file(std::string_view relative, ByteView content) = 0;
};

// unpack_rbz into an existing destination that does the writing; messages
// name the entries below `dest_dir` as unpack_rbz does.
Result<std::size_t> unpack_rbz_into(ByteView archive, const std::filesystem::path& dest_dir,
                                    UnpackDestination& destination);

}  // namespace vantiro
