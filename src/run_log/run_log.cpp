#include "run_log/run_log.h"

#include <windows.h>

#include <cstdio>

#include "common/environment.h"
#include "common/os_error.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "elevation/elevation.h"
#include "system/registry/registry.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// A run of this process may start within the same second as its last.
constexpr int MAX_NAME_ATTEMPTS = 100;

std::string two(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

std::string log_file_name(const SYSTEMTIME& now, int attempt) {
  std::string name = "VANTIRO_Setup_" + std::to_string(now.wYear) + two(now.wMonth) +
                     two(now.wDay) + "_" + two(now.wHour) + two(now.wMinute) +
                     two(now.wSecond) + "_" + std::to_string(GetCurrentProcessId());
  if (attempt > 0) name += "_" + std::to_string(attempt + 1);
  return name + ".log";
}

std::string time_stamp() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  return text;
}

unique_hfile open_log(const fs::path& file, DWORD disposition) {
  // Shared for reading: the log can be watched while the run goes on.
  return unique_hfile(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
}

std::string cannot_write(const fs::path& file, const std::string& reason) {
  return "Cannot write the log file " + display(file) + ": " + reason;
}

}  // namespace

Result<std::shared_ptr<RunLog>> RunLog::create_in(const fs::path& folder) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
    fs::path file = join(folder, log_file_name(now, attempt));
    unique_hfile handle = open_log(file, CREATE_NEW);
    if (handle) return std::make_shared<RunLog>(std::move(handle), std::move(file));
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return fail(cannot_write(file, os_error_text(error)));
    }
  }
  return fail(cannot_write(join(folder, log_file_name(now, 0)), os_error_text(ERROR_FILE_EXISTS)));
}

Result<std::shared_ptr<RunLog>> RunLog::create_at(const fs::path& file) {
  unique_hfile handle = open_log(file, OPEN_ALWAYS);
  if (!handle) return fail(cannot_write(file, last_os_error_text()));
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return fail(cannot_write(file, last_os_error_text()));
  }
  if ((info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return fail(cannot_write(file, os_error_text(ERROR_CANT_ACCESS_FILE)));
  }
  if (!SetEndOfFile(handle.get())) return fail(cannot_write(file, last_os_error_text()));
  return std::make_shared<RunLog>(std::move(handle), file);
}

void RunLog::line(std::string_view text) {
  const std::string stamp = time_stamp();
  std::string lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines += stamp + "  " + std::string(piece) + "\r\n";
    start = end + 1;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  DWORD written = 0;
  WriteFile(file_.get(), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

void RunLog::progress(int percent, std::string_view text) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "[%3d%%] ", percent);
  line(prefix + std::string(text));
}

void RunLog::error(std::string_view text) { line("ERROR: " + std::string(text)); }

Result<std::shared_ptr<RunLog>> create_default_run_log() {
  auto folder = user_temp_folder();
  if (!folder) return fail("Cannot find the temporary folder: " + folder.error());
  return RunLog::create_in(*folder);
}

Result<std::shared_ptr<RunLog>> open_run_log(const std::optional<fs::path>& chosen) {
  if (chosen) return RunLog::create_at(*chosen);
  auto log = create_default_run_log();
  if (!log) return std::shared_ptr<RunLog>();
  return log;
}

void write_log_header(RunLog& log, std::string_view mode, const std::vector<std::string>& settings) {
  log.line("VANTIRO Setup " + std::string(APPLICATION_VERSION) + ", " + std::string(mode));
  const std::optional<fs::path> program = current_exe_path();
  log.line("Program: " + (program ? display(*program) : std::string("(unknown)")));
  log.line("Command line: " + narrow(GetCommandLineW()));
  log.line("Process: " + std::to_string(GetCurrentProcessId()) +
           ", elevated: " + (is_elevated() ? "yes" : "no"));
  for (const std::string& setting : settings) log.line(setting);
}

namespace {

std::string yes_no(bool value) { return value ? "yes" : "no"; }

}  // namespace

std::vector<std::string> install_settings(const InstallOptions& options) {
  std::string years;
  for (const std::uint32_t year : options.sketchup_versions) {
    years += (years.empty() ? "" : ", ") + std::to_string(year);
  }
  return {
      "Installation folder: " + display(options.install_dir),
      "Export folder: " + display(options.export_dir),
      "SketchUp releases: " + (years.empty() ? std::string("none") : years),
      "SketchUp plugins root: " +
          (options.sketchup_root ? display(*options.sketchup_root) : std::string("per-user folders")),
      "Install runtimes: " + yes_no(options.install_prerequisites) +
          ", force Vulkan reinstall: " + yes_no(options.force_vulkan_reinstall),
      "Shortcuts: " + yes_no(options.add_shortcuts) +
          ", registration: " + yes_no(options.register_system),
  };
}

std::vector<std::string> uninstall_settings(const UninstallOptions& options) {
  return {
      "Installation folder: " + display(options.install_dir),
      "Remove SketchUp plugins: " + yes_no(options.remove_sketchup_plugins),
  };
}

void LoggingProgressSink::report(int percent, std::string_view line) {
  if (log_) log_->progress(percent, line);
  sink_.report(percent, line);
}

}  // namespace vantiro
