// The native build carries no payload: an empty container.
#include "payload/container.h"

namespace vantiro {

ByteView embedded_payload() {
  static constexpr std::uint8_t kEmpty[12] = {'V', 'T', 'P', 'K', '0', '0', '0', '1', 0, 0, 0, 0};
  return ByteView(kEmpty, sizeof kEmpty);
}

}  // namespace vantiro
