#include "win32_theme/logo.h"

#include <zlib.h>

#include <vector>

namespace vantiro {
namespace {

// Empty when the stream does not inflate to exactly LOGO_BYTES.
std::vector<std::uint8_t> inflate_logo() {
  std::vector<std::uint8_t> pixels(LOGO_BYTES);
  uLongf size = LOGO_BYTES;
  const bool complete =
      uncompress(pixels.data(), &size, LOGO_PIXELS_ZLIB, LOGO_PIXELS_ZLIB_SIZE) == Z_OK &&
      size == LOGO_BYTES;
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
