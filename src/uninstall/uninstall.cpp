#include "uninstall/uninstall.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/file_system.h"
#include "common/text.h"
#include "install/app_files.h"
#include "install/cleanup.h"
#include "install/folders.h"
#include "sketchup/sketchup.h"
#include "system/registry/registry.h"
#include "system/shell/shell.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// A line for each entry left alone because it could not be proven to be
// the program's own at its place; the step's other lines stay as they are.
void report_refused(ProgressSink& sink, int percent, const std::vector<fs::path>& refused) {
  for (const fs::path& entry : refused) {
    sink.report(percent, "Left in place (not provably VANTIRO's own): " + display(entry));
  }
}

std::vector<std::uint32_t> remove_plugins_of_every_year(ProgressSink& sink,
                                                        const UserPlaces& places) {
  std::vector<std::uint32_t> removed;
  for (const std::uint32_t year : SKETCHUP_YEARS) {
    // Only the per-user folders: a plugin unpacked under another root is
    // not this uninstall's to find.
    const RemovalTally removal =
        remove_plugin(sketchup_plugin_folder(year, std::nullopt, places), places);
    if (removal.removed > 0) removed.push_back(year);
    report_refused(sink, 66, removal.refused);
  }
  return removed;
}

// A registered folder text, trimmed; nothing when it is missing, blank or
// not a full path (which would name a folder only against whatever the
// current folder happens to be).
std::optional<fs::path> registered_folder(std::string_view key, std::string_view value_name) {
  const std::optional<std::string> value = read_user_string(key, value_name);
  if (!value) return std::nullopt;
  const std::string_view folder = trim(*value);
  if (folder.empty()) return std::nullopt;
  fs::path path = path_from_utf8(folder);
  if (!is_full_path(path)) return std::nullopt;
  return path;
}

// The program's own folder, when the program is an installed uninstaller
// or lies beside the renderer.
std::optional<fs::path> own_installation(const std::optional<fs::path>& program) {
  if (!program || !program->has_parent_path()) return std::nullopt;
  fs::path folder = program->parent_path();
  if (is_uninstaller_name(*program) || is_file(join(folder, APP_EXE_NAME))) return folder;
  return std::nullopt;
}

// The registered folder that holds an installation, when it is another
// folder than `folder`.
std::optional<fs::path> installation_elsewhere(const fs::path& folder) {
  const std::string key = path_key(folder);
  for (const auto& [registry_key, value_name] :
       {std::pair{APPLICATION_KEY, "InstallDir"}, std::pair{UNINSTALL_KEY, "InstallLocation"}}) {
    std::optional<fs::path> registered = registered_folder(registry_key, value_name);
    if (registered && path_key(*registered) != key && holds_product_files(*registered)) {
      return registered;
    }
  }
  return std::nullopt;
}

bool is_own_installation(const fs::path& folder, const std::optional<fs::path>& program) {
  const std::optional<fs::path> own = own_installation(program);
  return own && path_key(*own) == path_key(folder);
}

// What an uninstall of a folder may do, decided before anything changes.
struct UninstallPlan {
  std::optional<std::string> refused;
  bool installation = false;  // the folder holds the installation
  bool clean_files = false;   // the product's files are removed from the folder
};

UninstallPlan plan_uninstall(const fs::path& folder, const UninstallEnvironment& environment) {
  UninstallPlan plan;
  const std::string shown = display(folder);
  if (!is_full_path(folder)) {
    plan.refused = "The installation folder " + shown + " is not a full path. Nothing was removed.";
    return plan;
  }
  if (!holds_product_files(folder)) {
    if (std::optional<fs::path> elsewhere = installation_elsewhere(folder)) {
      plan.refused = "No VANTIRO installation in " + shown + ": VANTIRO is installed in " +
                     display(*elsewhere) + ". Nothing was removed.";
      return plan;
    }
    // Leftovers of an installation whose folder went by hand. Elevated, a
    // folder that holds no installation is not this uninstall's to touch.
    plan.clean_files = !environment.elevated;
    return plan;
  }
  const bool proven = environment.system_folders &&
                      is_proven_installation(folder, *environment.system_folders);
  if (environment.elevated && !is_own_installation(folder, environment.running_program) &&
      !proven) {
    plan.refused = "The folder " + shown +
                   " cannot be proven to be the VANTIRO installation folder (it is reached "
                   "through a link or is a protected folder). Nothing was removed.";
    return plan;
  }
  // Run as the user on a folder only an administrator may change (Program
  // Files), every per-user step would go and the files would stay: an
  // uninstall that is partial by design. An elevated run that cannot write
  // is another failure, and says so as files that remain.
  if (!environment.elevated && !probe_write_access(folder)) {
    plan.refused = "Uninstalling VANTIRO from " + shown +
                   " needs administrator rights. Nothing was removed.";
    return plan;
  }
  plan.installation = true;
  plan.clean_files = true;
  return plan;
}

