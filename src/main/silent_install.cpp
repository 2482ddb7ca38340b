/*
 * Runs a windowless install from command-line arguments. silent_install_request sets the defaults,
 * then lets read_silent_options apply each option through its callback. run_silent_install takes
 * the setup lock and opens the log through begin_silent_run before installing. It reports progress
 * to the console and the log, and prints either a failure line or a one-line summary.
 */
#include "main/silent_install.h"

#include <windows.h>

#include <filesystem>
#include <limits>
#include <string>

#include "common/console.h"
#include "common/guarded.h"
#include "common/setup_lock.h"
#include "common/text.h"
#include "install/folders.h"
#include "main/silent_options.h"
#include "run_log/run_log.h"

namespace vantiro {
namespace {

// Accepts one optional leading '+' and then only digits. The value is checked after every digit,
// so "4294967296" is refused at its last digit and the 64-bit total never overflows.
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

}  // namespace

std::vector<std::uint32_t> parse_sketchup_years(std::string_view value) {
  std::vector<std::uint32_t> years;
  for (std::size_t start = 0;;) {
    // " 2024, 2019,abc,2026" gives [2024, 2026]. An empty value or a trailing comma produces an
    // empty piece, which is skipped.
    const std::size_t comma = value.find(',', start);
    const std::string_view piece =
        trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (auto year = parse_u32(piece); year && *year >= 2021 && *year <= 2026) years.push_back(*year);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return years;
}

SilentInstallRequest silent_install_request(const std::vector<std::string>& arguments) {
  using Request = SilentInstallRequest;
  Request request;
  // The defaults are set before the arguments are read, so any option given overrides them. The
  // install folder's default follows the current elevation state.
  request.options.install_dir = default_install_dir();
  request.options.export_dir = default_export_dir();
  read_silent_options<Request>(
      arguments,
      {{.spelling = "--install-dir",
        .on_value = [](Request& r, const std::string& v) { r.options.install_dir = absolute_path(v); }},
       {.spelling = "--export-dir",
        .on_value = [](Request& r, const std::string& v) { r.options.export_dir = absolute_path(v); }},
       {.spelling = "--sketchup",
        .on_value = [](Request& r, const std::string& v) { r.options.sketchup_versions = parse_sketchup_years(v); }},
       {.spelling = "--sketchup-root",
        .on_value = [](Request& r, const std::string& v) { r.options.sketchup_root = path_from_utf8(v); }},
       {.spelling = "--skip-redist", .on_switch = [](Request& r) { r.options.install_prerequisites = false; }},
       {.spelling = "--no-shortcuts", .on_switch = [](Request& r) { r.options.add_shortcuts = false; }},
       {.spelling = "--no-registry", .on_switch = [](Request& r) { r.options.register_system = false; }},
       {.spelling = "--log", .on_value = [](Request& r, const std::string& v) { r.log_file = absolute_path(v); }}},
      request);
  return request;
}

InstallOptions silent_install_options(const std::vector<std::string>& arguments) {
  return silent_install_request(arguments).options;
}

Result<SilentRun> begin_silent_run(const std::optional<std::filesystem::path>& log_file,
                                   std::string_view failed_prefix) {
  // The lock is taken before the log is opened, so a run refused by the lock writes nothing to the
  // log file. Its error is returned without the prefix.
  auto lock = SetupRunLock::take();
  if (!lock) return fail(lock.error());
  auto log = open_run_log(log_file);
  if (!log) return fail(std::string(failed_prefix) + log.error());
  return SilentRun{std::move(*lock), std::move(*log)};
}

// No years give "[]"; two years are joined by ", ".
std::string bracketed_years(const std::vector<std::uint32_t>& years) {
  std::string text = "[";
  for (std::size_t i = 0; i < years.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(years[i]);
  }
  return text + "]";
}

int run_silent_install(const std::vector<std::string>& arguments) {
  const SilentInstallRequest request = silent_install_request(arguments);
  const InstallOptions& options = request.options;
  auto run = begin_silent_run(request.log_file, "SILENT INSTALL FAILED: ");
  if (!run) {
    write_stderr(run.error() + "\n");
    return 1;
  }
  const std::shared_ptr<RunLog>& log = run->log;
  // The log may be empty and is checked before each use. The header records the settings before
  // any install step runs.
  if (log) write_log_header(*log, "silent install", install_settings(options));
  ConsoleProgressSink console;
  LoggingProgressSink sink(console, log);
  // A failed install goes to both the log and stderr with the same prefixed line, and the exit
  // code is 1.
  auto result = guarded([&] { return run_install(options, sink); });
  if (!result) {
    const std::string failed = "SILENT INSTALL FAILED: " + result.error();
    if (log) log->error(failed);
    write_stderr(failed + "\n");
    return 1;
  }
  // With exe and export paths and years 2021 and 2024, this ends in ", sketchup=[2021, 2024]".
  const std::string summary = "SILENT INSTALL OK: exe=" + display(result->exe_path) + ", export=" +
                              display(result->export_dir) +
                              ", sketchup=" + bracketed_years(result->sketchup_installed);
  if (log) log->line(summary);
  write_stdout(summary + "\n");
  return 0;
}

}  // namespace vantiro
