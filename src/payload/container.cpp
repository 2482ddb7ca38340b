#include "payload/container.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/page_toucher.h"
#include "common/text.h"
#include "payload/inflate.h"

namespace vantiro {
namespace {

// Reads little-endian fields from a byte span, refusing to step past its
// end. Every accessor reports whether the bytes were there.
class Cursor {
 public:
  explicit Cursor(ByteView bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return bytes_.size() - offset_; }

  template <class T>
  bool read(T& value) {
    if (remaining() < sizeof(T)) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      v |= static_cast<std::uint64_t>(bytes_[offset_ + i]) << (8 * i);
    }
    value = static_cast<T>(v);
    offset_ += sizeof(T);
    return true;
  }

  bool take(std::uint64_t length, ByteView& out) {
    if (length > remaining()) return false;
    out = bytes_.subspan(offset_, static_cast<std::size_t>(length));
    offset_ += static_cast<std::size_t>(length);
    return true;
  }

 private:
  ByteView bytes_;
  std::size_t offset_ = 0;
};

std::string as_text(ByteView bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Failure truncated(std::size_t index, const char* what, std::size_t offset) {
  return fail("Payload container is truncated: entry " + std::to_string(index) + " " + what +
              " runs past the end of the container (offset " + std::to_string(offset) + ")");
}

Result<PayloadEntry> read_record(Cursor& cursor, std::size_t index) {
  PayloadEntry entry;
  std::uint16_t name_length = 0;
  if (!cursor.read(name_length)) return truncated(index, "name length", cursor.offset());
  ByteView name;
  if (!cursor.take(name_length, name)) {
    return fail("Payload container is truncated: entry " + std::to_string(index) +
                " name length " + std::to_string(name_length) + " runs past the end of the container");
  }
  if (auto error = utf8_error(as_text(name))) return fail("Invalid UTF-8 entry name: " + *error);
  entry.name = as_text(name);
  if (!cursor.read(entry.compression)) return truncated(index, "compression flag", cursor.offset());
  if (!cursor.read(entry.original_size)) return truncated(index, "original size", cursor.offset());
  if (!cursor.read(entry.stored_size)) return truncated(index, "stored size", cursor.offset());
  if (!cursor.read(entry.crc32)) return truncated(index, "CRC-32", cursor.offset());
  if (!cursor.take(entry.stored_size, entry.data)) {
    return fail("Payload container is truncated: entry '" + entry.name + "' stored size " +
                std::to_string(entry.stored_size) + " exceeds the " +
                std::to_string(cursor.remaining()) + " bytes left in the container");
  }
  return entry;
}


Status check_flag(const PayloadEntry& entry) {
  if (entry.compression <= 1) return {};
  return fail("Unknown compression flag " + std::to_string(entry.compression) + " for '" +
              entry.name + "'");
}

Failure size_mismatch(const PayloadEntry& entry, std::uint64_t size) {
  return fail("Size mismatch for '" + entry.name + "': expected " +
              std::to_string(entry.original_size) + " bytes, got " + std::to_string(size));
}

Status check_crc(const PayloadEntry& entry, ByteView bytes) {
  const std::uint32_t crc = crc32_update(0, bytes);
  if (crc != entry.crc32) {
    return fail("CRC32 integrity check failed for '" + entry.name + "': expected " +
                hex8_lower(entry.crc32) + ", got " + hex8_lower(crc));
  }
  return {};
}

// A stored entry's bytes are its content: a size that differs is known
// before anything is copied.
Result<std::uint64_t> decode_stored(const PayloadEntry& entry, std::span<std::uint8_t> room) {
  if (entry.data.size() != entry.original_size) return size_mismatch(entry, entry.data.size());
  if (Status crc = check_crc(entry, entry.data); !crc) return fail(crc.error());
  std::copy(entry.data.begin(), entry.data.end(), room.begin());
  return entry.original_size;
}

Result<std::uint64_t> decode_zlib(const PayloadEntry& entry, std::span<std::uint8_t> room) {
  const Inflated inflated = inflate_into(DeflateFormat::zlib, entry.data, room);
  using Verdict = Inflated::Verdict;
  if (inflated.verdict == Verdict::corrupt || inflated.verdict == Verdict::incomplete) {
    return fail("Failed to decompress '" + entry.name + "': " +
                (inflated.verdict == Verdict::corrupt ? "corrupt" : "incomplete") +
                " deflate stream");
  }
  if (inflated.size != entry.original_size) return size_mismatch(entry, inflated.size);
  if (Status crc = check_crc(entry, room.first(static_cast<std::size_t>(inflated.size))); !crc) {
    return fail(crc.error());
  }
  return inflated.size;
}

std::string pad_right(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string pad_left(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

std::uint32_t crc32_of(ByteView bytes) { return crc32_update(0, bytes); }

Result<PayloadTable> open_payload(ByteView container) {
  if (container.size() < 12) {
    return fail("Payload container is too short: " + std::to_string(container.size()) +
                " bytes, the header alone needs 12");
  }
  Cursor cursor(container);
  ByteView magic;
  std::uint32_t count = 0;
  if (!cursor.take(PAYLOAD_MAGIC.size(), magic) || as_text(magic) != PAYLOAD_MAGIC ||
      !cursor.read(count)) {
    return fail("Payload container has an unknown signature (expected \"VTPK0001\")");
  }
  // Each record needs at least 23 bytes, so a count the container cannot
  // hold is refused before anything is allocated for it.
  if (count > cursor.remaining() / 23) {
    return fail("Payload container entry count " + std::to_string(count) +
                " does not fit in its " + std::to_string(container.size()) + " bytes");
  }
  PayloadTable table;
  table.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto entry = read_record(cursor, i);
    if (!entry) return fail(entry.error());
    table.push_back(std::move(*entry));
  }
  return table;
}

Result<PayloadTable> open_payload() { return open_payload(embedded_payload()); }

Result<const PayloadEntry*> find_entry(const PayloadTable& table, std::string_view name) {
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const PayloadEntry& e) { return e.name == name; });
  if (it == table.end()) return fail("Installer package is missing '" + std::string(name) + "'");
  return &*it;
}

std::uint64_t decode_room(const PayloadEntry& entry) {
  if (entry.compression == 0) {
    return entry.data.size() == entry.original_size ? entry.original_size : 0;
  }
  if (entry.compression == 1) {
    return std::min(entry.original_size, max_inflated_size(entry.data.size()));
  }
  return 0;
}

Result<std::uint64_t> decode_entry(const PayloadEntry& entry, std::span<std::uint8_t> room) {
  if (Status flag = check_flag(entry); !flag) return fail(flag.error());
  room = room.first(static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), decode_room(entry))));
  if (entry.compression == 0) return decode_stored(entry, room);
  return decode_zlib(entry, room);
}

