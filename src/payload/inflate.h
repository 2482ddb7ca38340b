// Decoding of deflate data, zlib streams and raw deflate alike, into
// memory the caller provides whole. The common case (a stream that decodes)
// goes through libdeflate; a stream it refuses is decoded again step by step
// to tell the reasons apart the way the readers word them, and to count how
// long a stream that overflows the room really is, without holding the
// excess.
#pragma once

#include <cstdint>
#include <span>

#include "common/file_io.h"
#include "common/function_ref.h"

namespace vantiro {

enum class DeflateFormat { zlib, raw };

struct Inflated {
  enum class Verdict {
    complete,    // the stream ended; `size` bytes of the room hold its output
    corrupt,     // not a valid stream (a wrong Adler-32 included)
    incomplete,  // the data end before the stream does
    too_long,    // the room is full and the stream goes on; `size` is its full length
    stopped,     // the receiver of the pieces asked to stop
  };
  Verdict verdict;
  std::uint64_t size;
};

// Decodes the stream at the start of `in` (bytes after its end are
// ignored) into `room`.
Inflated inflate_into(DeflateFormat format, ByteView in, std::span<std::uint8_t> room);

// Receives decoded bytes in order; returning false stops the decoding.
using PieceReceiver = function_ref<bool(ByteView piece)>;

// Decodes the stream at the start of `in` step by step with zlib, through
// `window` (reused for every piece), handing each piece to `receive`.
// `size` counts every byte the stream made before it ended or failed.
// Nothing of the stream's size is held: memory stays the window's.
Inflated inflate_pieces(DeflateFormat format, ByteView in, std::span<std::uint8_t> window,
                        PieceReceiver receive);

// The most bytes `stored_size` bytes of deflate data can decode to (a
// match of 258 bytes costs at least two bits), with a margin.
std::uint64_t max_inflated_size(std::uint64_t stored_size);

// CRC-32 (ISO-HDLC, as zlib's crc32()), continuing from `crc` (0 to start).
std::uint32_t crc32_update(std::uint32_t crc, ByteView bytes);

}  // namespace vantiro
