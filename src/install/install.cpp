#include "install/install.h"

#include "common/environment.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/function_ref.h"
#include "common/proven_folder.h"
#include "common/text.h"
#include "install/app_files.h"
#include "install/cleanup.h"
#include "install/prerequisites.h"
#include "payload/container.h"
#include "payload/rbz.h"
#include "sketchup/sketchup.h"
#include "system/registry/registry.h"
#include "system/shell/shell.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// State shared by the steps of one run.
struct Run {
  const InstallOptions& options;
  ProgressSink& sink;
  const InstallEnvironment& environment;
  InstallResult result;

  void warn(int percent, const std::string& text) {
    result.warnings.push_back(text);
    sink.report(percent, text);
  }
};

void report_gpu(Run& run) {
  if (auto gpu = detect_gpu_name()) run.sink.report(5, "Detected GPU: " + *gpu);
}

Status runtime_prerequisites(Run& run, const PayloadTable& payload) {
  if (!run.options.install_prerequisites) {
    run.sink.report(35, "Skipping system runtime checks (silent/test mode)");
    return {};
  }
  return install_runtime_prerequisites(payload, run.options.force_vulkan_reinstall, run.sink,
                                       run.result.warnings, *run.environment.system_folders,
                                       run.environment.prerequisites);
}

void clean_target_folder(Run& run, std::span<const fs::path> staged) {
  const fs::path& install_dir = run.options.install_dir;
  if (!is_real_folder(install_dir) || !run.environment.system_folders) return;
  const std::size_t count = clean_install_dir(install_dir, run.environment.running_program, false,
                                              *run.environment.system_folders, staged);
  if (count > 0) {
    run.sink.report(40, "[OK] Cleaned previous VANTIRO version in " + display(install_dir) + " (" +
                            std::to_string(count) + " items)");
  }
}

// The unpacked plugin written through a proven plugin folder: every
// folder of an entry is made one name at a time through its parent's
// handle, every file is written new and moved into place through its
// folder's handle.
class ProvenDestination final : public UnpackDestination {
 public:
  explicit ProvenDestination(const ProvenFolder& folder) : folder_(folder) {}

  Status make_folders(std::string_view relative) override {
    return with_folder(relative, [](const ProvenFolder&) { return Status{}; });
  }

  Status write_file(std::string_view relative, ByteView content) override {
    const std::size_t cut = relative.rfind('/');
    if (cut == std::string_view::npos) return folder_.write(widen(relative), content);
    const std::wstring name = widen(relative.substr(cut + 1));
    return with_folder(relative.substr(0, cut),
                       [&](const ProvenFolder& folder) { return folder.write(name, content); });
  }

 private:
  // Hands `use` the folder `relative` names below the plugin folder, each
  // missing name on the way made through its parent's handle.
  Status with_folder(std::string_view relative,
                     function_ref<Status(const ProvenFolder&)> use) const {
    std::optional<ProvenFolder> current;
    for (std::size_t start = 0; start <= relative.size();) {
      std::size_t end = relative.find('/', start);
      if (end == std::string_view::npos) end = relative.size();
      const std::string_view name = relative.substr(start, end - start);
      start = end + 1;
      if (name.empty() || name == ".") continue;
      auto next = (current ? *current : folder_).child(widen(name), true);
      if (!next) return fail(next.error());
      current.emplace(std::move(*next));
    }
    return use(current ? *current : folder_);
  }

  const ProvenFolder& folder_;
};

// Unpacks the plugin into `folder` after taking out an old plugin folder.
// Elevated, the plugin folder is first proven to be at its place from the
// walk's anchor (the root given on the command line, else the roaming
// application data folder the system names) and everything is written
// through it; a folder that cannot be proven fails the year with the
// unpack's own text.
Result<std::size_t> unpack_plugin(Run& run, ByteView plugin_archive, const fs::path& folder) {
  const UserPlaces& places = run.environment.user_places;
  if (places.rule == LinkRule::follow) {
    // An old plugin folder goes first; a file of that name is left (and
    // the unpack below then reports the year as failed).
    (void)remove_plugin_folder(folder);
    return unpack_rbz(plugin_archive, folder);
  }
  // A root given on the command line is the administrator's own choice:
  // made (from the profile without a link on the way, when it lies in the
  // profile), then trusted as the anchor.
  if (run.options.sketchup_root) (void)create_folders_for(places, *run.options.sketchup_root);
  auto proven = run.options.sketchup_root
                    ? ProvenFolder::open(*run.options.sketchup_root, folder, places.rule, true)
                    : ProvenFolder::open_place(places, folder, true);
  if (!proven) return fail("Cannot create directory " + display(folder) + ": " + proven.error());
  (void)proven->remove(widen(PLUGIN_FOLDER), EntryShape::tree);
  ProvenDestination destination(*proven);
  return unpack_rbz_into(plugin_archive, folder, destination);
}

