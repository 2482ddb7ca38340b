#include "win32_theme/logo.h"

#include <vector>

#include "payload/inflate.h"

namespace vantiro {
namespace {

// Empty when the stream does not inflate to exactly LOGO_BYTES.
std::vector<std::uint8_t> inflate_logo() {
  std::vector<std::uint8_t> pixels(LOGO_BYTES);
  const Inflated inflated = inflate_into(
      DeflateFormat::zlib, ByteView(LOGO_PIXELS_ZLIB, LOGO_PIXELS_ZLIB_SIZE), pixels);
  const bool complete =
      inflated.verdict == Inflated::Verdict::complete && inflated.size == LOGO_BYTES;
  if (!complete) pixels.clear();
  return pixels;
}

}  // namespace

const std::uint8_t* LOGO_PIXELS() {
  // Made on first use, so the text modes never pay for it.
  static const std::vector<std::uint8_t> pixels = inflate_logo();
  return pixels.empty() ? nullptr : pixels.data();
}

}  // namespace vantiro
