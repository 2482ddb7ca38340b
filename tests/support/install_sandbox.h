// A throwaway user for install tests: every folder the install reads from
// the environment points into one temporary folder, and so do the known
// folders an elevated run takes instead (Desktop, Local and Roaming
// AppData, the Start Menu's Programs, Documents); the registry keys an
// install writes are removed before and after.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/function_ref.h"
#include "common/proven_folder.h"
#include "install/install.h"
#include "support/recording_sink.h"
#include "support/shell_fixtures.h"
#include "support/test_support.h"

namespace vantiro::test {

class InstallSandbox {
 public:
  InstallSandbox();
  // Removes the default logs of runs in the sandbox too.
  ~InstallSandbox();
  InstallSandbox(const InstallSandbox&) = delete;
  InstallSandbox& operator=(const InstallSandbox&) = delete;

  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path local_app_data() const { return dir_ / "local"; }
  std::filesystem::path roaming() const { return dir_ / "roaming"; }
  std::filesystem::path desktop() const { return dir_ / "desktop"; }
  std::filesystem::path temp() const { return dir_ / "temp"; }
  std::filesystem::path install_dir() const { return dir_ / "Program Files\\VANTIRO"; }
  std::filesystem::path documents() const { return dir_ / "profile\\Documents"; }
  std::filesystem::path programs() const {
    return roaming() / "Microsoft\\Windows\\Start Menu\\Programs";
  }
  std::filesystem::path export_dir() const { return documents() / "VANTIRO\\Exports"; }
  // The OneDrive Desktop an elevated run (every run under Wine) also looks
  // in: below the profile the system names, which no test can move, so
  // the sandbox removes what it made there when it ends.
  std::filesystem::path onedrive_desktop() const;

  // The default log files of runs that name a folder of the sandbox in
  // their header. A run elevated, as every run under Wine is, writes them
  // into the temporary folder of the profile the system names, not into
  // temp().
  std::vector<std::filesystem::path> default_logs() const;

  // Options for an install into the sandbox's folders.
  InstallOptions options() const;

  // The same without runtimes, registration and shortcuts: only files.
  InstallOptions files_only_options() const;

  // The runtime steps never reach the network: the redistributable comes
  // from a closed port on this machine.
  InstallEnvironment environment(ByteView payload) const;

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::vector<std::unique_ptr<ScopedRegistryCleanup>> keys_;
  std::vector<std::unique_ptr<ShellFolderRedirect>> known_folders_;
  std::optional<std::filesystem::path> onedrive_;  // the profile's OneDrive, when it was not there

};

// Over the sandbox's data folder, what an install cannot write its data
// files through, until this goes: a link to an empty folder (`elsewhere`;
// an elevated run must not write behind it), or no LOCALAPPDATA or
// APPDATA to find the folder by (and, for an elevated run, which takes
// the known folders instead, no Local or Roaming AppData named either).
class BlockedDataFolder {
 public:
  enum class Way { link, no_variables };
  BlockedDataFolder(const InstallSandbox& box, Way way);
  ~BlockedDataFolder();
  BlockedDataFolder(const BlockedDataFolder&) = delete;
  BlockedDataFolder& operator=(const BlockedDataFolder&) = delete;

  // Whether it is in place (host links are made under Wine only).
  bool ready() const { return ready_; }
  std::filesystem::path elsewhere() const { return elsewhere_; }
  // The text an install that needs the data files ends with.
  std::string reason() const;

 private:
  Way way_;
  std::filesystem::path data_folder_;
  std::filesystem::path elsewhere_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::vector<std::unique_ptr<ShellFolderRedirect>> known_folders_;
  bool ready_ = false;
};

// Runs `check` for each way of blocking the data folder (the link only
// where host links can be made), each time in a sandbox of its own;
// failures name the way.
void for_each_data_folder_block(
    function_ref<void(BlockedDataFolder::Way way, InstallSandbox& box)> check);

// How a run elevated (LinkRule::refuse) or as the user (LinkRule::follow)
// reaches the user's places, with the account's known folders as the
// shell names them now (a sandbox's, while one lives).
UserPlaces places_for(LinkRule rule);

// Runs `check` for an elevated run, then for one as the user, each time
// in a sandbox of its own that holds an empty folder `elsewhere` for
// links to lead to; failures name the run.
void for_each_link_rule(
    function_ref<void(LinkRule rule, InstallSandbox& box, const std::filesystem::path& elsewhere)>
        check);

// The lines of a sink as "percent|line" texts, for whole-sequence checks.
std::vector<std::string> lines_of(const RecordingSink& sink);

// A container with the build's sample files (and, optionally, without some
// entries or with a broken one).
struct SampleContainerOptions {
  bool with_vulkan = true;
  bool with_uninstaller = true;
  bool with_app = true;
  bool with_plugin = true;
  bool corrupt_app_crc = false;
  bool damage_app_stream = false;  // one byte of the renderer's zlib stream changed
};
Bytes sample_container(const SampleContainerOptions& options = {});

}  // namespace vantiro::test
