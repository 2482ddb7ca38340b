#include "payload/container.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/text.h"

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

// The most extract_entry reserves before any byte is decoded, whatever
// size an entry claims.
constexpr std::size_t kMaxReserve = 64u << 20;
constexpr std::size_t kInflateInput = 32u << 10;
constexpr std::size_t kInflateOutput = ENTRY_STREAM_WINDOW;

// Output that counts and checksums every byte and hands the first
// `original_size` of them to a writer (when there is one), one window at a
// time: nothing of the size of a whole file is held.
class StreamOutput {
 public:
  StreamOutput(std::uint64_t original_size, const EntryWriter* write)
      : limit_(original_size), write_(write) {}

  std::span<std::uint8_t> space() { return {window_.get(), kInflateOutput}; }

  Status commit(std::span<std::uint8_t> space, std::size_t produced) {
    return take(ByteView(space.data(), produced));
  }

  // The same for bytes that need no window (a stored entry's own bytes).
  Status take(ByteView bytes) {
    crc_ = crc32(crc_, bytes.data(), static_cast<uInt>(bytes.size()));
    const std::uint64_t wanted = size_ < limit_ ? limit_ - size_ : 0;
    size_ += bytes.size();
    if (write_ == nullptr || wanted == 0 || bytes.empty()) return {};
    return (*write_)(bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes.size()))));
  }

  std::uint64_t size() const { return size_; }
  std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }

 private:
  std::uint64_t limit_;
  const EntryWriter* write_;
  // Not zero-filled: only the bytes inflate produces are ever read, so a
  // small entry touches only the pages it needs.
  std::unique_ptr<std::uint8_t[]> window_{new std::uint8_t[kInflateOutput]};
  uLong crc_ = crc32(0L, Z_NULL, 0);
  std::uint64_t size_ = 0;
};

// A zlib-format inflater, ended on every path.
class ZlibInflater {
 public:
  ZlibInflater() { ready_ = inflateInit(&stream_) == Z_OK; }
  ~ZlibInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// Inflates the entry's zlib stream into `output`, feeding it in pieces of
// at most 32 KiB; bytes after the end of the stream are ignored. A failure
// of the output ends the work with its text.
template <class Output>
Status inflate_zlib(const PayloadEntry& entry, Output& output) {
  const auto corrupt = [&] {
    return fail("Failed to decompress '" + entry.name + "': corrupt deflate stream");
  };
  ZlibInflater inflater;
  if (!inflater.ready()) return corrupt();
  z_stream& stream = inflater.stream();
  std::size_t fed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && fed < entry.data.size()) {
      const std::size_t piece = std::min(kInflateInput, entry.data.size() - fed);
      stream.next_in = const_cast<Bytef*>(entry.data.data() + fed);
      stream.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    const std::span<std::uint8_t> space = output.space();
    stream.next_out = space.data();
    stream.avail_out = static_cast<uInt>(space.size());
    status = inflate(&stream, Z_NO_FLUSH);
    if (Status taken = output.commit(space, space.size() - stream.avail_out); !taken) return taken;
    if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
        status == Z_STREAM_ERROR) {
      return corrupt();
    }
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && fed == entry.data.size()) {
      return fail("Failed to decompress '" + entry.name + "': incomplete deflate stream");
    }
  }
  return {};
}

Status check_flag(const PayloadEntry& entry) {
  if (entry.compression <= 1) return {};
  return fail("Unknown compression flag " + std::to_string(entry.compression) + " for '" +
              entry.name + "'");
}

Status check_size_and_crc(const PayloadEntry& entry, std::uint64_t size, std::uint32_t crc) {
  if (size != entry.original_size) {
    return fail("Size mismatch for '" + entry.name + "': expected " +
                std::to_string(entry.original_size) + " bytes, got " + std::to_string(size));
  }
  if (crc != entry.crc32) {
    return fail("CRC32 integrity check failed for '" + entry.name + "': expected " +
                hex8_lower(entry.crc32) + ", got " + hex8_lower(crc));
  }
  return {};
}

// Streams the entry to `write`, or only checks it when there is none.
Result<std::uint64_t> stream_to(const PayloadEntry& entry, const EntryWriter* write) {
  if (auto flag = check_flag(entry); !flag) return fail(flag.error());
  // A stored entry's size is known up front: a file that cannot pass is
  // not written at all, only counted for the text.
  const bool doomed = entry.compression == 0 && entry.data.size() != entry.original_size;
  StreamOutput output(entry.original_size, doomed ? nullptr : write);
  if (entry.compression == 0) {
    for (std::size_t done = 0; done < entry.data.size(); done += kInflateOutput) {
      const ByteView piece = entry.data.subspan(done, std::min(kInflateOutput, entry.data.size() - done));
      if (Status taken = output.take(piece); !taken) return fail(taken.error());
    }
  } else if (Status inflated = inflate_zlib(entry, output); !inflated) {
    return fail(inflated.error());
  }
  if (auto checked = check_size_and_crc(entry, output.size(), output.crc()); !checked) {
    return fail(checked.error());
  }
  return output.size();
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

std::uint32_t crc32_of(ByteView bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size() - done, 1u << 30);
    crc = crc32(crc, bytes.data() + done, static_cast<uInt>(piece));
    done += piece;
  }
  return static_cast<std::uint32_t>(crc);
}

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

Result<Bytes> extract_entry(const PayloadEntry& entry) {
  Bytes bytes;
  if (entry.compression <= 1) {
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.original_size, kMaxReserve)));
  }
  auto size = stream_entry(entry, [&](ByteView piece) -> Status {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return {};
  });
  if (!size) return fail(size.error());
  return bytes;
}

Result<std::uint64_t> stream_entry(const PayloadEntry& entry, EntryWriter write) {
  return stream_to(entry, &write);
}

Result<std::uint64_t> check_entry(const PayloadEntry& entry) { return stream_to(entry, nullptr); }

Result<std::string> verify_payload(ByteView container) {
  auto table = open_payload(container);
  if (!table) return fail(table.error());
  // The header and a line feed, then the entry lines joined by line feeds:
  // a container without entries reports the header and the line feed.
  std::string report = "Embedded payload verified (" + std::to_string(table->size()) + " entries):\n";
  // The report needs each entry's checks, not its bytes: nothing of the
  // size of a whole file is held.
  for (std::size_t i = 0; i < table->size(); ++i) {
    const PayloadEntry& entry = (*table)[i];
    auto size = check_entry(entry);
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
