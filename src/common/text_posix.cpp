#include "common/text.h"

namespace vantiro {

// Lower-cases ASCII letters only; every other byte, multi-byte UTF-8 included, passes through
// unchanged.
std::string lower_case(std::string_view utf8) {
  std::string out(utf8);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vantiro
