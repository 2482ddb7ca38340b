#include "install/cleanup.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/child_environment.h"
#include "common/environment.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/process.h"
#include "common/staged_file.h"
#include "common/text.h"
#include "install/app_files.h"
#include "install/folders.h"
#include "system/registry/registry.h"
#include "system/shell/shell.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view AI_FOLDER = "ai";
// The data file holds one path; anything larger is not one.
constexpr std::uint64_t MAX_DATA_FILE_BYTES = 64 * 1024;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// End of the path component that starts at `from`.
std::size_t component_end(std::wstring_view text, std::size_t from) {
  std::size_t i = std::min(from, text.size());
  while (i < text.size() && !is_separator(text[i])) ++i;
  return i;
}

bool equals_ignoring_case(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Length of the part of a path that names a volume rather than a folder on
// it: "C:", "\\server\share", "\\?\C:", "\\?\UNC\server\share", "\\.\dev".
std::size_t prefix_length(std::wstring_view text) {
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    const bool device_namespace = text.size() >= 4 && (text[2] == L'?' || text[2] == L'.') &&
                                  is_separator(text[3]);
    if (!device_namespace) return component_end(text, component_end(text, 2) + 1);
    const std::size_t first_end = component_end(text, 4);
    if (text[2] == L'?' && equals_ignoring_case(text.substr(4, first_end - 4), L"UNC")) {
      return component_end(text, component_end(text, first_end + 1) + 1);
    }
    return first_end;
  }
  if (text.size() >= 2 && text[1] == L':') return 2;
  return 0;
}

// The folder that contains `path`, or nothing when the path is only a
// volume and root (C:\, \\server\share\) or empty. A bare name's parent
// is the empty path. Trailing separators do not count as a component.
std::optional<fs::path> parent_of(const fs::path& path) {
  const std::wstring_view text = path.native();
  std::size_t root_end = prefix_length(text);
  while (root_end < text.size() && is_separator(text[root_end])) ++root_end;
  std::size_t end = text.size();
  while (end > root_end && is_separator(text[end - 1])) --end;
  if (end == root_end) return std::nullopt;
  std::size_t parent_end = end;
  while (parent_end > root_end && !is_separator(text[parent_end - 1])) --parent_end;
  while (parent_end > root_end && is_separator(text[parent_end - 1])) --parent_end;
  return fs::path(std::wstring(text.substr(0, parent_end)));
}

// The path as the file system resolves it (links followed, long names),
// through a handle; nothing when it cannot be opened.
std::optional<fs::path> resolved(const fs::path& path) {
  unique_hfile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  return final_path_of(file.get());
}

// The text two spellings of one path share: separators as backslashes,
// none at the end, no "\\?\" prefix (which long final paths keep),
// lower-cased.
std::string comparable(const fs::path& path) {
  std::string text = display(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  if (text.starts_with("\\\\?\\UNC\\")) {
    text.replace(0, 8, "\\\\");
  } else if (text.starts_with("\\\\?\\")) {
    text.erase(0, 4);
  }
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return lower_case(text);
}

// A path that names its folder outright: a drive path ("C:\...") or a UNC
// path ("\\server\share\..."), without a "." or ".." component. A relative
// path depends on the current folder (System32 in an elevated process
// started by the shell); dot components let a harmless-looking text name
// another folder, "C:\Windows\.." the drive root.
bool is_plain_absolute(const fs::path& path) {
  const std::wstring_view text = path.native();
  const wchar_t letter = text.empty() ? L'\0' : static_cast<wchar_t>(text[0] | 0x20);
  const bool drive = text.size() >= 3 && letter >= L'a' && letter <= L'z' && text[1] == L':' &&
                     is_separator(text[2]);
  const bool unc = text.size() >= 3 && is_separator(text[0]) && is_separator(text[1]) &&
                   text[2] != L'?' && text[2] != L'.' && !is_separator(text[2]);
  if (!drive && !unc) return false;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = component_end(text, start);
    const std::wstring_view component = text.substr(start, end - start);
    if (component == L"." || component == L"..") return false;
    start = end + 1;
  }
  return true;
}

