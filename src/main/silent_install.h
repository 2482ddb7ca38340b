// "--silent": an install without any window, for scripts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/install.h"
#include "main/silent_options.h"

namespace vantiro {

// The years of a "--sketchup" value: comma-separated pieces, each trimmed
// and read as an unsigned 32-bit decimal with an optional "+"; pieces that
// are not such numbers or lie outside 2021..2026 are skipped silently.
// Order and duplicates are kept.
std::vector<std::uint32_t> parse_sketchup_years(std::string_view value);

// What a silent install is asked: its options, and the log file chosen
// with "--log FILE" (made absolute as it is read).
struct SilentInstallRequest {
  InstallOptions options;
  std::optional<std::filesystem::path> log_file;
};

// The request of a silent install: defaults first, then the arguments as
// read_silent_options reads them. The installation and export folders are
// made absolute against the current folder as they are read.
SilentInstallRequest silent_install_request(const std::vector<std::string>& arguments);

// Its options alone.
InstallOptions silent_install_options(const std::vector<std::string>& arguments);

// `arguments` are those after "--silent". Prints progress and the summary
// line and writes the run's log; returns 0 on success, 1 on failure (and
// when another setup runs, changing nothing).
int run_silent_install(const std::vector<std::string>& arguments);

}  // namespace vantiro
