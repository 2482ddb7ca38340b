// Builds payload containers byte by byte, including malformed ones.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/container.h"

namespace vantiro::test {

inline Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes zlib_compress(const Bytes& data, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

// One zlib stream with a full flush after every `every` bytes of input, as
// a packer makes independent segments.
inline Bytes zlib_flushed(const Bytes& data, std::size_t every, int level = 9) {
  z_stream stream{};
  deflateInit(&stream, level);
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16 * (data.size() / every + 2));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  std::size_t at = 0;
  do {
    const std::size_t piece = std::min(every, data.size() - at);
    stream.next_in = const_cast<Bytef*>(data.data() + at);
    stream.avail_in = static_cast<uInt>(piece);
    at += piece;
    deflate(&stream, at == data.size() ? Z_FINISH : Z_FULL_FLUSH);
  } while (at < data.size());
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class ContainerBuilder {
 public:
  explicit ContainerBuilder(std::string magic = "VTPK0001") : bytes_(magic.begin(), magic.end()) {
    put(0, 4);  // count, patched by finish()
  }

  // A well-formed record: the sizes and CRC match `original`.
  ContainerBuilder& add(const std::string& name, const Bytes& original, bool compress = false) {
    const Bytes stored = compress ? zlib_compress(original) : original;
    return add_raw(name, compress ? 1 : 0, original.size(), stored, crc32_of(original));
  }

  // A record with every field chosen by the caller.
  ContainerBuilder& add_raw(const std::string& name, std::uint8_t compression,
                            std::uint64_t original_size, const Bytes& stored, std::uint32_t crc,
                            std::uint64_t stored_size_field = UINT64_MAX) {
    put(name.size(), 2);
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.push_back(compression);
    put(original_size, 8);
    put(stored_size_field == UINT64_MAX ? stored.size() : stored_size_field, 8);
    put(crc, 4);
    bytes_.insert(bytes_.end(), stored.begin(), stored.end());
    ++count_;
    return *this;
  }

  // Raw bytes appended as they are (for truncated records).
  ContainerBuilder& append(const Bytes& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }

  Bytes finish(std::uint32_t count_override = UINT32_MAX) const {
    Bytes out = bytes_;
    const std::uint32_t count = count_override == UINT32_MAX ? count_ : count_override;
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    return out;
  }

 private:
  void put(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  Bytes bytes_;
  std::uint32_t count_ = 0;
};

}  // namespace vantiro::test
