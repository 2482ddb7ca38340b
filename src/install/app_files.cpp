#include "install/app_files.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/environment.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/staged_file.h"
#include "common/text.h"

namespace vantiro {
namespace fs = std::filesystem;
namespace {

constexpr int kWriteAttempts = 8;
constexpr auto kWriteRetryDelay = std::chrono::milliseconds(150);
constexpr DWORD kCopyPiece = 256u << 10;

// The steps' lines and failure texts, shared by the staging (which reports
// a step only when it fails there) and the steps themselves.
constexpr std::string_view kExtractingLine = "Extracting & verifying VANTIRO.exe...";
std::string install_folder_line(const std::string& dir) {
  return "Creating installation folder: " + dir;
}
std::string export_folder_line(const std::string& dir) { return "Configuring export folder: " + dir; }
std::string cannot_create_text(std::string_view folder, const std::string& dir,
                               const std::string& error) {
  return "Cannot create " + std::string(folder) + " folder '" + dir + "': " + error;
}

// Paths go into the data files as UTF-8, no BOM, no quotes, no line end.
ByteView text_bytes(const std::string& text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

Status write_path_text(const fs::path& file, const fs::path& content) {
  const std::string text = display(content);
  return write_file_in_place(file, text_bytes(text));
}

Result<Bytes> extract_named(const PayloadTable& payload, std::string_view name) {
  auto entry = find_entry(payload, name);
  if (!entry) return fail(entry.error());
  return extract_entry(**entry);
}

std::string close_renderer_text(const fs::path& path, const std::string& error) {
  return "Failed to write '" + display(path) + "': " + error +
         "\nPlease ensure VANTIRO is closed before installing.";
}

// The last step of every staged write: the move over the target, which a
// program still holding the target can refuse for a while.
Status replace_with_retry(StagedFile& staged, int attempts) {
  Status last;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    last = staged.replace_target();
    if (last) return {};
    if (attempt < attempts) std::this_thread::sleep_for(kWriteRetryDelay);
  }
  return last;
}

// Writes `target` through a StagedFile that `fill` fills: create, fill,
// flush, then the move over the target with retries. `fill` words its own
// failures; the others are `describe`'s wording of the OS text.
Status write_staged(const fs::path& target, std::uint64_t size, int attempts,
                    WriteFailureText describe, function_ref<Status(StagedFile&)> fill) {
  auto staged = StagedFile::create(target, size);
  if (!staged) return fail(describe(staged.error()));
  if (Status filled = fill(*staged); !filled) return filled;
  if (Status finished = staged->finish(); !finished) return fail(describe(finished.error()));
  if (Status replaced = replace_with_retry(*staged, attempts); !replaced) {
    return fail(describe(replaced.error()));
  }
  return {};
}

// The decoded bytes written through the staged file, as they come; the
// write failures worded as the caller says.
class StagedFileSink final : public DecodeSink {
 public:
  StagedFileSink(StagedFile& file, WriteFailureText describe) : file_(file), describe_(describe) {}
  Status write(ByteView piece) override { return worded(file_.write(piece)); }
  Status restart() override { return worded(file_.rewind()); }

 private:
  Status worded(Status status) const {
    if (!status) return fail(describe_(status.error()));
    return {};
  }

