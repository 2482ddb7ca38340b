#include "main/silent_install.h"

#include <windows.h>

#include <filesystem>
#include <limits>
#include <string>

#include "common/console.h"
#include "common/text.h"
#include "install/folders.h"
#include "main/silent_options.h"

namespace vantiro {
namespace {

std::optional<std::uint32_t> parse_u32(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A folder given on the command line, made absolute against the current
// folder: it is written into the registry, the shortcuts and the data
// files, whose readers have a current folder of their own.
std::filesystem::path absolute_folder(std::string_view value) {
  const std::filesystem::path path = path_from_utf8(value);
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return path;
  full.resize(got);
  return std::filesystem::path(std::move(full));
}

}  // namespace

std::vector<std::uint32_t> parse_sketchup_years(std::string_view value) {
  std::vector<std::uint32_t> years;
  for (std::size_t start = 0;;) {
    const std::size_t comma = value.find(',', start);
    const std::string_view piece =
        trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (auto year = parse_u32(piece); year && *year >= 2021 && *year <= 2026) years.push_back(*year);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return years;
}

InstallOptions silent_install_options(const std::vector<std::string>& arguments) {
  using Options = InstallOptions;
  Options options;
  options.install_dir = default_install_dir();
  options.export_dir = default_export_dir();
  read_silent_options<Options>(
      arguments,
      {{.spelling = "--install-dir",
        .on_value = [](Options& o, const std::string& v) { o.install_dir = absolute_folder(v); }},
       {.spelling = "--export-dir",
        .on_value = [](Options& o, const std::string& v) { o.export_dir = absolute_folder(v); }},
       {.spelling = "--sketchup",
        .on_value = [](Options& o, const std::string& v) { o.sketchup_versions = parse_sketchup_years(v); }},
       {.spelling = "--sketchup-root",
        .on_value = [](Options& o, const std::string& v) { o.sketchup_root = path_from_utf8(v); }},
       {.spelling = "--skip-redist", .on_switch = [](Options& o) { o.install_prerequisites = false; }},
       {.spelling = "--no-shortcuts", .on_switch = [](Options& o) { o.add_shortcuts = false; }},
       {.spelling = "--no-registry", .on_switch = [](Options& o) { o.register_system = false; }}},
      options);
  return options;
}

std::string bracketed_years(const std::vector<std::uint32_t>& years) {
  std::string text = "[";
  for (std::size_t i = 0; i < years.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(years[i]);
  }
  return text + "]";
}

int run_silent_install(const std::vector<std::string>& arguments) {
  const InstallOptions options = silent_install_options(arguments);
  ConsoleProgressSink sink;
  auto result = run_install(options, sink);
  if (!result) {
    write_stderr("SILENT INSTALL FAILED: " + result.error() + "\n");
    return 1;
  }
  write_stdout("SILENT INSTALL OK: exe=" + display(result->exe_path) + ", export=" +
               display(result->export_dir) + ", sketchup=" + bracketed_years(result->sketchup_installed) +
               "\n");
  return 0;
}

}  // namespace vantiro
