// The payload container: a flat, little-endian archive of named entries
// compiled into the program's read-only data.
//
//   offset 0  8 bytes   magic "VTPK0001"
//   offset 8  u32       count
//   offset 12 records   u16 name length, name (UTF-8), u8 compression
//                       (0 stored, 1 zlib stream), u64 original size,
//                       u64 stored size, u32 CRC-32 of the original bytes,
//                       stored bytes
//
// The reader takes bytes, never a handle or a file, and never reads past
// the span it was given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/result.h"

namespace vantiro {

inline constexpr std::string_view PAYLOAD_MAGIC = "VTPK0001";
inline constexpr std::string_view ENTRY_APP_EXE = "VANTIRO.exe";
inline constexpr std::string_view ENTRY_PLUGIN_RBZ = "VANTIRO_RivaRare.rbz";
inline constexpr std::string_view ENTRY_UNINSTALLER = "Uninstall_VANTIRO.exe";
inline constexpr std::string_view ENTRY_VULKAN_RT = "VulkanRT.exe";

// One named file of the container. `data` views the container's bytes and
// lives as long as they do (for the embedded container: the whole process).
struct PayloadEntry {
  std::string name;
  ByteView data;
  std::uint64_t stored_size = 0;
  std::uint64_t original_size = 0;
  std::uint32_t crc32 = 0;
  std::uint8_t compression = 0;  // checked only when extracting
};

// Entries in container order.
using PayloadTable = std::vector<PayloadEntry>;

// The container compiled into this program.
ByteView embedded_payload();

// Parses a container held in memory. Every count, length and size is
// checked against the bytes actually there before it is used.
Result<PayloadTable> open_payload(ByteView container);

// Parses the embedded container.
Result<PayloadTable> open_payload();

// The first entry named exactly `name`, or
// "Installer package is missing '{name}'".
Result<const PayloadEntry*> find_entry(const PayloadTable& table, std::string_view name);

// Receives an entry's original bytes in order, piece by piece, while it is
// decoded. Failures are already worded for the user and end the decoding
// unchanged.
class DecodeSink {
 public:
  virtual Status write(ByteView piece) = 0;
  // Forgets every piece taken so far: the decoding starts over from the
  // first byte.
  virtual Status restart() = 0;

 protected:
  ~DecodeSink() = default;
};

// Decodes the entry into `sink` and checks it, in this order and with
// these texts: an unknown compression flag; a zlib stream that does not
// decode ("Failed to decompress '{name}': corrupt deflate stream" /
// "incomplete deflate stream"); a size that differs from the original size
// ("Size mismatch ...", a stream that yields more being counted to its
// end); a CRC-32 that differs ("CRC32 integrity check failed ..."). Bytes
// after a zlib stream's end are ignored. The sink never gets more than the
// original size, and what it got means nothing when the decoding fails.
// Memory stays a few MiB whatever the sizes claim or the stream holds.
// Returns the original size.
Result<std::uint64_t> decode_entry(const PayloadEntry& entry, DecodeSink& sink);

// The entry's original bytes after the checks of decode_entry.
Result<Bytes> extract_entry(const PayloadEntry& entry);

// The "--verify-payload" report of a container, each entry decoded and
// checked as decode_entry does, its bytes dropped as they come.
Result<std::string> verify_payload(ByteView container);

// The report of the embedded container.
Result<std::string> verify_payload();

// CRC-32 (ISO-HDLC, as zlib's crc32()).
std::uint32_t crc32_of(ByteView bytes);

}  // namespace vantiro
