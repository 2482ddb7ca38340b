/*
 * Wraps two inflaters. libdeflate decodes a whole stream in one call into room the caller
 * provides, and zlib decodes step by step through a reused window. inflate_into tries libdeflate
 * first. When libdeflate refuses the stream, step_inflate runs it again through inflate_pieces,
 * copying what fits into the room and only counting the rest, so the verdict and the full length
 * come from zlib. crc32_update and max_inflated_size stand alone.
 */
#include "payload/inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace vantiro {
namespace {

constexpr std::size_t kStepInput = 32u << 10;
// Caps one step's output so that the cast to uInt below cannot overflow, whatever the window size.
constexpr std::size_t kStepOutput = 1u << 30;
// The window that step_inflate decodes through before copying into the room.
constexpr std::size_t kCountWindow = 64u << 10;

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// libdeflate's verdict, or nothing when it refuses the stream.
bool fast_inflate(DeflateFormat format, ByteView in, std::span<std::uint8_t> room,
                  std::uint64_t& size) {
  const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  // A failed allocation counts as a refusal, so the stream goes to step_inflate.
  if (!decompressor) return false;
  std::size_t produced = 0;
  const libdeflate_result result =
      format == DeflateFormat::zlib
          ? libdeflate_zlib_decompress(decompressor.get(), in.data(), in.size(), room.data(),
                                       room.size(), &produced)
          : libdeflate_deflate_decompress(decompressor.get(), in.data(), in.size(), room.data(),
                                          room.size(), &produced);
  size = produced;
  return result == LIBDEFLATE_SUCCESS;
}

// A zlib inflater, ended on every path.
class StepInflater {
 public:
  explicit StepInflater(DeflateFormat format) {
    // MAX_WBITS expects a zlib header and Adler-32 trailer; the negative value expects raw deflate
    // with neither.
    ready_ = inflateInit2(&stream_, format == DeflateFormat::zlib ? MAX_WBITS : -MAX_WBITS) == Z_OK;
  }
  ~StepInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  StepInflater(const StepInflater&) = delete;
  StepInflater& operator=(const StepInflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// A refused stream once more, step by step, so that the verdict and the
// full length are zlib's: the output into the room and, once it is full,
// only counted.
Inflated step_inflate(DeflateFormat format, ByteView in, std::span<std::uint8_t> room) {
  const std::unique_ptr<std::uint8_t[]> window(new std::uint8_t[kCountWindow]);
  std::uint64_t copied = 0;
  Inflated inflated = inflate_pieces(format, in, std::span<std::uint8_t>(window.get(), kCountWindow),
                                     [&](ByteView piece) {
    const std::size_t fits = static_cast<std::size_t>(
        std::min<std::uint64_t>(piece.size(), room.size() - copied));
    std::copy_n(piece.begin(), fits, room.begin() + static_cast<std::ptrdiff_t>(copied));
    copied += fits;
    return true;
  });
  // Example: with room for 100 bytes and a stream of 150, 100 bytes are copied and the result is
  // too_long with size 150.
  if (inflated.verdict == Inflated::Verdict::complete && inflated.size > room.size()) {
    inflated.verdict = Inflated::Verdict::too_long;
  }
  return inflated;
}

}  // namespace

Inflated inflate_pieces(DeflateFormat format, ByteView in, std::span<std::uint8_t> window,
                        PieceReceiver receive) {
  using Verdict = Inflated::Verdict;
  StepInflater inflater(format);
  // An initialisation failure is reported as corrupt with nothing produced.
  if (!inflater.ready()) return {Verdict::corrupt, 0};
  z_stream& stream = inflater.stream();
  std::uint64_t produced = 0;
  std::size_t fed = 0;
  for (;;) {
    // New input is fed only once zlib has consumed the last piece, in steps of at most 32 KiB.
    if (stream.avail_in == 0 && fed < in.size()) {
      const std::size_t piece = std::min(kStepInput, in.size() - fed);
      stream.next_in = const_cast<Bytef*>(in.data() + fed);
      stream.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    const std::size_t given = std::min(window.size(), kStepOutput);
    stream.next_out = window.data();
    stream.avail_out = static_cast<uInt>(given);
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t made = given - stream.avail_out;
    produced += made;
    // Output is handed over before the status is checked, so the bytes made by a step that ends or
    // fails still reach the receiver and are counted.
    if (made > 0 && !receive(ByteView(window.data(), made))) return {Verdict::stopped, produced};
    // Input after the stream's end is never read further, which is how trailing bytes are ignored.
    if (status == Z_STREAM_END) break;
    if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
        status == Z_STREAM_ERROR) {
      return {Verdict::corrupt, produced};
    }
    // Output room is left, all input has been fed and consumed, yet the stream has not ended: the
    // data stopped early. Z_BUF_ERROR lands here.
    if (stream.avail_out != 0 && stream.avail_in == 0 && fed == in.size()) {
      return {Verdict::incomplete, produced};
    }
  }
  return {Verdict::complete, produced};
}

Inflated inflate_into(DeflateFormat format, ByteView in, std::span<std::uint8_t> room) {
  std::uint64_t size = 0;
  if (fast_inflate(format, in, room, size)) return {Inflated::Verdict::complete, size};
  return step_inflate(format, in, room);
}

std::uint64_t max_inflated_size(std::uint64_t stored_size) {
  constexpr std::uint64_t kMaxRatio = 1032;
  // Saturates instead of overflowing. Example: 1000 stored bytes give 1000 × 1032 + 4096 =
  // 1,036,096.
  if (stored_size > (UINT64_MAX - 4096) / kMaxRatio) return UINT64_MAX;
  return stored_size * kMaxRatio + 4096;
}

std::uint32_t crc32_update(std::uint32_t crc, ByteView bytes) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace vantiro
