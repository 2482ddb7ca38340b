// The log of a run: every install and uninstall, window or silent, writes
// a UTF-8 text file with what it was asked to do, each progress line with
// its percentage and a time stamp, every error in full and how it ended,
// so that an administrator can read afterwards what happened. By default
// it is a new file in a temporary folder of the account that runs the
// program (default_log_folder); the silent modes take another file with
// "--log FILE". The program may run elevated while the user it runs for
// can put links anywhere in that user's own folders: a log is only ever
// created through the handle of a folder held and proven to be at its
// place, never through a path.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/handle.h"
#include "common/proven_folder.h"
#include "common/result.h"
#include "elevation/elevation.h"
#include "install/install.h"
#include "install/progress.h"
#include "uninstall/uninstall.h"

namespace vantiro {

class RunLog {
 public:
  // A new file VANTIRO_Setup_<yyyyMMdd_HHmmss>_<pid>.log in the held
  // `folder` (a number is added when a run of this process already took
  // that name), created through the folder's handle as a new file only:
  // an existing name, a link included, is never opened.
  static Result<std::shared_ptr<RunLog>> create_in(const ProvenFolder& folder);

  // The file an administrator named. Its folder is held and, under
  // LinkRule::refuse, proven to be where its path says (no link on the
  // way); the log is written as a new file in it and moved over the name
  // at once, replacing a regular file there. A folder or a link at the
  // name, or a folder that cannot be proven, is refused with the reason
  // and nothing is changed.
  static Result<std::shared_ptr<RunLog>> create_at(const std::filesystem::path& file,
                                                   LinkRule rule);

  const std::filesystem::path& path() const { return path_; }

  // One line, time-stamped: "2026-12-13 23:40:01.123  {text}". A text
  // with line breaks is written as several lines. Write failures are
  // ignored (the run goes on without its log).
  void line(std::string_view text);
  void progress(int percent, std::string_view line);
  void error(std::string_view text);

  RunLog(unique_hfile file, std::filesystem::path path)
      : file_(std::move(file)), path_(std::move(path)) {}

 private:
  std::mutex mutex_;  // the window thread and the worker both write
  unique_hfile file_;
  std::filesystem::path path_;
};

// The folder the default log goes to. Run as the user: the user's
// temporary folder (TMP, TEMP), the user's own links followed. Elevated:
// AppData\Local\Temp of the profile folder the system names for the
// account (`places.folders.profile`), reached from it one name at a time with no
// link on the way (missing folders made on the way), whatever TMP and
// TEMP say (an elevated process takes them from the user's
// HKCU\Environment). The error is the whole text.
Result<ProvenFolder> default_log_folder(const UserPlaces& places);

// The default log of a run: a new file in default_log_folder.
Result<std::shared_ptr<RunLog>> create_default_run_log(const UserPlaces& places = current_user_places());

// The log of a silent run: the file chosen with "--log" (its failure is
// the run's), else the default one, or none when that cannot be made (a
// run is not stopped for want of a default log).
Result<std::shared_ptr<RunLog>> open_run_log(const std::optional<std::filesystem::path>& chosen,
                                             const UserPlaces& places = current_user_places());

// The first lines of every log: the program and its version, the run's
// mode, the process, whether it runs elevated, the command line and the
// settings chosen (one "name: value" text each).
void write_log_header(RunLog& log, std::string_view mode, const std::vector<std::string>& settings);

// The settings of a run as header lines ("Installation folder: ...").
std::vector<std::string> install_settings(const InstallOptions& options);
std::vector<std::string> uninstall_settings(const UninstallOptions& options);

// Passes each line to `sink` and writes it into the log.
class LoggingProgressSink final : public ProgressSink {
 public:
  LoggingProgressSink(ProgressSink& sink, std::shared_ptr<RunLog> log)
      : sink_(sink), log_(std::move(log)) {}
  void report(int percent, std::string_view line) override;

 private:
  ProgressSink& sink_;
  std::shared_ptr<RunLog> log_;
};

}  // namespace vantiro