  StagedFile& file_;
  WriteFailureText describe_;
};

// Files go in the order they were staged; the first that cannot be placed
// ends it, with the bare OS text.
Status place_data_files(std::vector<StagedEntry>& files) {
  for (StagedEntry& file : files) {
    if (Status placed = file.place(); !placed) return placed;
  }
  return {};
}

// The note next to the exe is a convenience; the data folder is what a
// later install reads.
void write_export_note(const fs::path& exe_path, const fs::path& export_dir) {
  if (exe_path.has_parent_path()) {
    (void)write_path_text(join(exe_path.parent_path(), EXPORT_DIR_FILE_NAME), export_dir);
  }
}

// A byte-for-byte copy of `source` staged beside `target`, read through
// one handle in pieces: the setup program carries the whole payload, none
// of which needs to pass through memory at once. The error text is the
// bare OS text.
Result<StagedFile> stage_copy(const fs::path& source, const fs::path& target) {
  const unique_hfile from(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!from) return fail(last_os_error_text());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(from.get(), &size)) return fail(last_os_error_text());
  auto staged = StagedFile::create(target, static_cast<std::uint64_t>(size.QuadPart));
  if (!staged) return fail(staged.error());
  std::vector<std::uint8_t> piece(kCopyPiece);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from.get(), piece.data(), kCopyPiece, &got, nullptr)) return fail(last_os_error_text());
    if (got == 0) break;
    if (Status written = staged->write(ByteView(piece.data(), got)); !written) return fail(written.error());
  }
  if (Status finished = staged->finish(); !finished) return fail(finished.error());
  return std::move(*staged);
}

// The uninstaller to place, if any: the payload's entry, else a copy of
// the running program unless that already is the target. Failures are
// the step's own texts.
Result<std::optional<StagedFile>> stage_uninstaller(const AppFilesOptions& options,
                                                    const PayloadTable& payload) {
  const fs::path target = join(options.install_dir, UNINSTALLER_NAME);
  if (auto entry = find_entry(payload, ENTRY_UNINSTALLER)) {
    auto staged = stage_entry(**entry, target, [&](const std::string& error) {
      return close_renderer_text(target, error);
    });
    if (!staged) return fail(staged.error());
    return std::optional<StagedFile>(std::move(*staged));
  }
  // The setup program contains the uninstaller, so a copy of it serves.
  const auto& running = options.running_program;
  if (!running || *running == target) return std::optional<StagedFile>();
  auto copy = stage_copy(*running, target);
  if (!copy) return fail("Failed to copy Uninstaller '" + display(target) + "': " + copy.error());
  return std::optional<StagedFile>(std::move(*copy));
}

// First of the moves, so that the uninstall entry never names a missing
// program while a later move can still fail.
Result<fs::path> place_uninstaller(const fs::path& install_dir, StagedApplication& staged) {
  (void)remove_file(join(install_dir, UNINSTALLER_SCRIPT_NAME));
  const fs::path target = join(install_dir, UNINSTALLER_NAME);
  if (!staged.uninstaller) return target;
  if (Status placed = replace_with_retry(*staged.uninstaller, kWriteAttempts); !placed) {
    return fail(close_renderer_text(target, placed.error()));
  }
  return target;
}

}  // namespace

Status write_file_in_place(const fs::path& path, ByteView bytes) {
  const auto bare = [](const std::string& error) { return error; };
  return write_staged(path, bytes.size(), 1, bare, [&](StagedFile& file) { return file.write(bytes); });
}

Status write_file_with_retry(const fs::path& path, ByteView bytes) {
  const auto describe = [&](const std::string& error) { return close_renderer_text(path, error); };
  return write_staged(path, bytes.size(), kWriteAttempts, describe, [&](StagedFile& file) -> Status {
    if (Status written = file.write(bytes); !written) return fail(describe(written.error()));
    return {};
  });
}

Result<StagedFile> stage_entry(const PayloadEntry& entry, const fs::path& target,
                               WriteFailureText describe) {
  // Only a stored entry's size is known before it is decoded; a compressed
  // one reserves nothing, so that a size field that lies cannot claim room
  // (or fail for the lack of it) that the stream never fills.
  auto staged = StagedFile::create(target, entry.compression == 0 ? entry.data.size() : 0);
  if (!staged) return fail(describe(staged.error()));
  StagedFileSink sink(*staged, describe);
  if (auto decoded = decode_entry(entry, sink); !decoded) return fail(decoded.error());
  if (Status finished = staged->finish(); !finished) return fail(describe(finished.error()));
  return std::move(*staged);
}