// The plugin goes into each selected year's folder; a year that fails is a
// warning and the others go on.
void install_sketchup_plugins(Run& run, ByteView plugin_archive) {
  const auto& years = run.options.sketchup_versions;
  if (years.empty()) {
    run.sink.report(86, "No SketchUp versions selected — skipped plugin installation.");
    return;
  }
  const std::size_t n = years.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t year = years[i];
    const int base = static_cast<int>((14 * (i + 1)) / n) + 72;
    const fs::path folder =
        sketchup_plugin_folder(year, run.options.sketchup_root, run.environment.user_places);
    const std::string v = std::to_string(year);
    run.sink.report(base - 2, "Installing SketchUp " + v + " plugin -> " + display(folder) + "...");
    auto files = unpack_plugin(run, plugin_archive, folder);
    if (!files) {
      run.warn(base, "Failed to install SketchUp " + v + " plugin: " + files.error());
      continue;
    }
    run.result.sketchup_installed.push_back(year);
    run.sink.report(base, "[OK] SketchUp " + v + " plugin installed (" + std::to_string(*files) +
                              " files)");
  }
}

void register_with_windows(Run& run, const fs::path& uninstaller, std::uint64_t exe_size) {
  if (!run.options.register_system) return;
  auto registered = register_application(
      display(run.options.install_dir), display(run.result.exe_path),
      display(run.options.export_dir), display(uninstaller), estimated_size_kb_for(exe_size));
  if (!registered) {
    run.warn(93, registered.error());
    return;
  }
  run.sink.report(93, "[OK] Registered .vantiro file association & Windows Uninstaller");
}

void make_shortcuts(Run& run, const fs::path& uninstaller) {
  if (!run.options.add_shortcuts) return;
  run.sink.report(96, "Creating Desktop & Start Menu shortcuts...");
  auto shortcut = create_shortcuts(run.options.install_dir, run.result.exe_path,
                                   run.options.export_dir, uninstaller,
                                   run.environment.user_places);
  if (!shortcut) {
    run.warn(98, shortcut.error());
    return;
  }
  run.result.desktop_shortcut = *shortcut;
  run.sink.report(98, "[OK] Desktop shortcut created: " + display(*shortcut));
}

}  // namespace

Result<InstallResult> run_install(const InstallOptions& options, ProgressSink& sink,
                                  const InstallEnvironment& environment) {
  Run run{options, sink, environment, {}};
  run.result.export_dir = options.export_dir;

  sink.report(2, "Verifying VANTIRO installation package...");
  auto payload = open_payload(environment.payload);
  if (!payload) return fail(payload.error());
  // Every step that runs a program or decides what may be removed needs
  // them; Windows always has them.
  if (!environment.system_folders) return fail("The Windows system folders cannot be read");
  // Before anything is changed: a package without the application (the
  // installed uninstaller carries an empty one) must not get as far as
  // removing the installation it would then fail to replace.
  for (std::string_view required : {ENTRY_APP_EXE, ENTRY_PLUGIN_RBZ}) {
    if (auto entry = find_entry(*payload, required); !entry) return fail(entry.error());
  }

  report_gpu(run);
  if (auto prerequisites = runtime_prerequisites(run, *payload); !prerequisites) {
    return fail(prerequisites.error());
  }

  // Nothing of an earlier installation is closed or removed until every
  // file of this one is known to be good and on disk.
  const AppFilesOptions files_options{options.install_dir, options.export_dir,
                                      options.register_system, environment.user_places,
                                      environment.running_program};
  auto staged = stage_application_files(files_options, *payload, sink);
  if (!staged) return fail(staged.error());
  const std::vector<fs::path> staged_paths = staged->temporary_paths();

  if (options.register_system && environment.system_folders) {
    remove_previous_installations(sink, path_key(options.install_dir), environment.running_program,
                                  options.add_shortcuts, environment.user_places,
                                  *environment.system_folders, staged_paths);
  }
  clean_target_folder(run, staged_paths);

  auto files = write_application_files(files_options, *staged, sink);
  if (!files) return fail(files.error());
  run.result.exe_path = files->exe_path;

  install_sketchup_plugins(run, files->plugin_archive);

  // Placed with the application files, first of them.
  sink.report(90, UNINSTALLER_STEP_LINE);

  register_with_windows(run, files->uninstaller_path, files->exe_size);
  make_shortcuts(run, files->uninstaller_path);

  sink.report(100, "VANTIRO installation complete!");
  return std::move(run.result);
}

}  // namespace vantiro
