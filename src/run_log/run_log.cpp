/*
 * Creates and writes the run's log file and puts together its header. create_in picks a new name
 * in a held folder and tries numbered variants until FILE_CREATE succeeds. create_at proves the
 * named file's folder, refuses a folder or link at the name, and writes a staged file that it
 * renames over the name. Both reach the file through a folder handle and open_relative, never a
 * path. Each RunLog then writes whole time-stamped lines under its mutex, while open_run_log,
 * write_log_header and LoggingProgressSink choose the log, write its first lines and copy every
 * progress report into it.
 */
#include "run_log/run_log.h"

#include <windows.h>

#include <cstdio>

#include "common/environment.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/relative_open.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "elevation/elevation.h"
#include "system/registry/registry.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// A run of this process may start within the same second as its last.
constexpr int MAX_NAME_ATTEMPTS = 100;

// Pads to two digits for the file name: 7 gives "07" and 12 gives "12". A value of 100 or more is
// printed in full and still fits the buffer.
std::string two(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

// Builds the name from one captured time and the process id. Attempt 0 has no suffix, attempt 1
// appends "_2" and attempt 99 appends "_100", so numbering starts at 2.
std::string log_file_name(const SYSTEMTIME& now, int attempt) {
  std::string name = "VANTIRO_Setup_" + std::to_string(now.wYear) + two(now.wMonth) +
                     two(now.wDay) + "_" + two(now.wHour) + two(now.wMinute) +
                     two(now.wSecond) + "_" + std::to_string(GetCurrentProcessId());
  if (attempt > 0) name += "_" + std::to_string(attempt + 1);
  return name + ".log";
}

// Read anew for each line, so the stamp carries milliseconds. The formatted text is 23 characters
// and fits the 32-byte buffer.
std::string time_stamp() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  return text;
}

std::string cannot_write(const fs::path& file, const std::string& reason) {
  return "Cannot write the log file " + display(file) + ": " + reason;
}

// Shared for reading: the log can be watched while the run goes on.
constexpr DWORD LOG_SHARE = FILE_SHARE_READ;

// What is at `name` in the held folder, opened as itself.
enum class AtName { nothing, file, folder, link };

// Opens the entry itself with attribute access only and full sharing, so looking at it neither
// blocks nor is blocked by other users of the file. A name that does not exist is the one failure
// that is not an error.
Result<AtName> what_is_at(const ProvenFolder& folder, std::wstring_view name) {
  std::uint32_t error = 0;
  const unique_hfile entry = open_relative(
      folder.handle(), name,
      {FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0},
      error);
  if (!entry) {
    if (error == ERROR_FILE_NOT_FOUND) return AtName::nothing;
    return fail(os_error_text(error));
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return fail(last_os_error_text());
  }
  // The reparse tag means something only when the reparse attribute is set. Otherwise 0 is passed,
  // so classify_entry sees a plain entry.
  const DWORD tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0;
  const EntryKind kind = classify_entry(info.FileAttributes, tag);
  if (kind == EntryKind::link) return AtName::link;
  // Where a link cannot be opened as itself (Wine opens a host link as its
  // target), the entry's final path tells that it lives elsewhere.
  if (!is_at_path(entry.get(), folder.path() / std::wstring(name))) return AtName::link;
  return kind == EntryKind::folder ? AtName::folder : AtName::file;
}

// Holds the folder with itself as the root of the walk, so only the final check below decides
// whether links on the way are accepted.
Result<ProvenFolder> folder_of_chosen_log(const fs::path& folder, LinkRule rule) {
  const std::string through_link =
      "the folder " + display(folder) + " is reached through a link. Name a file in a folder reached without links.";
  auto held = ProvenFolder::open(folder, folder, rule);
  if (!held) {
    // This error text from the walk is reported as the link message, so the caller sees why the
    // folder was refused.
    if (held.error() == os_error_text(ERROR_CANT_ACCESS_FILE)) return fail(through_link);
    return fail(held.error());
  }
  // A walk takes its root wherever it leads; here the folder is the root,
  // so under LinkRule::refuse it must be where its path says itself: no
  // name on the way is a link.
  if (rule == LinkRule::refuse && !is_at_path(held->handle(), folder)) return fail(through_link);
  return held;
}

}  // namespace

Result<std::shared_ptr<RunLog>> RunLog::create_in(const ProvenFolder& folder) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // The time is read once before the loop, so the attempts differ only by their number suffix. A
  // name taken by an earlier run of this process in the same second moves on to the next number.
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
    const std::string name = log_file_name(now, attempt);
    fs::path file = join(folder.path(), name);
    std::uint32_t error = 0;
    unique_hfile handle = open_relative(
        folder.handle(), widen(name),
        {GENERIC_WRITE, LOG_SHARE, FILE_CREATE, FILE_NON_DIRECTORY_FILE}, error);
    if (handle) return std::make_shared<RunLog>(std::move(handle), std::move(file));
    // Any other failure, such as denied access, would repeat for every name, so it ends the search
    // at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return fail(cannot_write(file, os_error_text(error)));
    }
  }
  // When all 100 names are taken, the report names the first of them, the one without a suffix.
  return fail(cannot_write(join(folder.path(), log_file_name(now, 0)),
                           os_error_text(ERROR_FILE_EXISTS)));
}

