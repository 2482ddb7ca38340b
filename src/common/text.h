// Text helpers. Everything inside the program is UTF-8; UTF-16 exists only
// at the Windows API boundary, converted through widen()/narrow().
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantiro {

// UTF-8 -> UTF-16 (wchar_t on Windows). Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view wide);

// The UTF-8 display form of a path, unrepresentable sequences replaced.
std::string display(const std::filesystem::path& path);

// A path from UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view utf8);

// Describes the first invalid sequence of `bytes` the way users of the
// payload and archive formats are told about it:
//   "invalid utf-8 sequence of {n} bytes from index {i}"
//   "incomplete utf-8 byte sequence from index {i}"
// or nothing when the bytes are valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

// Removes leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

// "0x" followed by eight lower-case hexadecimal digits (CRC values).
std::string hex8_lower(std::uint32_t value);

// "0x" followed by eight upper-case hexadecimal digits (HRESULTs).
std::string hex8_upper(std::uint32_t value);

// `bytes` / 1,048,576 with exactly two decimals ("10.00").
std::string megabytes_2dp(std::uint64_t bytes);

}  // namespace vantiro

namespace vantiro {

// Full Unicode lower-casing (Windows: the invariant locale's mapping;
// the native build used for fuzzing lower-cases ASCII only).
std::string lower_case(std::string_view utf8);

}  // namespace vantiro
