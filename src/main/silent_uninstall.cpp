/*
 * Turns the arguments after "--silent-uninstall" into a request, then runs it. It takes the setup
 * lock and the log through begin_silent_run, writes a log header, runs the uninstall with a
 * progress sink built from the console and the possibly null log, and prints one OK line or one
 * failure line. The lock and log are taken before run_uninstall, so another running setup or an
 * unwritable log file ends the run before anything is removed. Self-removal is scheduled last,
 * after the OK line.
 */
#include "main/silent_uninstall.h"

#include "common/console.h"
#include "common/text.h"
#include "install/folders.h"
#include "main/silent_options.h"
#include "run_log/run_log.h"
#include "uninstall/self_removal.h"

namespace vantiro {

SilentUninstallRequest silent_uninstall_request(const std::vector<std::string>& arguments) {
  using Request = SilentUninstallRequest;
  Request request;
  // The defaults are set before the walk so that any option given overrides them. With no
  // arguments, the request is the found folder with plugins removed, no log file and no
  // self-removal.
  request.options.install_dir = find_uninstall_dir();
  request.options.remove_sketchup_plugins = true;
  // The lambdas capture nothing, so they convert to the plain function pointers that SilentOption
  // holds.
  read_silent_options<Request>(
      arguments,
      {{.spelling = "--install-dir",
        .on_value = [](Request& r, const std::string& v) { r.options.install_dir = absolute_path(v); }},
       {.spelling = "--keep-sketchup", .on_switch = [](Request& r) { r.options.remove_sketchup_plugins = false; }},
       {.spelling = "--log", .on_value = [](Request& r, const std::string& v) { r.log_file = absolute_path(v); }},
       {.spelling = "--remove-self", .on_switch = [](Request& r) { r.remove_self = true; }}},
      request);
  return request;
}

UninstallOptions silent_uninstall_options(const std::vector<std::string>& arguments) {
  return silent_uninstall_request(arguments).options;
}

int run_silent_uninstall(const std::vector<std::string>& arguments) {
  const SilentUninstallRequest request = silent_uninstall_request(arguments);
  auto run = begin_silent_run(request.log_file, "SILENT UNINSTALL FAILED: ");
  if (!run) {
    write_stderr(run.error() + "\n");
    return 1;
  }
  // The log is null when the default log could not be made, so every later use checks it.
  const std::shared_ptr<RunLog>& log = run->log;
  if (log) {
    std::vector<std::string> settings = uninstall_settings(request.options);
    settings.push_back(std::string("Remove the uninstaller afterwards: ") +
                       (request.remove_self ? "yes" : "no"));
    write_log_header(*log, "silent uninstall", settings);
  }
  ConsoleProgressSink console;
  LoggingProgressSink sink(console, log);
  const UninstallReport report = run_uninstall(request.options, sink);
  // A failed uninstall returns 1 before the summary, so self-removal is never scheduled after it.
  if (!report.complete()) {
    const std::string failed = "SILENT UNINSTALL FAILED: " + incomplete_uninstall_text(report);
    if (log) log->error(failed);
    write_stderr(failed + "\n");
    return 1;
  }
  // For example: "SILENT UNINSTALL OK: dir=C:\X, desktop_links_removed=2, su_removed=[2024,
  // 2021]".
  const std::string summary = "SILENT UNINSTALL OK: dir=" + display(report.install_dir) +
                              ", desktop_links_removed=" +
                              std::to_string(report.desktop_links_removed) +
                              ", su_removed=" + bracketed_years(report.su_removed);
  if (log) log->line(summary);
  write_stdout(summary + "\n");
  // Both conditions are needed: "--remove-self" alone does nothing when the report says the folder
  // did not hold the installation.
  if (request.remove_self && report.held_installation) {
    if (log) log->line("The uninstaller and its emptied folder are removed once this process has ended.");
    schedule_self_removal(report.install_dir);
  }
  return 0;
}

}  // namespace vantiro
