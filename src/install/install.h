// The install sequence: one ordered procedure from an options record to an
// installed product, reporting one line per event to a ProgressSink.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/file_io.h"
#include "common/proven_folder.h"
#include "common/result.h"
#include "common/system_folders.h"
#include "elevation/elevation.h"
#include "install/prerequisites.h"
#include "install/progress.h"
#include "payload/container.h"

namespace vantiro {

struct InstallOptions {
  std::filesystem::path install_dir;
  std::filesystem::path export_dir;
  std::vector<std::uint32_t> sketchup_versions;  // in the order given
  std::optional<std::filesystem::path> sketchup_root;
  bool install_prerequisites = true;
  bool force_vulkan_reinstall = false;
  bool add_shortcuts = true;
  bool register_system = true;
};

struct InstallResult {
  std::filesystem::path exe_path;
  std::filesystem::path export_dir;
  std::vector<std::uint32_t> sketchup_installed;  // in processing order
  std::vector<std::string> warnings;              // in the order they happened
  std::optional<std::filesystem::path> desktop_shortcut;
};

// What the sequence takes from its surroundings; production uses the
// defaults. Tests hand in crafted payloads and the runtime seams.
struct InstallEnvironment {
  ByteView payload = embedded_payload();
  std::optional<std::filesystem::path> running_program = current_exe_path();
  // The guarded folders and the system's programs come from here; without
  // them no earlier installation is cleaned.
  std::optional<SystemFolders> system_folders = read_system_folders();
  PrerequisiteSeams prerequisites;
  // How the per-user places (data folder, plugin folders) are reached.
  UserPlaces user_places = current_user_places();
};

// Runs steps 1 to 13 once on the calling thread. An error ends the install
// at once; whatever was done before stays done.
Result<InstallResult> run_install(const InstallOptions& options, ProgressSink& sink,
                                  const InstallEnvironment& environment = {});

}  // namespace vantiro
