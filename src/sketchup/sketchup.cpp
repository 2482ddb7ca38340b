#include "sketchup/sketchup.h"

#include <windows.h>

#include "common/environment.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/proven_folder.h"
#include "common/text.h"
#include "system/registry/registry.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view PUBLIC_ROAMING_FOLDER = "C:\\Users\\Public\\AppData\\Roaming";

// The machine's lists of installed programs: native first, then the 32-bit one.
constexpr std::string_view UNINSTALL_ROOTS[] = {
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

constexpr std::string_view PROGRAM_FILES_VARIABLES[] = {"ProgramFiles", "ProgramFiles(x86)"};

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "sketchup 2024" and "SketchUp 2024 (64-bit)" name 2024; "SketchUp 2024-Pro"
// and "SKETCHUP 2024 Pro" do not: only the bare name ignores letter case.
bool display_name_matches(std::string_view display_name, std::string_view release) {
  if (equals_ascii_case_insensitive(display_name, release)) return true;
  return display_name.size() > release.size() && display_name.starts_with(release) &&
         display_name[release.size()] == ' ';
}

// An entry without a usable install location is believed; one that names
// a place counts only while that place exists.
bool install_location_confirms(const std::string& key) {
  const auto location = read_machine_string(key, "InstallLocation");
  if (!location) return true;
  const std::string_view trimmed = trim(*location);
  return trimmed.empty() || path_exists(path_from_utf8(trimmed));
}

void mark_listed_years(SketchupDetection& listed) {
  for (std::string_view root : UNINSTALL_ROOTS) {
    for (const std::string& subkey : enum_machine_subkeys(root)) {
      const std::string key = std::string(root) + "\\" + subkey;
      const auto display_name = read_machine_string(key, "DisplayName");
      if (!display_name) continue;
      const std::string_view name = trim(*display_name);
      for (std::size_t i = 0; i < SKETCHUP_YEARS.size(); ++i) {
        if (!display_name_matches(name, release_name(SKETCHUP_YEARS[i]))) continue;
        if (install_location_confirms(key)) listed[i] = true;
      }
    }
  }
}

bool on_disk(std::uint32_t year) {
  for (std::string_view variable : PROGRAM_FILES_VARIABLES) {
    const auto program_files = env_var(variable);
    if (!program_files) continue;
    const fs::path base = join_all(path_from_utf8(*program_files), {"SketchUp", release_name(year)});
    if (is_file(join(base, "SketchUp.exe")) || is_file(join_all(base, {"SketchUp", "SketchUp.exe"}))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string release_name(std::uint32_t year) { return "SketchUp " + std::to_string(year); }

fs::path sketchup_plugin_folder(std::uint32_t year, const std::optional<fs::path>& root) {
  return sketchup_plugin_folder(year, root, UserPlaces{LinkRule::follow, {}});
}

fs::path sketchup_plugin_folder(std::uint32_t year, const std::optional<fs::path>& root,
                                const UserPlaces& places) {
  const std::string release = release_name(year);
  if (root) return join_all(*root, {release, "SketchUp", "Plugins"});
  const fs::path roaming =
      roaming_app_data_of(places).value_or(path_from_utf8(PUBLIC_ROAMING_FOLDER));
  return join_all(roaming, {"SketchUp", release, "SketchUp", "Plugins"});
}

bool remove_plugin_folder(const fs::path& plugins_folder) {
  return static_cast<bool>(remove_tree(join(plugins_folder, PLUGIN_FOLDER)));
}

RemovalTally remove_plugin(const fs::path& plugins_folder, const UserPlaces& places) {
  RemovalTally result;
  auto folder = ProvenFolder::open_place(places, plugins_folder);
  if (!folder) {
    // No folder is the usual case; one that is there but cannot be proven
    // is left alone, and said so.
    if (entry_exists(plugins_folder)) result.refused.push_back(plugins_folder);
    return result;
  }
  const std::pair<std::string_view, EntryShape> names[] = {
      {PLUGIN_LOADER_FILE, EntryShape::file}, {PLUGIN_FOLDER, EntryShape::tree}};
  for (const auto& [name, shape] : names) {
    Removal removal = folder->remove(widen(name), shape);
    // The folder's name is the product's whatever is there: a file in its
    // place goes too (a tree removal refuses a file).
    if (removal == Removal::failed && shape == EntryShape::tree) {
      removal = folder->remove(widen(name), EntryShape::file);
    }
    (void)result.count(removal, join(plugins_folder, name));
  }
  return result;
}

SketchupDetection detect_sketchup_versions() {
  SketchupDetection listed{};
  mark_listed_years(listed);

  SketchupDetection detected{};
  for (std::size_t i = 0; i < SKETCHUP_YEARS.size(); ++i) {
    const std::uint32_t year = SKETCHUP_YEARS[i];
    detected[i] = on_disk(year) ||
                  machine_key_exists("SOFTWARE\\SketchUp\\" + release_name(year)) || listed[i];
  }
  return detected;
}

}  // namespace vantiro
