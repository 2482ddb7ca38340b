/*
 * Builds a throwaway install environment inside one temporary folder. Scoped objects point
 * environment variables and the user's shell-folder registry entries into that folder and hold the
 * product's HKCU keys for cleanup, and each is restored when the sandbox is destroyed.
 * BlockedDataFolder sits on top of a live sandbox to make its data folder unusable, and the
 * for_each helpers run a check once per variant, each time in a fresh sandbox. sample_container
 * assembles a payload from the build's sample files with ContainerBuilder, optionally with a
 * broken entry.
 */
#include "support/install_sandbox.h"

#include <gtest/gtest.h>

#include <knownfolders.h>

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/system_folders.h"
#include "common/text.h"
#include "elevation/elevation.h"
#include "file_system/links.h"
#include "support/container_builder.h"

namespace vantiro::test {

namespace fs = std::filesystem;

// dir_ is built first, and the subfolders are created before any variable points at them. The
// install and export folders are left to the install to create.
InstallSandbox::InstallSandbox() : dir_("install") {
  for (const char* sub : {"local", "roaming", "desktop", "temp", "profile", "windows\\System32", "pf", "pf86"}) {
    fs::create_directories(dir_ / sub);
  }
  const std::pair<const char*, fs::path> variables[] = {
      {"LOCALAPPDATA", local_app_data()}, {"APPDATA", roaming()},
      {"USERPROFILE", dir_ / "profile"},  {"ProgramFiles", dir_ / "pf"},
      {"ProgramFiles(x86)", dir_ / "pf86"}, {"TMP", temp()},
      {"TEMP", temp()},                   {"WINDIR", dir_ / "windows"},
  };
  for (const auto& [name, value] : variables) {
    env_.push_back(std::make_unique<ScopedEnv>(name, display(value)));
  }
  // These are the HKCU keys an install writes; each one is held by a cleanup object for the
  // sandbox's lifetime.
  for (const wchar_t* key : {L"Software\\VANTIRO", L"Software\\Classes\\.vantiro",
                             L"Software\\Classes\\VANTIRO.Project",
                             L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VANTIRO"}) {
    keys_.push_back(std::make_unique<ScopedRegistryCleanup>(HKEY_CURRENT_USER, key));
  }
  const std::pair<const wchar_t*, fs::path> known_folders[] = {
      {L"Desktop", desktop()},   {L"Local AppData", local_app_data()}, {L"AppData", roaming()},
      {L"Programs", programs()}, {L"Personal", documents()},
  };
  for (const auto& [name, folder] : known_folders) {
    known_folders_.push_back(std::make_unique<ShellFolderRedirect>(name, folder));
  }
  // The OneDrive folder is remembered only when it does not exist yet, so the destructor removes a
  // folder the sandbox's runs made and never one that was already there.
  if (const fs::path onedrive = onedrive_desktop().parent_path(); !fs::exists(onedrive)) {
    onedrive_ = onedrive;
  }
}

// Errors are ignored here. After this body, the members are destroyed in reverse declaration
// order: the shell folder redirects, then the keys, then the variables, and last the temporary
// folder.
InstallSandbox::~InstallSandbox() {
  std::error_code ignored;
  if (onedrive_) fs::remove_all(*onedrive_, ignored);
  for (const fs::path& log : default_logs()) fs::remove(log, ignored);
}

fs::path InstallSandbox::onedrive_desktop() const {
  return current_user_places().folders.profile.value() / L"OneDrive\\Desktop";
}

// Lists the profile's own Temp folder, which is not the sandbox's TMP. It keeps
// VANTIRO_Setup_*.log files whose bytes contain the sandbox root's text, so logs of other runs are
// left alone. The result is empty when there is no profile, or when listing fails, because the
// error_code form of the iterator then yields nothing.
std::vector<fs::path> InstallSandbox::default_logs() const {
  const std::optional<fs::path> profile = known_folder(FOLDERID_Profile);
  if (!profile) return {};
  const std::string mentioned = display(root());
  std::vector<fs::path> logs;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(*profile / L"AppData\\Local\\Temp", error)) {
    const std::string name = display(entry.path().filename());
    if (!name.starts_with("VANTIRO_Setup_") || !name.ends_with(".log")) continue;
    if (read_bytes(entry.path()).find(mentioned) != std::string::npos) logs.push_back(entry.path());
  }
  return logs;
}

InstallOptions InstallSandbox::options() const {
  InstallOptions options;
  options.install_dir = install_dir();
  options.export_dir = export_dir();
  return options;
}

// Starts from options(), so the install and export folders are the same.
InstallOptions InstallSandbox::files_only_options() const {
  InstallOptions options = this->options();
  options.install_prerequisites = false;
  options.register_system = false;
  options.add_shortcuts = false;
  return options;
}

InstallEnvironment InstallSandbox::environment(ByteView payload) const {
  InstallEnvironment environment;
  environment.payload = payload;
  // The URL is on the loopback address, so a download attempt fails locally.
  environment.prerequisites.vc_redist_url = "http://127.0.0.1:1/vc_redist.x64.exe";
  // The user's side: the runtime installers go through the sandbox's
  // temporary folder (Wine's token is always elevated).
  environment.prerequisites.is_elevated = [] { return false; };
  environment.prerequisites.child_environment = pass_through_test_variables;
  return environment;
}

BlockedDataFolder::BlockedDataFolder(const InstallSandbox& box, Way way)
    : way_(way), data_folder_(box.local_app_data() / L"VANTIRO"), elsewhere_(box.root() / L"elsewhere") {
  // Unsets both variables and blanks both known-folder entries. ready_ is true only if
  // current_user_places then finds neither folder.
  if (way == Way::no_variables) {
    env_.push_back(std::make_unique<ScopedEnv>("LOCALAPPDATA", std::nullopt));
    env_.push_back(std::make_unique<ScopedEnv>("APPDATA", std::nullopt));
    for (const wchar_t* name : {L"Local AppData", L"AppData"}) {
      known_folders_.push_back(std::make_unique<ShellFolderRedirect>(name, fs::path()));
    }
    ready_ = !current_user_places().folders.local_app_data &&
             !current_user_places().folders.roaming_app_data;
    return;
  }
  // Outside Wine, ready_ stays false. Any existing data folder is removed first because the link
  // is made at its exact path.
  if (!is_wine()) return;
  fs::create_directories(elsewhere_);
  std::error_code ignored;
  fs::remove_all(data_folder_, ignored);
  ready_ = make_host_symlink(data_folder_, elsewhere_);
}

BlockedDataFolder::~BlockedDataFolder() {
  // Only a link this object made is removed.
  if (way_ == Way::link && ready_) remove_host_link(data_folder_);
}

std::string BlockedDataFolder::reason() const {
  return way_ == Way::link ? os_error_text(ERROR_CANT_ACCESS_FILE)
                           : "LOCALAPPDATA environment variable not set";
}

void for_each_data_folder_block(
    function_ref<void(BlockedDataFolder::Way way, InstallSandbox& box)> check) {
  using Way = BlockedDataFolder::Way;
  // The link way runs first and is skipped outside Wine. Each iteration's sandbox is destroyed
  // before the next one is built.
  for (const Way way : {Way::link, Way::no_variables}) {
    SCOPED_TRACE(way == Way::link ? "data folder is a link" : "no LOCALAPPDATA or APPDATA");
    if (way == Way::link && !is_wine()) continue;
    InstallSandbox box;
    check(way, box);
  }
}

// While a sandbox lives, the current folders are its redirected ones.
UserPlaces places_for(LinkRule rule) { return UserPlaces{rule, current_user_places().folders}; }

void for_each_link_rule(
    function_ref<void(LinkRule rule, InstallSandbox& box, const fs::path& elsewhere)> check) {
  for (const LinkRule rule : {LinkRule::refuse, LinkRule::follow}) {
    SCOPED_TRACE(rule == LinkRule::refuse ? "elevated" : "as the user");
    InstallSandbox box;
    const fs::path elsewhere = box.root() / "elsewhere";
    fs::create_directories(elsewhere);
    check(rule, box, elsewhere);
  }
}

std::vector<std::string> lines_of(const RecordingSink& sink) {
  std::vector<std::string> out;
  // A report of (40, "Copying") becomes "40|Copying".
  for (const auto& [percent, line] : sink.lines) out.push_back(std::to_string(percent) + "|" + line);
  return out;
}

Bytes sample_container(const SampleContainerOptions& options) {
  // An unreadable sample becomes an empty entry instead of failing here.
  const auto bytes_of = [](const fs::path& file) {
    auto bytes = read_file(file);
    return bytes ? *bytes : Bytes{};
  };
  ContainerBuilder builder;
  if (options.with_app) {
    const Bytes app = bytes_of(samples_dir() / L"VANTIRO.exe");
    if (options.corrupt_app_crc) {
      // Flipping one CRC bit keeps the size and data correct, so only the checksum check can fail.
      // The entry is stored uncompressed.
      builder.add_raw("VANTIRO.exe", 0, app.size(), app, crc32_of(app) ^ 0x10000000u);
    } else if (options.damage_app_stream) {
      Bytes stream = zlib_compress(app);
      // The middle byte of the compressed stream is altered while the size and CRC still describe
      // the intact file.
      stream[stream.size() / 2] ^= 0x55;
      builder.add_raw("VANTIRO.exe", 1, app.size(), stream, crc32_of(app));
    } else {
      builder.add("VANTIRO.exe", app, true);
    }
  }
  if (options.with_plugin) builder.add("VANTIRO_RivaRare.rbz", bytes_of(samples_dir() / L"VANTIRO_RivaRare.rbz"));
  if (options.with_uninstaller) builder.add("Uninstall_VANTIRO.exe", bytes_of(setup_exe_nopayload()), true);
  if (options.with_vulkan) builder.add("VulkanRT.exe", bytes_of(samples_dir() / L"VulkanRT.exe"));
  return builder.finish();
}

}  // namespace vantiro::test
