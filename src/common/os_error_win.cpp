/*
 * Implements the error texts with FormatMessageW supplying the system's message, trimmed and
 * narrowed to the program's text. An error_code outside the system category keeps its own message
 * and number.
 */
#include <windows.h>

#include "common/os_error.h"
#include "common/text.h"

namespace vantiro {

std::string os_error_text(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length != 0 && buffer != nullptr) {
    // trim drops surrounding whitespace, such as the line break that system messages end with.
    message = std::string(trim(narrow(std::wstring_view(buffer, length))));
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the buffer, so LocalFree releases it.
  if (buffer != nullptr) LocalFree(buffer);
  // A code the system has no text for still gives a message, e.g. "Unknown error (os error 1234)".
  if (message.empty()) message = "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

std::uint32_t last_os_error() { return GetLastError(); }

std::string last_os_error_text() { return os_error_text(GetLastError()); }

std::string error_code_text(const std::error_code& error) {
  // libstdc++ on Windows reports file-system failures in the generic
  // (errno) category; only system-category codes are Windows codes.
  if (error.category() == std::system_category()) {
    return os_error_text(static_cast<std::uint32_t>(error.value()));
  }
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace vantiro