Result<std::shared_ptr<RunLog>> RunLog::create_at(const fs::path& file, LinkRule rule) {
  const std::wstring name = file.filename().native();
  // A path ending in a separator has an empty file name, and "." or ".." name a folder. These are
  // refused before anything is opened.
  if (name.empty() || name == L"." || name == L"..") {
    return fail(cannot_write(file, "it is a folder."));
  }
  auto folder = folder_of_chosen_log(file.parent_path(), rule);
  if (!folder) return fail(cannot_write(file, folder.error()));
  const Result<AtName> at = what_is_at(*folder, name);
  if (!at) return fail(cannot_write(file, at.error()));
  // What is at the name is checked before the staged file is made, so a refused name leaves no
  // staged file behind.
  if (*at == AtName::folder) return fail(cannot_write(file, "it is a folder."));
  if (*at == AtName::link) {
    return fail(cannot_write(file, "it is a link. Name a file that is not a link."));
  }
  Result<unique_hfile> staged = folder->create_staged(name);
  if (!staged) return fail(cannot_write(file, staged.error()));
  // Moved into place before the first line, so that the log can be read
  // there while the run goes on. A link put at the name meanwhile is
  // replaced as the link, never written through.
  if (const std::uint32_t error = rename_relative(staged->get(), folder->handle(), name, true)) {
    // Marks the staged file for deletion. It goes when the handle closes as this function returns,
    // which leaves the folder as it was.
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(staged->get(), FileDispositionInfo, &disposition, sizeof disposition);
    return fail(cannot_write(file, os_error_text(error)));
  }
  return std::make_shared<RunLog>(std::move(*staged), file);
}

void RunLog::line(std::string_view text) {
  const std::string stamp = time_stamp();
  std::string lines;
  // Splits at each \n, and the loop runs once past the last break. So "a\nb" gives two lines,
  // "a\n" gives "a" and an empty line, and an empty text still gives one stamped empty line.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    // A \r before the break is dropped, so text with \r\n endings is not written with a doubled
    // \r.
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines += stamp + "  " + std::string(piece) + "\r\n";
    start = end + 1;
  }
  // The lines are built outside the lock and written by one WriteFile under it, so lines from the
  // window thread and the worker never interleave.
  const std::lock_guard<std::mutex> lock(mutex_);
  DWORD written = 0;
  WriteFile(file_.get(), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

void RunLog::progress(int percent, std::string_view text) {
  char prefix[16];
  // Right-aligns the percentage in three places: 5 gives "[  5%] " and 100 gives "[100%] ".
  std::snprintf(prefix, sizeof prefix, "[%3d%%] ", percent);
  line(prefix + std::string(text));
}

void RunLog::error(std::string_view text) { line("ERROR: " + std::string(text)); }

Result<ProvenFolder> default_log_folder(const UserPlaces& places) {
  // Only a run that follows links takes the user's temporary folder, which is then held with
  // itself as root.
  if (places.rule == LinkRule::follow) {
    auto temp = user_temp_folder();
    if (!temp) return fail("Cannot find the temporary folder: " + temp.error());
    auto folder = ProvenFolder::open(*temp, *temp, places.rule);
    if (!folder) return fail("Cannot open the temporary folder " + display(*temp) + ": " + folder.error());
    return folder;
  }
  if (!places.folders.profile) return fail(std::string("Cannot find the profile folder."));
  const fs::path& profile = *places.folders.profile;
  // Windows gives every profile this folder; a prefix of Wine's lacks it.
  const fs::path temp = join(join(join(profile, "AppData"), "Local"), "Temp");
  // Walked from the profile folder as root down the three names below it, so the temporary folder
  // is reached only through that folder.
  auto folder = ProvenFolder::open(profile, temp, places.rule, true);
  if (!folder) {
    return fail("Cannot open the temporary folder " + display(temp) +
                " without a link on the way: " + folder.error());
  }
  return folder;
}

Result<std::shared_ptr<RunLog>> create_default_run_log(const UserPlaces& places) {
  auto folder = default_log_folder(places);
  if (!folder) return fail(folder.error());
  return RunLog::create_in(*folder);
}

Result<std::shared_ptr<RunLog>> open_run_log(const std::optional<fs::path>& chosen,
                                             const UserPlaces& places) {
  if (chosen) return RunLog::create_at(*chosen, places.rule);
  auto log = create_default_run_log(places);
  // A default log that fails becomes success with an empty pointer. LoggingProgressSink checks for
  // this and skips the log.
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
    // Joins the releases in their given order: {2023, 2024} gives "2023, 2024", and an empty list
    // gives "none" below.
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
  // The log is written before the sink sees the line. A run without a log only reports to the
  // sink.
  if (log_) log_->progress(percent, line);
  sink_.report(percent, line);
}

}  // namespace vantiro
