// SketchUp discovery: the supported releases, the per-user plugin folder of
// each, which releases are installed on the machine, and the two names the
// unpacked plugin occupies. Reads only; nothing here writes or fails.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantiro {

// The supported SketchUp releases. Every loop over releases walks them in
// this order.
inline constexpr std::array<std::uint32_t, 6> SKETCHUP_YEARS = {2021, 2022, 2023,
                                                                2024, 2025, 2026};

// One flag per entry of SKETCHUP_YEARS, in the same order.
using SketchupDetection = std::array<bool, SKETCHUP_YEARS.size()>;

// The top-level names the plugin archive puts into a plugin folder.
inline constexpr std::string_view PLUGIN_LOADER_FILE = "vantiro_live.rb";
inline constexpr std::string_view PLUGIN_FOLDER = "vantiro_live";

// "SketchUp {year}": folder name, registry key name, display-name pattern
// and check-box label.
std::string release_name(std::uint32_t year);

// The plugin folder of a release, neither checked nor created.
//   with a root:    {root}\SketchUp {year}\SketchUp\Plugins
//   without a root: {APPDATA}\SketchUp\SketchUp {year}\SketchUp\Plugins
// The root takes the place of %APPDATA%\SketchUp; an unset APPDATA reads as
// C:\Users\Public\AppData\Roaming.
std::filesystem::path sketchup_plugin_folder(
    std::uint32_t year, const std::optional<std::filesystem::path>& root = std::nullopt);

// Which supported releases are installed: listed among the machine's
// installed programs (64- and 32-bit lists), present as SketchUp.exe under
// ProgramFiles / ProgramFiles(x86), or known by the machine key
// SOFTWARE\SketchUp\SketchUp {year}. Every error counts as a miss.
SketchupDetection detect_sketchup_versions();

}  // namespace vantiro