// The product's files still in `folder`, by name, leaving out `except`
// and the running program (which stays by design).
std::vector<std::string> files_left(const fs::path& folder, const std::optional<fs::path>& running,
                                    std::string_view except) {
  const std::optional<std::string> running_key =
      running ? std::optional<std::string>(path_key(*running)) : std::nullopt;
  std::vector<std::string> left;
  for (std::string_view name : cleanup_file_names) {
    if (name == except) continue;
    const fs::path file = join(folder, name);
    if (!entry_exists(file)) continue;
    if (running_key && path_key(file) == *running_key) continue;
    left.emplace_back(name);
  }
  return left;
}

// Everything but the uninstaller first; the uninstaller only when nothing
// else stayed, so that a partial uninstall can be run again. Returns what
// remains. With `remove_emptied_folder` the folder goes too when nothing
// is left in it (an uninstaller started from elsewhere), through the
// handle it was cleaned with: elevated, the self-removal names no folder
// a user could swap for a link by the time it runs.
std::vector<std::string> remove_application_files(const fs::path& folder,
                                                  const std::optional<fs::path>& running,
                                                  const SystemFolders& system,
                                                  bool remove_emptied_folder) {
  (void)clean_install_dir(folder, join(folder, UNINSTALLER_NAME), false, system);
  std::vector<std::string> left = files_left(folder, running, UNINSTALLER_NAME);
  if (!left.empty()) return left;
  (void)clean_install_dir(folder, running, remove_emptied_folder, system);
  return files_left(folder, running, {});
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::string incomplete_uninstall_text(const UninstallReport& report) {
  if (report.refused) return *report.refused;
  return "Could not remove from " + display(report.install_dir) + ": " + joined(report.remaining) +
         ". The uninstaller stays: close the programs using these files and uninstall again.";
}

UninstallReport run_uninstall(const UninstallOptions& options, ProgressSink& sink,
                              const UninstallEnvironment& environment) {
  UninstallReport report;
  report.install_dir = options.install_dir;
  const UninstallPlan plan = plan_uninstall(options.install_dir, environment);
  if (plan.refused) {
    report.refused = plan.refused;
    return report;
  }
  report.held_installation = plan.installation;

  sink.report(10, "Closing running VANTIRO instances (if any)...");
  if (environment.system_folders) close_running_instances(*environment.system_folders);

  sink.report(28, "Removing Desktop & Start Menu shortcuts...");
  const RemovalTally desktop = remove_desktop_shortcuts(environment.user_places);
  report.desktop_links_removed = desktop.removed;
  report_refused(sink, 28, desktop.refused);
  report_refused(sink, 28, remove_start_menu_group(environment.user_places).refused);

  sink.report(48, "Removing Windows registry registrations...");
  // The uninstall entry goes with the uninstaller, after the files.
  remove_registrations_but_uninstall_entry();
  report_refused(sink, 48, remove_app_data_files(environment.user_places).refused);

  if (options.remove_sketchup_plugins) {
    sink.report(66, "Removing SketchUp Riva Rare plugins (2021-2026)...");
    report.su_removed = remove_plugins_of_every_year(sink, environment.user_places);
  }

  sink.report(86, "Removing VANTIRO application files...");
  if (plan.clean_files) {
    // Without the system's folders nothing can be removed safely: every
    // file of the product then stays, and says so.
    report.remaining =
        environment.system_folders
            ? remove_application_files(options.install_dir, environment.running_program,
                                       *environment.system_folders, environment.elevated)
            : files_left(options.install_dir, environment.running_program, {});
  }
  if (!report.remaining.empty()) {
    sink.report(86, incomplete_uninstall_text(report));
    sink.report(100, "VANTIRO was not completely uninstalled.");
    return report;
  }
  remove_uninstall_entry();

  sink.report(100, "VANTIRO has been uninstalled.");
  return report;
}

bool is_uninstaller_name(const fs::path& program) {
  return lower_case(display(program.stem())).find("uninstall") != std::string::npos;
}

fs::path find_uninstall_dir() { return find_uninstall_dir(current_exe_path()); }

fs::path find_uninstall_dir(const std::optional<fs::path>& running_program) {
  if (std::optional<fs::path> own = own_installation(running_program)) return std::move(*own);
  if (std::optional<fs::path> registered = registered_folder(APPLICATION_KEY, "InstallDir")) {
    return std::move(*registered);
  }
  if (std::optional<fs::path> registered = registered_folder(UNINSTALL_KEY, "InstallLocation")) {
    return std::move(*registered);
  }
  return default_install_dir();
}

}  // namespace vantiro
