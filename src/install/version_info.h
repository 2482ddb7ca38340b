// Reads the product name from the version resource of a Windows program
// held in memory (a PE image as stored on disk). Takes bytes, so that a
// file can be checked through the very handle that keeps it from
// changing; every offset and size is checked against the bytes there.
#pragma once

#include <optional>
#include <string>

#include "common/file_io.h"

namespace vantiro {

// The first "ProductName" string in the string tables of the image's first
// version resource, as UTF-8; nothing when the bytes are not a PE image,
// carry no version resource or no product name.
std::optional<std::string> product_name_of(ByteView image);

}  // namespace vantiro
