/*
 * Lower-cases text with the invariant locale in two passes: one LCMapStringEx call sizes the
 * result, a second fills it.
 */
#include <windows.h>

#include "common/text.h"

namespace vantiro {

std::string lower_case(std::string_view utf8) {
  const std::wstring wide = widen(utf8);
  // Empty input returns here, before any call; a failed sizing call below hands the input back
  // unchanged.
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int needed = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size,
                                   nullptr, 0, nullptr, nullptr, 0);
  if (needed <= 0) return std::string(utf8);
  std::wstring lowered(static_cast<std::size_t>(needed), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, lowered.data(), needed,
                nullptr, nullptr, 0);
  return narrow(lowered);
}

}  // namespace vantiro
