// Renders operating-system errors the way every message of the program
// shows them: the system's own message text followed by " (os error N)".
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace vantiro {

// "{message} (os error {code})" for a Windows error code (errno on POSIX).
std::string os_error_text(std::uint32_t code);

// The same for the calling thread's last error (GetLastError / errno).
// Read it immediately after the failing call.
std::string last_os_error_text();

// The thread's last error code (GetLastError / errno).
std::uint32_t last_os_error();

// For errors that arrive as std::error_code (std::filesystem on POSIX).
std::string error_code_text(const std::error_code& error);

}  // namespace vantiro
