// SketchUp discovery: the supported releases, the per-user plugin folder of
// each, which releases are installed on the machine, and the two names the
// unpacked plugin occupies, with their removal. Nothing here fails: a
// removal that does not happen is only a false answer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/proven_folder.h"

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

// The same for a run that reaches the per-user places as `places` says:
// without a root, the roaming application data folder of
// roaming_app_data_of (the system's when elevated).
std::filesystem::path sketchup_plugin_folder(std::uint32_t year,
                                             const std::optional<std::filesystem::path>& root,
                                             const UserPlaces& places);

// Removes the unpacked plugin folder "vantiro_live" of a plugin folder with
// everything inside (a link in its place, or below it, is removed as a
// link). True when it went; false when it was missing, a file, or could not
// be removed completely.
bool remove_plugin_folder(const std::filesystem::path& plugins_folder);

// Removes both names the plugin occupies in a plugin folder, each only when
// it is there: the loader file "vantiro_live.rb" (a file or a link) and the
// folder "vantiro_live" with everything inside (or a file or a link in its
// place).
// The plugin folder is reached as `places` says (ProvenFolder) and each
// name is removed through it (remove_entry_in). Nothing else in the folder
// is touched. A name, or the plugin folder itself, that is there but cannot
// be proven to be the plugin's own at its place is left and listed.
RemovalTally remove_plugin(const std::filesystem::path& plugins_folder, const UserPlaces& places);

// Which supported releases are installed: listed among the machine's
// installed programs (64- and 32-bit lists), present as SketchUp.exe under
// ProgramFiles / ProgramFiles(x86), or known by the machine key
// SOFTWARE\SketchUp\SketchUp {year}. Every error counts as a miss.
SketchupDetection detect_sketchup_versions();

}  // namespace vantiro
