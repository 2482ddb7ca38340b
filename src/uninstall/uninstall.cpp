#include "uninstall/uninstall.h"

#include <string>
#include <string_view>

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
    const PluginRemoval removal = remove_plugin(sketchup_plugin_folder(year), places);
    if (removal.removed) removed.push_back(year);
    report_refused(sink, 66, removal.refused);
  }
  return removed;
}

// A registered folder text, trimmed; nothing when it is missing or blank.
std::optional<fs::path> registered_folder(std::string_view key, std::string_view value_name) {
  const std::optional<std::string> value = read_user_string(key, value_name);
  if (!value) return std::nullopt;
  const std::string_view folder = trim(*value);
  if (folder.empty()) return std::nullopt;
  return path_from_utf8(folder);
}

// The program's own folder, when the program is an installed uninstaller
// or lies beside the renderer.
std::optional<fs::path> own_installation(const std::optional<fs::path>& program) {
  if (!program || !program->has_parent_path()) return std::nullopt;
  fs::path folder = program->parent_path();
  if (is_uninstaller_name(*program) || is_file(join(folder, APP_EXE_NAME))) return folder;
  return std::nullopt;
}

}  // namespace

UninstallReport run_uninstall(const UninstallOptions& options, ProgressSink& sink,
                              const UninstallEnvironment& environment) {
  UninstallReport report;
  report.install_dir = options.install_dir;

  sink.report(10, "Closing running VANTIRO instances (if any)...");
  if (environment.system_folders) close_running_instances(*environment.system_folders);

  sink.report(28, "Removing Desktop & Start Menu shortcuts...");
  report.desktop_links_removed = remove_desktop_shortcuts();
  (void)remove_start_menu_group();

  sink.report(48, "Removing Windows registry registrations...");
  remove_registrations();
  report_refused(sink, 48, remove_app_data_files(environment.user_places).refused);

  if (options.remove_sketchup_plugins) {
    sink.report(66, "Removing SketchUp Riva Rare plugins (2021-2026)...");
    report.su_removed = remove_plugins_of_every_year(sink, environment.user_places);
  }

  sink.report(86, "Removing VANTIRO application files...");
  if (environment.system_folders) {
    (void)clean_install_dir(options.install_dir, environment.running_program, false,
                            *environment.system_folders);
  }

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