Result<std::uint64_t> write_entry_file(const PayloadEntry& entry, const fs::path& target,
                                       int replace_attempts, WriteFailureText describe) {
  auto staged = stage_entry(entry, target, describe);
  if (!staged) return fail(staged.error());
  if (Status replaced = replace_with_retry(*staged, replace_attempts); !replaced) {
    return fail(describe(replaced.error()));
  }
  return entry.original_size;
}

Result<std::uint64_t> write_entry_with_retry(const PayloadEntry& entry, const fs::path& target) {
  return write_entry_file(entry, target, kWriteAttempts, [&](const std::string& error) {
    return close_renderer_text(target, error);
  });
}

Result<std::vector<StagedEntry>> stage_app_data_files(const fs::path& exe_path,
                                                      const fs::path& export_dir,
                                                      const UserPlaces& places) {
  std::optional<fs::path> base = local_app_data_of(places);
  if (!base) base = roaming_app_data_of(places);
  if (!base) return fail("LOCALAPPDATA environment variable not set");

  const fs::path data_folder = join(*base, DATA_FOLDER_NAME);
  auto folder = ProvenFolder::open_place(places, data_folder, true);
  if (!folder) return fail(folder.error());
  std::vector<StagedEntry> files;
  for (const auto& [name, content] : {std::pair{APP_PATH_FILE_NAME, &exe_path},
                                      std::pair{EXPORT_DIR_FILE_NAME, &export_dir}}) {
    const std::string text = display(*content);
    auto staged = folder->stage(widen(name), text_bytes(text));
    if (!staged) return fail(staged.error());
    files.push_back(std::move(*staged));
  }
  return files;
}

Status write_app_data_files(const fs::path& exe_path, const fs::path& export_dir,
                            const UserPlaces& places) {
  auto staged = stage_app_data_files(exe_path, export_dir, places);
  if (!staged) return fail(staged.error());
  if (Status placed = place_data_files(*staged); !placed) return placed;
  write_export_note(exe_path, export_dir);
  return {};
}

RemovalTally remove_app_data_files(const UserPlaces& places) {
  RemovalTally result;
  const std::optional<fs::path> local = local_app_data_of(places);
  if (!local) return result;
  const fs::path data_folder = join(*local, DATA_FOLDER_NAME);
  if (!entry_exists(data_folder)) return result;
  auto parent = ProvenFolder::open_place(places, *local);
  auto folder = parent && is_real_folder(data_folder)
                    ? parent->child(widen(DATA_FOLDER_NAME), false)
                    : Result<ProvenFolder>(fail(os_error_text(ERROR_CANT_ACCESS_FILE)));
  if (!folder) {
    result.refused.push_back(data_folder);
    return result;
  }
  for (const std::string_view name : {APP_PATH_FILE_NAME, EXPORT_DIR_FILE_NAME}) {
    (void)result.count(folder->remove(widen(name), EntryShape::file), join(data_folder, name));
  }
  // Through the proven parent's handle, never by path: a name on the way
  // swapped for a link since the proof must not lead the removal to some
  // other empty folder. Anything left in it keeps it.
  (void)parent->remove(widen(DATA_FOLDER_NAME), EntryShape::empty_folder);
  return result;
}

std::vector<fs::path> StagedApplication::temporary_paths() const {
  std::vector<fs::path> paths;
  for (const std::optional<StagedFile>* file : {&renderer, &plugin_copy, &uninstaller}) {
    if (*file) paths.push_back((*file)->temporary_path());
  }
  return paths;
}

