/*
 * Converts between UTF-8 and the platform's wide strings, checks and trims UTF-8, and formats
 * numbers. widen, utf8_error and trim read UTF-8 through decode_one, which takes one sequence at a
 * time and rejects overlong forms, surrogates and values above U+10FFFF; they differ in what they
 * do with an invalid sequence.
 */
#include "common/text.h"

#include <cstdio>

namespace vantiro {
namespace {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes consumed
  bool valid = false;
  bool incomplete = false;  // the input ended inside a sequence
};

// Decodes one sequence at `pos`. An invalid sequence reports, in `length`,
// the bytes that formed a valid prefix (at least 1): the unit a decoder
// skips and replaces.
Decoded decode_one(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true, false};

  std::size_t width = 0;
  // lo and hi bound only the second byte: after E0 it must be A0 or more (no overlong form), after
  // ED at most 9F (no surrogate), after F0 at least 90 (no overlong form) and after F4 at most 8F
  // (nothing above U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  // C0 and C1 could only begin overlong two-byte forms, and F5 and up values past U+10FFFF, so
  // like a stray continuation byte they fall to the invalid branch with length 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false, false};
  }

  for (std::size_t i = 1; i < width; ++i) {
    // Running out of input returns the i bytes seen so far as one incomplete unit.
    if (pos + i >= s.size()) return {0, i, false, true};
    const unsigned char c = byte(pos + i);
    const unsigned char min = (i == 1) ? lo : 0x80;
    const unsigned char max = (i == 1) ? hi : 0xBF;
    if (c < min || c > max) return {0, i, false, false};
    // For E2 82 AC: 2, then (2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, width, true, false};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_wide(std::wstring& out, char32_t cp) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600, which splits into D83D (0xF600 >> 10 = 0x3D) and DE00 (0xF600 &
      // 0x3FF = 0x200).
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
      return;
    }
  }
  out += static_cast<wchar_t>(cp);
}

constexpr char32_t kReplacement = 0xFFFD;

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string hex8(std::uint32_t value, const char* format) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(value));
  return buffer;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  // Each step advances by at least one byte, so the loop ends; each invalid unit becomes a single
  // U+FFFD.
  for (std::size_t pos = 0; pos < utf8.size();) {
    const Decoded d = decode_one(utf8, pos);
    append_wide(out, d.valid ? d.code_point : kReplacement);
    pos += d.length;
  }
  return out;
}

std::string narrow(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char32_t>(wide[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      // A high surrogate counts only when a low one follows; the pair is combined and both units
      // consumed.
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() &&
          wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
        ++i;
      } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        cp = kReplacement;
      }
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      cp = kReplacement;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::string display(const std::filesystem::path& path) {
#ifdef _WIN32
  return narrow(path.native());
#else
  return narrow(widen(path.native()));
#endif
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(widen(utf8));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_one(bytes, pos);
    // The index in both messages is where the faulty sequence starts, and only the first fault is
    // reported.
    if (d.incomplete) {
      return "incomplete utf-8 byte sequence from index " + std::to_string(pos);
    }
    if (!d.valid) {
      return "invalid utf-8 sequence of " + std::to_string(d.length) +
             " bytes from index " + std::to_string(pos);
    }
    pos += d.length;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_one(text, begin);
    if (!d.valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Decoded d = decode_one(text, start);
    // A trailing C2 A0 decodes from C2 as U+00A0 with length 2, ending exactly at end, so both
    // bytes go; a stray continuation byte fails the end check and stops the trim.
    if (!d.valid || start + d.length != end || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string hex8_lower(std::uint32_t value) { return hex8(value, "0x%08x"); }

std::string hex8_upper(std::uint32_t value) { return hex8(value, "0x%08X"); }

std::string megabytes_2dp(std::uint64_t bytes) {
  char buffer[64];
  // 1,572,864 bytes gives 1.50; 10,485,760 gives 10.00.
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(bytes) / 1048576.0);
  return buffer;
}

}  // namespace vantiro