Result<Bytes> extract_entry(const PayloadEntry& entry) {
  Bytes bytes(static_cast<std::size_t>(decode_room(entry)));
  auto size = decode_entry(entry, bytes);
  if (!size) return fail(size.error());
  return bytes;
}

Result<std::string> verify_payload(ByteView container) {
  auto table = open_payload(container);
  if (!table) return fail(table.error());
  // The header and a line feed, then the entry lines joined by line feeds:
  // a container without entries reports the header and the line feed.
  std::string report = "Embedded payload verified (" + std::to_string(table->size()) + " entries):\n";
  // The entries are decoded whole, one after the other, into one buffer of
  // the largest one's size, whose pages a second thread brings in while the
  // first entry is decoded.
  std::uint64_t largest = 0;
  for (const PayloadEntry& entry : *table) largest = std::max(largest, decode_room(entry));
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[static_cast<std::size_t>(largest)]);
  const std::span<std::uint8_t> room(buffer.get(), static_cast<std::size_t>(largest));
  const PageToucher toucher(room);
  for (std::size_t i = 0; i < table->size(); ++i) {
    const PayloadEntry& entry = (*table)[i];
    auto size = decode_entry(entry, room);
    if (!size) return fail(size.error());
    if (i > 0) report += "\n";
    report += "  - " + pad_right(entry.name, 24) + " orig=" +
              pad_left(std::to_string(*size), 10) + " B  stored=" +
              pad_left(std::to_string(entry.stored_size), 10) + " B  crc32=" +
              hex8_lower(entry.crc32) + " [OK]";
  }
  return report;
}

Result<std::string> verify_payload() { return verify_payload(embedded_payload()); }

}  // namespace vantiro
