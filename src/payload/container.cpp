/*
 * Parses a payload container held in a byte span into a table whose entries view that span, then
 * decodes entries on demand into a DecodeSink. Cursor bounds every read, read_record parses one
 * record, and open_payload checks the header and the entry count before the records. decode_entry
 * sends stored entries to decode_stored and zlib entries to decode_zlib. decode_zlib tries the
 * fast decoders, restarts the sink when a declined segmented decode had already handed bytes over,
 * and falls back to decode_serial, which words each failure. Delivery caps what a sink receives at
 * the original size. extract_entry keeps the bytes, and verify_payload drops them and builds the
 * report.
 */
#include "payload/container.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/text.h"
#include "payload/inflate.h"
#include "payload/segments.h"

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
    // On short input the offset stays where it was and `value` is untouched.
    if (remaining() < sizeof(T)) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      // Least significant byte first: the bytes 0x34 0x12 read as a uint16_t give 0x1234.
      v |= static_cast<std::uint64_t>(bytes_[offset_ + i]) << (8 * i);
    }
    value = static_cast<T>(v);
    offset_ += sizeof(T);
    return true;
  }

  bool take(std::uint64_t length, ByteView& out) {
    // The 64-bit length is compared before it is narrowed to size_t, so a huge claimed length
    // fails instead of wrapping.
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

// The fixed fields are 2 + 1 + 8 + 8 + 4 = 23 bytes, which is the per-record minimum that
// open_payload uses. They are read in the header's order: name length, name, compression, original
// size, stored size, CRC-32, data.
Result<PayloadEntry> read_record(Cursor& cursor, std::size_t index) {
  PayloadEntry entry;
  std::uint16_t name_length = 0;
  if (!cursor.read(name_length)) return truncated(index, "name length", cursor.offset());
  ByteView name;
  if (!cursor.take(name_length, name)) {
    return fail("Payload container is truncated: entry " + std::to_string(index) +
                " name length " + std::to_string(name_length) + " runs past the end of the container");
  }
  // A name that is not valid UTF-8 fails the whole container, not just this entry.
  if (auto error = utf8_error(as_text(name))) return fail("Invalid UTF-8 entry name: " + *error);
  entry.name = as_text(name);
  if (!cursor.read(entry.compression)) return truncated(index, "compression flag", cursor.offset());
  if (!cursor.read(entry.original_size)) return truncated(index, "original size", cursor.offset());
  if (!cursor.read(entry.stored_size)) return truncated(index, "stored size", cursor.offset());
  if (!cursor.read(entry.crc32)) return truncated(index, "CRC-32", cursor.offset());
  // The stored bytes are viewed in place, not copied. The message reports what was left after the
  // fixed fields.
  if (!cursor.take(entry.stored_size, entry.data)) {
    return fail("Payload container is truncated: entry '" + entry.name + "' stored size " +
                std::to_string(entry.stored_size) + " exceeds the " +
                std::to_string(cursor.remaining()) + " bytes left in the container");
  }
  return entry;
}


Status check_flag(const PayloadEntry& entry) {
  // Flags 0 and 1 pass; decode_entry relies on this to treat anything other than 0 as zlib.
  if (entry.compression <= 1) return {};
  return fail("Unknown compression flag " + std::to_string(entry.compression) + " for '" +
              entry.name + "'");
}

Failure size_mismatch(const PayloadEntry& entry, std::uint64_t size) {
  return fail("Size mismatch for '" + entry.name + "': expected " +
              std::to_string(entry.original_size) + " bytes, got " + std::to_string(size));
}

Status check_crc(const PayloadEntry& entry, std::uint32_t crc) {
  if (crc != entry.crc32) {
    return fail("CRC32 integrity check failed for '" + entry.name + "': expected " +
                hex8_lower(entry.crc32) + ", got " + hex8_lower(crc));
  }
  return {};
}

// Upper bound of what extract_entry reserves before anything is decoded: a
// size field that lies must not make the reader allocate it.
constexpr std::uint64_t kMostReserved = std::uint64_t{64} << 20;
// The serial decoder's output window.
constexpr std::size_t kSerialWindow = std::size_t{256} << 10;

// Hands decoded pieces to the sink, never beyond the entry's original
// size, and keeps the sink's failure.
class Delivery {
 public:
  Delivery(DecodeSink& sink, std::uint64_t limit) : sink_(sink), limit_(limit) {}

  bool take(ByteView piece) {
    // Example: with a limit of 100 and 90 delivered, a 32-byte piece passes 10 bytes. Once the
    // limit is reached, `fits` is 0 and the call returns true, so decoding goes on and the full
    // length is still counted for the size-mismatch message.
    const auto fits = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), limit_ - delivered_));
    if (fits == 0) return true;
    failure_ = sink_.write(piece.first(fits));
    // The sink's failure is kept so the caller can report its text after the decoder returns
    // stopped.
    if (!failure_) return false;
    delivered_ += fits;
    return true;
  }

  Status restart() {
    // The count is reset so that the next decoder's output is capped from zero again.
    delivered_ = 0;
    return sink_.restart();
  }

  const Status& failure() const { return failure_; }

 private:
  DecodeSink& sink_;
  std::uint64_t limit_;
  std::uint64_t delivered_ = 0;
  Status failure_;
};

