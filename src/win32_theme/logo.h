// The header emblem of both windows: 96 x 96 opaque pixels, already
// composited on the header colour, so that it is drawn as a plain square
// that blends into the header band. Drawn by tools/make_logo.py.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantiro {

inline constexpr int LOGO_SIZE = 96;
inline constexpr std::size_t LOGO_BYTES = LOGO_SIZE * LOGO_SIZE * 4;  // 36,864

// The pixels as one zlib stream (they are mostly the flat header colour),
// which keeps them out of the size of every uninstaller an install writes.
extern const std::uint8_t LOGO_PIXELS_ZLIB[];
extern const std::size_t LOGO_PIXELS_ZLIB_SIZE;

// LOGO_BYTES bytes in blue, green, red, alpha order, rows bottom first,
// every alpha 255; inflated on the first call (thread-safe) and kept for
// the life of the process. Null only when the stream does not inflate to
// exactly that size, which the tests rule out.
const std::uint8_t* LOGO_PIXELS();

}  // namespace vantiro