Result<StagedApplication> stage_application_files(const AppFilesOptions& options,
                                                  const PayloadTable& payload, ProgressSink& sink) {
  const std::string install_dir = display(options.install_dir);
  const std::string export_dir = display(options.export_dir);
  if (auto made = create_folders_for(options.user_places, options.install_dir); !made) {
    sink.report(42, install_folder_line(install_dir));
    return fail(cannot_create_text("installation", install_dir, made.error()));
  }
  if (auto made = create_folders_for(options.user_places, options.export_dir); !made) {
    sink.report(64, export_folder_line(export_dir));
    return fail(cannot_create_text("export", export_dir, made.error()));
  }

  StagedApplication staged;
  const fs::path exe_path = join(options.install_dir, APP_EXE_NAME);
  if (options.register_system) {
    auto data_files = stage_app_data_files(exe_path, options.export_dir, options.user_places);
    if (!data_files) {
      sink.report(64, export_folder_line(export_dir));
      return fail(data_files.error());
    }
    staged.data_files = std::move(*data_files);
  }

  const auto payload_fault = [&](const std::string& text) -> Failure {
    sink.report(46, kExtractingLine);
    return fail(text);
  };
  auto exe = find_entry(payload, ENTRY_APP_EXE);
  if (!exe) return payload_fault(exe.error());
  auto renderer = stage_entry(**exe, exe_path, [&](const std::string& error) {
    return close_renderer_text(exe_path, error);
  });
  if (!renderer) return payload_fault(renderer.error());
  staged.renderer.emplace(std::move(*renderer));
  staged.renderer_size = (*exe)->original_size;

  auto archive = extract_named(payload, ENTRY_PLUGIN_RBZ);
  if (!archive) return payload_fault(archive.error());
  staged.plugin_archive = std::move(*archive);
  // The plugin is unpacked from these bytes; the install does not depend on
  // the copy on disk, so a copy that cannot be staged is simply left out.
  const fs::path copy_path = join(options.install_dir, PLUGIN_RBZ_NAME);
  if (auto copy = StagedFile::create(copy_path, staged.plugin_archive.size());
      copy && copy->write(staged.plugin_archive) && copy->finish()) {
    staged.plugin_copy.emplace(std::move(*copy));
  }

  auto uninstaller = stage_uninstaller(options, payload);
  if (!uninstaller) {
    sink.report(90, UNINSTALLER_STEP_LINE);
    return fail(uninstaller.error());
  }
  if (*uninstaller) staged.uninstaller.emplace(std::move(**uninstaller));
  return staged;
}

Result<AppFilesResult> write_application_files(const AppFilesOptions& options,
                                               StagedApplication& staged, ProgressSink& sink) {
  const std::string install_dir = display(options.install_dir);
  const std::string export_dir = display(options.export_dir);

  sink.report(42, install_folder_line(install_dir));
  if (auto made = create_folders_for(options.user_places, options.install_dir); !made) {
    return fail(cannot_create_text("installation", install_dir, made.error()));
  }
  AppFilesResult result;
  auto uninstaller = place_uninstaller(options.install_dir, staged);
  if (!uninstaller) {
    sink.report(90, UNINSTALLER_STEP_LINE);
    return fail(uninstaller.error());
  }
  result.uninstaller_path = std::move(*uninstaller);

  sink.report(46, kExtractingLine);
  result.exe_path = join(options.install_dir, APP_EXE_NAME);
  if (Status placed = replace_with_retry(*staged.renderer, kWriteAttempts); !placed) {
    return fail(close_renderer_text(result.exe_path, placed.error()));
  }
  result.exe_size = staged.renderer_size;
  sink.report(58, "[OK] Installed VANTIRO.exe (" + megabytes_2dp(result.exe_size) +
                      " MB, CRC32 verified)");

  result.plugin_archive = std::move(staged.plugin_archive);
  if (staged.plugin_copy) (void)staged.plugin_copy->replace_target();

  sink.report(64, export_folder_line(export_dir));
  if (auto made = create_folders_for(options.user_places, options.export_dir); !made) {
    return fail(cannot_create_text("export", export_dir, made.error()));
  }
  if (options.register_system) {
    if (Status placed = place_data_files(staged.data_files); !placed) return fail(placed.error());
  }
  write_export_note(result.exe_path, options.export_dir);
  sink.report(70, "[OK] Export folder & VANTIRO app path registered");
  return result;
}

}  // namespace vantiro
