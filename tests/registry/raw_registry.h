// Direct registry access for tests: fixtures are written and checked with
// the raw API, independent of the module under test. Reads look at the
// native 64-bit view explicitly so that a write landing in another view is
// caught.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/handle.h"

namespace vantiro::test {

struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool operator==(const RawValue&) const = default;
};

// REG_SZ data as Windows stores it: UTF-16 units followed by one zero unit.
inline RawValue sz_value(const std::wstring& text) {
  const auto* first = reinterpret_cast<const BYTE*>(text.c_str());
  return {REG_SZ, std::vector<BYTE>(first, first + (text.size() + 1) * sizeof(wchar_t))};
}

// Raw units without a terminator added (for embedded zeros and the like).
inline RawValue sz_units(const std::wstring& units) {
  const auto* first = reinterpret_cast<const BYTE*>(units.data());
  return {REG_SZ, std::vector<BYTE>(first, first + units.size() * sizeof(wchar_t))};
}

inline RawValue dword_value(std::uint32_t value) {
  return {REG_DWORD, {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                      static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)}};
}

inline bool key_exists(HKEY root, const std::wstring& key) {
  unique_hkey handle;
  return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, handle.put()) ==
         ERROR_SUCCESS;
}

inline std::optional<RawValue> raw_value(HKEY root, const std::wstring& key,
                                         const std::wstring& name) {
  unique_hkey handle;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, handle.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const wchar_t* value_name = name.empty() ? nullptr : name.c_str();
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(handle.get(), value_name, nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  RawValue value{type, std::vector<BYTE>(size)};
  if (RegQueryValueExW(handle.get(), value_name, nullptr, &type, value.data.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.data.resize(size);
  return value;
}

// Number of values of a key (the default value counts once it is set), or
// nothing when the key cannot be opened.
inline std::optional<DWORD> value_count(HKEY root, const std::wstring& key) {
  unique_hkey handle;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, handle.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD values = 0;
  if (RegQueryInfoKeyW(handle.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return values;
}

// Creates the key if needed and stores the value as given; false on failure.
inline bool set_raw(HKEY root, const std::wstring& key, const std::wstring& name,
                    const RawValue& value) {
  unique_hkey handle;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE | KEY_WOW64_64KEY, nullptr, handle.put(),
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // Windows adds a forgotten terminator to string data when the unit after
  // the given size is zero; a non-zero guard keeps the data exactly as given.
  std::vector<BYTE> guarded = value.data;
  guarded.insert(guarded.end(), {0xFF, 0xFF});
  return RegSetValueExW(handle.get(), name.empty() ? nullptr : name.c_str(), 0, value.type,
                        guarded.data(), static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

inline bool create_key(HKEY root, const std::wstring& key) {
  unique_hkey handle;
  return RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_WRITE | KEY_WOW64_64KEY, nullptr, handle.put(),
                         nullptr) == ERROR_SUCCESS;
}

// A key name no other test run uses: the label, the process id and a count.
inline std::wstring unique_key_name(const std::wstring& label) {
  static unsigned counter = 0;
  return L"VantiroTest_" + label + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(counter++);
}

}  // namespace vantiro::test
