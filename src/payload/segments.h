// The fast decode of a zlib stream made of independent segments: the
// packer ends every SEGMENT_SIZE bytes of input with a full flush (an empty
// stored block at a byte boundary, 00 00 FF FF, after which nothing refers
// back), so each segment decodes alone. Segments are decoded on several
// threads with libdeflate into a few reused buffers of SEGMENT_SIZE bytes
// and handed over in order; memory stays a few segments whatever the size
// of the stream. Any zlib reader still reads the stream as one.
//
// This path never words a failure: whatever does not fit (a stream that is
// not segmented, a candidate boundary that is not one, a segment of the
// wrong size, a size or check value that differs) declines, and the caller
// decodes the entry step by step instead, which finds and words the fault.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/file_io.h"
#include "payload/inflate.h"

namespace vantiro {

// Bytes of input between two full flushes. Shared by the packer, which
// makes the segments, and the reader, which checks that every segment but
// the last decodes to exactly this many bytes.
inline constexpr std::size_t SEGMENT_SIZE = std::size_t{1} << 20;

// What came of the fast decode.
enum class FastDecode {
  decoded,   // exactly `original_size` bytes with that CRC-32, all handed over
  declined,  // not decoded this way; pieces may have been handed over
  stopped,   // the receiver asked to stop
};

// Decodes `zlib_stream` (bytes after its end are ignored) as independent
// segments when it is made of them, handing its bytes to `receive` in
// order. `handed_over` tells whether any piece was given before a decline.
FastDecode decode_segmented(ByteView zlib_stream, std::uint64_t original_size,
                            std::uint32_t expected_crc, PieceReceiver receive, bool& handed_over);

// The same for a stream that is not segmented but small enough to be
// decoded whole into one buffer (at most WHOLE_DECODE_LIMIT bytes).
inline constexpr std::uint64_t WHOLE_DECODE_LIMIT = std::uint64_t{8} << 20;
FastDecode decode_whole(ByteView zlib_stream, std::uint64_t original_size,
                        std::uint32_t expected_crc, PieceReceiver receive);

}  // namespace vantiro
