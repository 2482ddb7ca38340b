// The install steps that put the application's files on disk: the
// installation folder with the renderer, a copy of the plugin archive and
// the uninstaller; the render export folder; and the two per-user data
// files that say where the renderer and the export folder are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/function_ref.h"
#include "common/proven_folder.h"
#include "elevation/elevation.h"
#include "common/result.h"
#include "common/staged_file.h"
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
  // How the per-user places are reached: the data folder, and the
  // installation and export folders when they lie in the profile.
  UserPlaces user_places;
  // The setup program itself, copied as the uninstaller when the payload
  // carries none; nothing is copied when it is unknown.
  std::optional<std::filesystem::path> running_program = std::nullopt;
};

// What the later install steps need from the application files steps.
struct AppFilesResult {
  std::filesystem::path exe_path;  // install_dir\VANTIRO.exe
  std::uint64_t exe_size = 0;      // bytes written there
  Bytes plugin_archive;            // the plugin archive, unpacked per SketchUp year later
  // install_dir\Uninstall_VANTIRO.exe, registered even when nothing was
  // placed there (the running program already is that file, or is unknown).
  std::filesystem::path uninstaller_path;
};

// Writes all bytes into a new temporary file beside `path`, flushes it and
// moves it over `path`; the move is tried up to 8 times 150 ms apart (a
// closing renderer may still hold its file), blocking the calling thread
// for up to about 1.05 s. On failure the temporary file is gone and an
// existing file at `path` is untouched. The failure text names the path
// and the error (of the last attempt), then asks the user to close the
// renderer.
Status write_file_with_retry(const std::filesystem::path& path, ByteView bytes);

// Turns the bare OS text of a failed write into the user's text.
using WriteFailureText = function_ref<std::string(const std::string& os_error)>;

// Streams a payload entry to disk: decoded piece by piece into a
// new temporary file beside `target`, its size and CRC-32 checked on the
// way, flushed, and only then moved over `target`, the move tried
// `replace_attempts` times 150 ms apart. A payload fault fails with the
// reader's text, a write fault with `describe`'s wording of the OS text;
// either way the temporary file is removed and an existing target is left
// untouched. Returns the number of bytes written.
Result<std::uint64_t> write_entry_file(const PayloadEntry& entry,
                                       const std::filesystem::path& target, int replace_attempts,
                                       WriteFailureText describe);

// The first half of write_entry_file: the entry decoded and checked into a
// new temporary file beside `target`, flushed and held, the target not
// touched yet. Failures as write_entry_file's; the temporary file is then
// gone.
Result<StagedFile> stage_entry(const PayloadEntry& entry, const std::filesystem::path& target,
                               WriteFailureText describe);

// write_entry_file with the rule and text of write_file_with_retry.
Result<std::uint64_t> write_entry_with_retry(const PayloadEntry& entry,
                                             const std::filesystem::path& target);

// Writes %LOCALAPPDATA%\VANTIRO\vantiro_path.txt (the exe path) and
// export_dir.txt (the export folder), %APPDATA% standing in when
// LOCALAPPDATA is not set, then best-effort the export folder note next to
// the exe. The data folder is reached (and made) as `places` says
// (ProvenFolder: elevated, no link on the way from the profile folder) and
// each file is written new and moved into place through it, so a link at
// either name is replaced, never written through. Errors are the bare OS
// text; nothing is retried.
Status write_app_data_files(const std::filesystem::path& exe_path,
                            const std::filesystem::path& export_dir,
                            const UserPlaces& places = current_user_places());

// What of write_app_data_files can fail before an earlier file is
// touched: the data folder found, proven and made, and its two files
// written under temporary names in it, to be placed in this order. Errors
// as write_app_data_files'.
Result<std::vector<StagedEntry>> stage_app_data_files(const std::filesystem::path& exe_path,
                                                      const std::filesystem::path& export_dir,
                                                      const UserPlaces& places);

// Writes a whole file in one attempt as a new file moved over `path` (a
// link at `path` is replaced, not written through). The error text is the
// bare OS text.
Status write_file_in_place(const std::filesystem::path& path, ByteView bytes);

// Deletes %LOCALAPPDATA%\VANTIRO\vantiro_path.txt and export_dir.txt (a
// link under either name as a link), reaching the folder as `places` says
// (ProvenFolder), then that folder when nothing else is left in it. Does
// nothing when LOCALAPPDATA is not set (the %APPDATA% copy an install may
// have written then stays) or when the data folder is a link: what a link
// points to is not the program's to delete.
RemovalTally remove_app_data_files(const UserPlaces& places);

// The uninstaller step's line, also the line a failure to stage or place
// the uninstaller reports.
inline constexpr std::string_view UNINSTALLER_STEP_LINE =
    "Creating GUI Uninstaller & system registration...";

// The files of one install, decoded, checked and written whole under
// temporary names beside their targets, waiting to be moved into place.
// What is not moved is removed with this object.
struct StagedApplication {
  std::optional<StagedFile> renderer;
  std::uint64_t renderer_size = 0;
  Bytes plugin_archive;                    // unpacked per SketchUp year later
  std::optional<StagedFile> plugin_copy;   // absent when it could not be staged
  // The payload's, else a copy of the running program; absent when there
  // is nothing to place (the program unknown, or already that file).
  std::optional<StagedFile> uninstaller;
  std::vector<StagedEntry> data_files;     // the data folder's, with system registration

  // The temporary files, which clean-ups of this run must leave alone.
  std::vector<std::filesystem::path> temporary_paths() const;
};

// Everything of the application files and uninstaller steps that can fail
// before an earlier installation is touched: the installation and export
// folders (with their parents) are created (create_folders_for: elevated,
// a link on the way from the profile is refused), the data files are
// staged in their proven data folder (with system registration), and the
// renderer, the plugin archive copy and the uninstaller (the payload's, or
// a copy of the running program) are staged. Reports nothing while it
// succeeds; a failure reports the failing step's own line (42, 46, 64 or
// 90) and ends with that step's text. Temporary files of a failed run are
// removed.
Result<StagedApplication> stage_application_files(const AppFilesOptions& options,
                                                  const PayloadTable& payload, ProgressSink& sink);

// Install steps at 42 to 70 percent: installation folder, renderer,
// plugin archive copy, export folder and data files, the staged files
// moved into place. The uninstaller goes first, silently (its step at 90
// only reports): a move that fails later, the renderer's when a running
// copy would not let go, then leaves an installation its own uninstaller
// can remove. A failure to place the uninstaller reports its step's line.
// An error ends the install; whatever was placed before it stays.
Result<AppFilesResult> write_application_files(const AppFilesOptions& options,
                                               StagedApplication& staged, ProgressSink& sink);

}  // namespace vantiro
