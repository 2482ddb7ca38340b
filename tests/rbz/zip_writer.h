// Writes small ZIP archives for the unpacker's tests: local headers, data,
// central directory and end record, with the offsets of each piece kept so
// that a test can break exactly one field.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"

namespace vantiro::test {

// Raw deflate (no zlib header or trailer), as ZIP method 8 stores it.
inline std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct ZipEntry {
  ZipEntry(std::string name, std::string content, std::uint16_t method = 8,
           std::optional<std::string> stored = std::nullopt)
      : name(std::move(name)), content(std::move(content)), method(method),
        stored(std::move(stored)) {}

  std::string name;     // bytes as stored in the archive
  std::string content;  // original bytes
  std::uint16_t method;
  // The stored bytes; by default `content` deflated (method 8) or as is.
  std::optional<std::string> stored;
};

struct ZipImage {
  std::string bytes;
  std::vector<std::size_t> local_offsets;    // one per entry
  std::vector<std::size_t> central_offsets;  // one per entry
  std::size_t end_offset = 0;

  ByteView view() const {
    return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  void put16(std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
  }
  void put32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
};

inline void append16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

inline void append32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline ZipImage make_zip(const std::vector<ZipEntry>& entries, const std::string& comment = "") {
  ZipImage image;
  std::string& out = image.bytes;
  std::vector<std::string> stored;
  for (const ZipEntry& e : entries) {
    stored.push_back(e.stored ? *e.stored : e.method == 8 ? raw_deflate(e.content) : e.content);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
    image.local_offsets.push_back(out.size());
    append32(out, 0x04034B50);
    append16(out, 20);  // version needed
    append16(out, 0);   // flags
    append16(out, e.method);
    append32(out, 0);   // time, date
    append32(out, crc);
    append32(out, static_cast<std::uint32_t>(stored[i].size()));
    append32(out, static_cast<std::uint32_t>(e.content.size()));
    append16(out, static_cast<std::uint32_t>(e.name.size()));
    append16(out, 0);   // extra length
    out += e.name;
    out += stored[i];
  }
  const std::size_t central_start = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
    image.central_offsets.push_back(out.size());
    append32(out, 0x02014B50);
    append16(out, 20);  // version made by
    append16(out, 20);  // version needed
    append16(out, 0);   // flags
    append16(out, e.method);
    append32(out, 0);   // time, date
    append32(out, crc);
    append32(out, static_cast<std::uint32_t>(stored[i].size()));
    append32(out, static_cast<std::uint32_t>(e.content.size()));
    append16(out, static_cast<std::uint32_t>(e.name.size()));
    append16(out, 0);   // extra length
    append16(out, 0);   // comment length
    append16(out, 0);   // disk
    append16(out, 0);   // internal attributes
    append32(out, 0);   // external attributes
    append32(out, static_cast<std::uint32_t>(image.local_offsets[i]));
    out += e.name;
  }
  image.end_offset = out.size();
  append32(out, 0x06054B50);
  append16(out, 0);
  append16(out, 0);
  append16(out, static_cast<std::uint32_t>(entries.size()));
  append16(out, static_cast<std::uint32_t>(entries.size()));
  append32(out, static_cast<std::uint32_t>(image.end_offset - central_start));
  append32(out, static_cast<std::uint32_t>(central_start));
  append16(out, static_cast<std::uint32_t>(comment.size() & 0xFFFF));
  out += comment;
  return image;
}

}  // namespace vantiro::test
