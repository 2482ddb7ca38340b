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
#include "common/function_ref.h"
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

// The entry's original bytes after the size and CRC-32 checks.
Result<Bytes> extract_entry(const PayloadEntry& entry);

// Receives an entry's original bytes piece by piece, in order. A failure
// ends the stream; its text is passed on unchanged.
using EntryWriter = function_ref<Status(ByteView piece)>;

// The largest piece handed to an EntryWriter.
inline constexpr std::size_t ENTRY_STREAM_WINDOW = 256u << 10;

// extract_entry without holding the file: the original bytes go to `write`
// in pieces of at most ENTRY_STREAM_WINDOW bytes as they are inflated
// (stored entries straight from the container), with the same checks and
// texts in the same order. The size and CRC-32 verdicts can only come after
// the last byte, so a writer must treat what it received as unconfirmed
// until this returns success. A stored entry whose sizes disagree fails
// before anything is written; bytes past `original_size` are counted for
// the size text but never handed to the writer. Returns the number of
// original bytes.
Result<std::uint64_t> stream_entry(const PayloadEntry& entry, EntryWriter write);

// stream_entry for the checks alone: nothing is written anywhere.
Result<std::uint64_t> check_entry(const PayloadEntry& entry);

// The "--verify-payload" report of a container.
Result<std::string> verify_payload(ByteView container);

// The report of the embedded container.
Result<std::string> verify_payload();

// CRC-32 (ISO-HDLC, as zlib's crc32()).
std::uint32_t crc32_of(ByteView bytes);

}  // namespace vantiro
