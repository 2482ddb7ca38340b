/*
 * Implements the error texts with strerror's message for a code and errno as the thread's last
 * error.
 */
#include <cerrno>
#include <cstring>

#include "common/os_error.h"

namespace vantiro {

std::string os_error_text(std::uint32_t code) {
  return std::string(std::strerror(static_cast<int>(code))) + " (os error " +
         std::to_string(code) + ")";
}

std::uint32_t last_os_error() { return static_cast<std::uint32_t>(errno); }

std::string last_os_error_text() { return os_error_text(last_os_error()); }

std::string error_code_text(const std::error_code& error) {
  // The number shown is error.value() whatever its category.
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace vantiro