// A stored entry's bytes are its content: a size that differs is known
// before anything is handed over.
Result<std::uint64_t> decode_stored(const PayloadEntry& entry, DecodeSink& sink) {
  // The size and the CRC over all the stored bytes are both checked before the first write, so a
  // stored entry that fails hands the sink nothing.
  if (entry.data.size() != entry.original_size) return size_mismatch(entry, entry.data.size());
  if (Status crc = check_crc(entry, crc32_update(0, entry.data)); !crc) return fail(crc.error());
  // Hands the data over in pieces of at most SEGMENT_SIZE bytes.
  for (std::size_t at = 0; at < entry.data.size(); at += SEGMENT_SIZE) {
    const std::size_t piece = std::min(SEGMENT_SIZE, entry.data.size() - at);
    if (Status written = sink.write(entry.data.subspan(at, piece)); !written) {
      return fail(written.error());
    }
  }
  return entry.original_size;
}

// The decoder that words every failure: zlib step by step through a
// window, every byte counted, the CRC-32 taken on the way.
Result<std::uint64_t> decode_serial(const PayloadEntry& entry, Delivery& delivery) {
  const std::unique_ptr<std::uint8_t[]> window(new std::uint8_t[kSerialWindow]);
  std::uint32_t crc = 0;
  const Inflated inflated = inflate_pieces(
      DeflateFormat::zlib, entry.data, std::span<std::uint8_t>(window.get(), kSerialWindow),
      [&](ByteView piece) {
        // The CRC covers every decoded byte, including bytes past the limit that Delivery drops.
        crc = crc32_update(crc, piece);
        return delivery.take(piece);
      });
  using Verdict = Inflated::Verdict;
  // stopped comes only from a sink failure, so the delivery holds the text.
  if (inflated.verdict == Verdict::stopped) return fail(delivery.failure().error());
  if (inflated.verdict == Verdict::corrupt || inflated.verdict == Verdict::incomplete) {
    return fail("Failed to decompress '" + entry.name + "': " +
                (inflated.verdict == Verdict::corrupt ? "corrupt" : "incomplete") +
                " deflate stream");
  }
  // The size is compared before the CRC, so a stream that decodes too long is reported as a size
  // mismatch.
  if (inflated.size != entry.original_size) return size_mismatch(entry, inflated.size);
  if (Status checked = check_crc(entry, crc); !checked) return fail(checked.error());
  return inflated.size;
}

// The fast decoders first (segments side by side, or a small stream whole);
// whatever they decline is decoded serially, which words the failure.
Result<std::uint64_t> decode_zlib(const PayloadEntry& entry, DecodeSink& sink) {
  Delivery delivery(sink, entry.original_size);
  const auto take = [&](ByteView piece) { return delivery.take(piece); };
  bool handed_over = false;
  FastDecode fast = decode_segmented(entry.data, entry.original_size, entry.crc32, take, handed_over);
  // Bytes from a declined segmented decode must be forgotten before another decoder starts from
  // the first byte.
  if (fast == FastDecode::declined && handed_over) {
    if (Status restarted = delivery.restart(); !restarted) return fail(restarted.error());
  }
  if (fast == FastDecode::declined) {
    fast = decode_whole(entry.data, entry.original_size, entry.crc32, take);
  }
  // The fast decoders are given the original size and CRC, and their decoded verdict is taken as
  // final.
  if (fast == FastDecode::decoded) return entry.original_size;
  if (fast == FastDecode::stopped) return fail(delivery.failure().error());
  return decode_serial(entry, delivery);
}

// Collects the bytes, reserving what the entry claims up to a bound.
class CollectingSink final : public DecodeSink {
 public:
  explicit CollectingSink(std::uint64_t claimed) {
    // Example: a claim of 1 GiB reserves 64 MiB; the vector grows past that only as real bytes
    // arrive.
    bytes_.reserve(static_cast<std::size_t>(std::min(claimed, kMostReserved)));
  }
  Status write(ByteView piece) override {
    bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    return {};
  }
  Status restart() override {
    bytes_.clear();
    return {};
  }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// Checks without keeping anything.
class DroppingSink final : public DecodeSink {
 public:
  Status write(ByteView) override { return {}; }
  Status restart() override { return {}; }
};

std::string pad_right(std::string text, std::size_t width) {
  // Never truncates: a name longer than the width is kept whole and pushes the rest of the line
  // right.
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
  // 12 bytes are the 8-byte magic plus the 4-byte count.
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
  // This reserve is bounded by the count check above.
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
  // Returns the first entry with that exact name. The pointer lives only as long as the table is
  // alive and not reallocated.
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const PayloadEntry& e) { return e.name == name; });
  if (it == table.end()) return fail("Installer package is missing '" + std::string(name) + "'");
  return &*it;
}

Result<std::uint64_t> decode_entry(const PayloadEntry& entry, DecodeSink& sink) {
  // The flag is checked here, not in open_payload, so a table with an unknown flag still opens.
  if (Status flag = check_flag(entry); !flag) return fail(flag.error());
  if (entry.compression == 0) return decode_stored(entry, sink);
  return decode_zlib(entry, sink);
}

Result<Bytes> extract_entry(const PayloadEntry& entry) {
  CollectingSink sink(entry.original_size);
  auto size = decode_entry(entry, sink);
  if (!size) return fail(size.error());
  return sink.take();
}

Result<std::string> verify_payload(ByteView container) {
  auto table = open_payload(container);
  if (!table) return fail(table.error());
  // The header and a line feed, then the entry lines joined by line feeds:
  // a container without entries reports the header and the line feed.
  std::string report = "Embedded payload verified (" + std::to_string(table->size()) + " entries):\n";
  DroppingSink sink;
  for (std::size_t i = 0; i < table->size(); ++i) {
    const PayloadEntry& entry = (*table)[i];
    // Any failing entry fails the whole report, and earlier lines are discarded.
    auto size = decode_entry(entry, sink);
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
