#include "install/app_files.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/environment.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/text.h"

namespace vantiro {
namespace fs = std::filesystem;
namespace {

constexpr int kWriteAttempts = 8;
constexpr auto kWriteRetryDelay = std::chrono::milliseconds(150);

// Paths go into the data files as UTF-8, no BOM, no quotes, no line end.
ByteView text_bytes(const std::string& text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

Status write_path_text(const fs::path& file, const fs::path& content) {
  const std::string text = display(content);
  return write_file(file, text_bytes(text));
}

Result<Bytes> extract_named(const PayloadTable& payload, std::string_view name) {
  auto entry = find_entry(payload, name);
  if (!entry) return fail(entry.error());
  return extract_entry(**entry);
}

}  // namespace

Status write_file_with_retry(const fs::path& path, ByteView bytes) {
  Status last;
  for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
    last = write_file(path, bytes);
    if (last) return {};
    if (attempt < kWriteAttempts) std::this_thread::sleep_for(kWriteRetryDelay);
  }
  return fail("Failed to write '" + display(path) + "': " + last.error() +
              "\nPlease ensure VANTIRO is closed before installing.");
}

Status write_app_data_files(const fs::path& exe_path, const fs::path& export_dir) {
  std::optional<std::string> base = env_var("LOCALAPPDATA");
  if (!base) base = env_var("APPDATA");
  if (!base) return fail("LOCALAPPDATA environment variable not set");

  const fs::path data_folder = join(path_from_utf8(*base), DATA_FOLDER_NAME);
  if (auto made = create_folders(data_folder); !made) return made;
  if (auto written = write_path_text(join(data_folder, APP_PATH_FILE_NAME), exe_path); !written) {
    return written;
  }
  if (auto written = write_path_text(join(data_folder, EXPORT_DIR_FILE_NAME), export_dir);
      !written) {
    return written;
  }
  // The note next to the exe is a convenience; the data folder is what a
  // later install reads.
  if (exe_path.has_parent_path()) {
    (void)write_path_text(join(exe_path.parent_path(), EXPORT_DIR_FILE_NAME), export_dir);
  }
  return {};
}

std::size_t remove_app_data_files() {
  const std::optional<std::string> local = env_var("LOCALAPPDATA");
  if (!local) return 0;
  const fs::path data_folder = join(path_from_utf8(*local), DATA_FOLDER_NAME);
  if (!is_real_folder(data_folder)) return 0;
  std::size_t removed = 0;
  for (const std::string_view name : {APP_PATH_FILE_NAME, EXPORT_DIR_FILE_NAME}) {
    if (remove_file(join(data_folder, name))) ++removed;
  }
  // Succeeds only for an empty folder: anything else in it stays, with it.
  RemoveDirectoryW(data_folder.c_str());
  return removed;
}

Result<AppFilesResult> write_application_files(const AppFilesOptions& options,
                                               const PayloadTable& payload, ProgressSink& sink) {
  const std::string install_dir = display(options.install_dir);
  const std::string export_dir = display(options.export_dir);

  sink.report(42, "Creating installation folder: " + install_dir);
  if (auto made = create_folders(options.install_dir); !made) {
    return fail("Cannot create installation folder '" + install_dir + "': " + made.error());
  }

  sink.report(46, "Extracting & verifying VANTIRO.exe...");
  auto exe = extract_named(payload, ENTRY_APP_EXE);
  if (!exe) return fail(exe.error());
  AppFilesResult result;
  result.exe_path = join(options.install_dir, APP_EXE_NAME);
  result.exe_size = exe->size();
  if (auto written = write_file_with_retry(result.exe_path, *exe); !written) {
    return fail(written.error());
  }
  sink.report(58, "[OK] Installed VANTIRO.exe (" + megabytes_2dp(result.exe_size) +
                      " MB, CRC32 verified)");

  auto archive = extract_named(payload, ENTRY_PLUGIN_RBZ);
  if (!archive) return fail(archive.error());
  result.plugin_archive = std::move(*archive);
  // The plugin is unpacked from these bytes; the install does not depend on
  // the copy on disk.
  (void)write_file(join(options.install_dir, PLUGIN_RBZ_NAME), result.plugin_archive);

  sink.report(64, "Configuring export folder: " + export_dir);
  if (auto made = create_folders(options.export_dir); !made) {
    return fail("Cannot create export folder '" + export_dir + "': " + made.error());
  }
  if (options.register_system) {
    if (auto written = write_app_data_files(result.exe_path, options.export_dir); !written) {
      return fail(written.error());
    }
  } else {
    (void)write_path_text(join(options.install_dir, EXPORT_DIR_FILE_NAME), options.export_dir);
  }
  sink.report(70, "[OK] Export folder & VANTIRO app path registered");
  return result;
}

Result<fs::path> write_uninstaller(const fs::path& install_dir, const PayloadTable& payload,
                                   const std::optional<fs::path>& running_program) {
  (void)remove_file(join(install_dir, UNINSTALLER_SCRIPT_NAME));
  const fs::path target = join(install_dir, UNINSTALLER_NAME);

  if (auto entry = find_entry(payload, ENTRY_UNINSTALLER)) {
    auto bytes = extract_entry(**entry);
    if (!bytes) return fail(bytes.error());
    if (auto written = write_file_with_retry(target, *bytes); !written) {
      return fail(written.error());
    }
    return target;
  }

  // The setup program contains the uninstaller, so a copy of it serves.
  if (!running_program || *running_program == target) return target;
  if (!CopyFileW(running_program->c_str(), target.c_str(), FALSE)) {
    return fail("Failed to copy Uninstaller '" + display(target) + "': " + last_os_error_text());
  }
  return target;
}

}  // namespace vantiro