// A regular file named `name` in `folder`: the entry itself, not a link.
bool holds_regular_file(const fs::path& folder, std::string_view name) {
  const DWORD attributes = GetFileAttributesW(join(folder, name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// An earlier installation holds the renderer or the uninstaller; any other
// folder only ever loses the files an install writes, never a sub-folder
// or itself.
bool holds_installation(const fs::path& folder) {
  return holds_regular_file(folder, APP_EXE_NAME) || holds_regular_file(folder, UNINSTALLER_NAME);
}

// The tests of is_safe_cleanup_dir on a path already resolved to what it
// really names.
bool is_safe_real_folder(const fs::path& real, const SystemFolders& system) {
  if (!parent_of(real)) return false;
  // The entries themselves count, a link (even a dangling one) included.
  const fs::path cargo = join(real, "Cargo.toml");
  if (entry_exists(cargo) && !is_real_folder(cargo)) return false;
  if (entry_exists(join(real, ".git"))) return false;
  const std::string key = path_key(real);
  for (const fs::path& guarded : guarded_folders(system)) {
    if (path_key(guarded) == key) return false;
  }
  return true;
}

// A folder being cleaned, held open as itself so that it cannot be
// renamed, replaced or deleted by anyone else meanwhile, with the path its
// handle resolves to.
struct HeldFolder {
  unique_hfile handle;
  fs::path real;
  bool deletable = false;  // the handle can delete the folder
};

unique_hfile open_folder_itself(const fs::path& folder, DWORD access) {
  return unique_hfile(CreateFileW(folder.c_str(),
                                  access | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
}

std::optional<HeldFolder> hold_real_folder(const fs::path& folder) {
  HeldFolder held;
  held.handle = open_folder_itself(folder, DELETE);
  held.deletable = held.handle.valid();
  // A process working in the folder keeps it from being deleted, not
  // from being cleaned.
  if (!held.handle) held.handle = open_folder_itself(folder, 0);
  if (!held.handle) return std::nullopt;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(held.handle.get(), FileAttributeTagInfo, &info, sizeof info) ||
      classify_entry(info.FileAttributes, info.ReparseTag) != EntryKind::folder) {
    return std::nullopt;
  }
  std::optional<fs::path> real = final_path_of(held.handle.get());
  if (!real) return std::nullopt;
  held.real = std::move(*real);
  return held;
}

// Removes the held folder when it is empty; otherwise nothing happens.
void remove_if_empty(const HeldFolder& folder) {
  if (!folder.deletable) return;
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(folder.handle.get(), FileDispositionInfo, &disposition,
                             sizeof disposition);
}

void wait(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// A trimmed, non-empty registry text as a candidate folder.
void add_registered(std::vector<fs::path>& candidates, std::string_view key,
                    std::string_view value_name) {
  const std::optional<std::string> value = read_user_string(key, value_name);
  if (!value) return;
  const std::string_view folder = trim(*value);
  if (!folder.empty()) candidates.push_back(path_from_utf8(folder));
}

// The folder of the exe path recorded in the per-user data file, which a
// later install reads back. Only a small regular file counts.
void add_recorded(std::vector<fs::path>& candidates, const fs::path& local_app_data) {
  const Result<Bytes> bytes = read_regular_file(
      join_all(local_app_data, {DATA_FOLDER_NAME, APP_PATH_FILE_NAME}), MAX_DATA_FILE_BYTES);
  if (!bytes) return;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (utf8_error(text)) return;
  std::string_view exe = trim(text);
  while (!exe.empty() && exe.front() == '"') exe.remove_prefix(1);
  while (!exe.empty() && exe.back() == '"') exe.remove_suffix(1);
  if (std::optional<fs::path> folder = parent_of(path_from_utf8(exe))) {
    candidates.push_back(std::move(*folder));
  }
}

// A candidate read from the registry or the data file (places the user
// controls, cleaned with an administrator's rights) counts only when it
// names the folder outright and the folder itself, not through a link
// (its final path is the path given), and is an earlier installation.
bool is_usable_candidate(const fs::path& candidate, const SystemFolders& system) {
  if (!is_plain_absolute(candidate)) return false;
  const std::optional<HeldFolder> held = hold_real_folder(candidate);
  if (!held || comparable(held->real) != comparable(candidate)) return false;
  return holds_installation(held->real) && is_safe_real_folder(held->real, system);
}

}  // namespace

void close_running_instances(const SystemFolders& system) {
  const fs::path taskkill = join(system.system, "taskkill.exe");
  if (!is_file(taskkill)) return;
  const ChildEnvironment environment = system_environment(system, machine_temp_folder(system));
  const std::string image(APP_EXE_NAME);
  if (run_hidden(taskkill, {"/IM", image}, environment) == 0) {
    wait(250ms);
    run_hidden(taskkill, {"/IM", image, "/F"}, environment);
    wait(300ms);
  } else if (run_hidden(taskkill, {"/IM", image, "/F"}, environment) == 0) {
    wait(300ms);
  }
}

std::string path_key(const fs::path& path) {
  const std::optional<fs::path> real = resolved(path);
  std::string text = display(real ? *real : path);
  if (text.size() > 3 && text.starts_with("\\\\?\\")) text.erase(0, 4);
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return lower_case(text);
}

bool holds_product_files(const fs::path& folder) { return holds_installation(folder); }

bool is_proven_installation(const fs::path& folder, const SystemFolders& system) {
  return is_usable_candidate(folder, system);
}

bool is_safe_cleanup_dir(const fs::path& folder, const SystemFolders& system) {
  if (!is_plain_absolute(folder)) return false;
  return is_safe_real_folder(resolved(folder).value_or(folder), system);
}

std::vector<fs::path> find_previous_installations(const SystemFolders& system) {
  std::vector<fs::path> candidates;
  add_registered(candidates, APPLICATION_KEY, "InstallDir");
  add_registered(candidates, UNINSTALL_KEY, "InstallLocation");
  if (const std::optional<std::string> local = env_var("LOCALAPPDATA")) {
    add_recorded(candidates, path_from_utf8(*local));
  }
  if (const std::optional<fs::path> folder = per_user_install_dir()) candidates.push_back(*folder);
  if (const std::optional<fs::path> folder = machine_install_dir()) candidates.push_back(*folder);

  std::vector<fs::path> found;
  std::vector<std::string> seen;
  for (fs::path& candidate : candidates) {
    if (!is_usable_candidate(candidate, system)) continue;
    std::string key = path_key(candidate);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    found.push_back(std::move(candidate));
  }
  return found;
}

std::size_t clean_install_dir(const fs::path& folder, const std::optional<fs::path>& keep,
                              bool remove_folder, const SystemFolders& system,
                              std::span<const fs::path> staged) {
  if (!is_plain_absolute(folder)) return 0;
  // A write killed half-way leaves its temporary file beside the target,
  // which would keep the folder from ever being removed. These go before
  // the folder is held: listing it needs delete sharing the hold refuses.
  for (std::string_view name : cleanup_file_names) {
    remove_staged_leftovers(join(folder, name), staged);
  }
  // Everything below goes through the folder held here, so the folder that
  // was checked is the one cleaned. Held again, it must
  // still be the folder the path names itself: a candidate checked a moment
  // ago may have been swapped for a link since.
  const std::optional<HeldFolder> held = hold_real_folder(folder);
  if (!held || !is_at_path(held->handle.get(), folder) || !is_safe_real_folder(held->real, system)) {
    return 0;
  }
  const bool installation = holds_installation(held->real);
  const std::optional<std::string> keep_key =
      keep ? std::optional<std::string>(path_key(*keep)) : std::nullopt;

  // The entries go through the held folder's handle, never by path: a
  // name above the folder swapped for a link since it was checked must not
  // lead a removal into another folder.
  std::size_t removed = 0;
  for (std::string_view name : cleanup_file_names) {
    const fs::path file = join(held->real, name);
    if (keep_key && path_key(file) == *keep_key) continue;
    if (remove_entry_in(held->handle.get(), widen(name), EntryShape::file) == Removal::removed) {
      ++removed;
    }
  }
  if (!installation) return removed;
  if (is_real_folder(join(held->real, AI_FOLDER)) &&
      remove_entry_in(held->handle.get(), widen(AI_FOLDER), EntryShape::tree) == Removal::removed) {
    ++removed;
  }
  if (remove_folder) remove_if_empty(*held);
  return removed;
}

void remove_previous_installations(ProgressSink& sink, const std::string& target_key,
                                   const std::optional<fs::path>& keep, bool add_shortcuts,
                                   const UserPlaces& places, const SystemFolders& system,
                                   std::span<const fs::path> staged) {
  sink.report(36, "Checking for running VANTIRO & previous installations...");
  close_running_instances(system);
  for (const fs::path& folder : find_previous_installations(system)) {
    if (path_key(folder) == target_key) continue;  // cleaned by the install itself, kept
    const std::size_t removed = clean_install_dir(folder, keep, true, system, staged);
    if (removed > 0) {
      sink.report(38, "[OK] Removed previous installation from " + display(folder) + " (" +
                          std::to_string(removed) + " items)");
    }
  }
  if (add_shortcuts) {
    (void)remove_desktop_shortcuts(places);
    (void)remove_start_menu_group(places);
  }
}

}  // namespace vantiro
