// The install steps that put the application's files on disk: the
// installation folder with the renderer, a copy of the plugin archive and
// the uninstaller; the render export folder; and the two per-user data
// files that say where the renderer and the export folder are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/file_io.h"
#include "common/result.h"
#include "install/progress.h"
#include "payload/container.h"

namespace vantiro {

inline constexpr std::string_view APP_EXE_NAME = "VANTIRO.exe";
inline constexpr std::string_view PLUGIN_RBZ_NAME = "VANTIRO_RivaRare.rbz";
inline constexpr std::string_view UNINSTALLER_NAME = "Uninstall_VANTIRO.exe";
inline constexpr std::string_view UNINSTALLER_SCRIPT_NAME = "Uninstall_VANTIRO.cmd";
inline constexpr std::string_view EXPORT_DIR_FILE_NAME = "export_dir.txt";
inline constexpr std::string_view APP_PATH_FILE_NAME = "vantiro_path.txt";
inline constexpr std::string_view DATA_FOLDER_NAME = "VANTIRO";

// What the application files steps need of the install's options.
struct AppFilesOptions {
  std::filesystem::path install_dir;
  std::filesystem::path export_dir;
  bool register_system = true;  // also write the per-user data files
};

// What the later install steps need from the application files steps.
struct AppFilesResult {
  std::filesystem::path exe_path;  // install_dir\VANTIRO.exe
  std::uint64_t exe_size = 0;      // bytes written there
  Bytes plugin_archive;            // the plugin archive, unpacked per SketchUp year later
};

// Creates or truncates the file and writes all bytes, up to 8 attempts
// 150 ms apart (a closing renderer may still hold its file). Blocks the
// calling thread for up to about 1.05 s. The failure text names the path
// and the last attempt's error, then asks the user to close the renderer.
Status write_file_with_retry(const std::filesystem::path& path, ByteView bytes);

// Writes %LOCALAPPDATA%\VANTIRO\vantiro_path.txt (the exe path) and
// export_dir.txt (the export folder), %APPDATA% standing in when
// LOCALAPPDATA is not set, then best-effort the export folder note next to
// the exe. Errors are the bare OS text; nothing is retried.
Status write_app_data_files(const std::filesystem::path& exe_path,
                            const std::filesystem::path& export_dir);

// Deletes %LOCALAPPDATA%\VANTIRO\vantiro_path.txt and export_dir.txt (a
// link under either name as a link), then that folder when nothing else is
// left in it. Returns how many of the two files were deleted. Does nothing
// when LOCALAPPDATA is not set (the %APPDATA% copy an install may have
// written then stays) or when the data folder is a link: what a link
// points to is not the program's to delete.
std::size_t remove_app_data_files();

// Install steps at 42 to 70 percent: installation folder, renderer,
// plugin archive copy, export folder and data files. An error ends the
// install; whatever was written before it stays.
Result<AppFilesResult> write_application_files(const AppFilesOptions& options,
                                               const PayloadTable& payload, ProgressSink& sink);

// Places install_dir\Uninstall_VANTIRO.exe: the payload's uninstaller when
// it carries one, else a copy of the running program (`running_program`;
// nothing is copied when it is unknown or already is that file). Reports
// nothing. Returns the uninstaller path, which later steps register even
// when nothing could be placed there.
Result<std::filesystem::path> write_uninstaller(
    const std::filesystem::path& install_dir, const PayloadTable& payload,
    const std::optional<std::filesystem::path>& running_program);

}  // namespace vantiro
