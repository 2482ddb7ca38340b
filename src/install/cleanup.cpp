#include "install/cleanup.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/environment.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/process.h"
#include "common/text.h"
#include "install/app_files.h"
#include "install/folders.h"
#include "system/registry/registry.h"
#include "system/shell/shell.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr wchar_t TASKKILL_PATH[] = L"C:\\Windows\\System32\\taskkill.exe";
constexpr std::string_view AI_FOLDER = "ai";
constexpr std::string_view GUARDED_FOLDER_VARIABLES[] = {"USERPROFILE", "LOCALAPPDATA", "APPDATA",
                                                         "ProgramFiles", "ProgramFiles(x86)"};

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

// The path as the file system resolves it (links followed), in the
// "\\?\" form; nothing when it cannot be opened.
std::optional<std::wstring> final_path(const fs::path& path) {
  unique_hfile file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetFinalPathNameByHandleW(file.get(), text.data(),
                                                static_cast<DWORD>(text.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got == 0) return std::nullopt;
    if (got < text.size()) {
      text.resize(got);
      return text;
    }
    text.resize(got);  // too small: `got` is the size needed
  }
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

// The folder of the exe path recorded in the per-user data file.
void add_recorded(std::vector<fs::path>& candidates, const fs::path& local_app_data) {
  const Result<Bytes> bytes =
      read_file(join_all(local_app_data, {DATA_FOLDER_NAME, APP_PATH_FILE_NAME}));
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

// A default installation folder, when it holds the renderer or uninstaller.
void add_default(std::vector<fs::path>& candidates, const fs::path& folder) {
  if (is_file(join(folder, APP_EXE_NAME)) || is_file(join(folder, UNINSTALLER_NAME))) {
    candidates.push_back(folder);
  }
}

}  // namespace

void close_running_instances() {
  const fs::path taskkill = TASKKILL_PATH;
  if (!is_file(taskkill)) return;
  const std::string image(APP_EXE_NAME);
  if (run_hidden(taskkill, {"/IM", image}) == 0) {
    wait(250ms);
    run_hidden(taskkill, {"/IM", image, "/F"});
    wait(300ms);
  } else if (run_hidden(taskkill, {"/IM", image, "/F"}) == 0) {
    wait(300ms);
  }
}

std::string path_key(const fs::path& path) {
  const std::optional<std::wstring> resolved = final_path(path);
  std::string text = resolved ? narrow(*resolved) : display(path);
  if (text.size() > 3 && text.starts_with("\\\\?\\")) text.erase(0, 4);
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return lower_case(text);
}

bool is_safe_cleanup_dir(const fs::path& folder) {
  if (folder.empty() || !parent_of(folder)) return false;
  if (is_file(join(folder, "Cargo.toml"))) return false;
  if (path_exists(join(folder, ".git"))) return false;
  const std::string key = path_key(folder);
  for (std::string_view variable : GUARDED_FOLDER_VARIABLES) {
    const std::optional<std::string> guarded = env_var(variable);
    if (guarded && path_key(path_from_utf8(*guarded)) == key) return false;
  }
  return true;
}

std::vector<fs::path> find_previous_installations() {
  std::vector<fs::path> candidates;
  add_registered(candidates, APPLICATION_KEY, "InstallDir");
  add_registered(candidates, UNINSTALL_KEY, "InstallLocation");
  if (const std::optional<std::string> local = env_var("LOCALAPPDATA")) {
    add_recorded(candidates, path_from_utf8(*local));
  }
  if (const std::optional<fs::path> folder = per_user_install_dir()) add_default(candidates, *folder);
  if (const std::optional<fs::path> folder = machine_install_dir()) add_default(candidates, *folder);

  std::vector<fs::path> found;
  std::vector<std::string> seen;
  for (fs::path& candidate : candidates) {
    if (!is_real_folder(candidate) || !is_safe_cleanup_dir(candidate)) continue;
    std::string key = path_key(candidate);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    found.push_back(std::move(candidate));
  }
  return found;
}

std::size_t clean_install_dir(const fs::path& folder, const std::optional<fs::path>& keep,
                              bool remove_folder) {
  if (!is_real_folder(folder) || !is_safe_cleanup_dir(folder)) return 0;
  const std::optional<std::string> keep_key =
      keep ? std::optional<std::string>(path_key(*keep)) : std::nullopt;

  std::size_t removed = 0;
  for (std::string_view name : cleanup_file_names) {
    const fs::path file = join(folder, name);
    if (!path_exists(file)) continue;
    if (keep_key && path_key(file) == *keep_key) continue;
    if (remove_file(file)) ++removed;
  }
  const fs::path ai = join(folder, AI_FOLDER);
  if (is_real_folder(ai) && remove_tree(ai)) ++removed;
  // Succeeds only for an empty folder, which is the point.
  if (remove_folder) RemoveDirectoryW(folder.c_str());
  return removed;
}

void remove_previous_installations(ProgressSink& sink, const std::string& target_key,
                                   const std::optional<fs::path>& keep, bool add_shortcuts) {
  sink.report(36, "Checking for running VANTIRO & previous installations...");
  close_running_instances();
  for (const fs::path& folder : find_previous_installations()) {
    if (path_key(folder) == target_key) continue;  // cleaned by the install itself, kept
    const std::size_t removed = clean_install_dir(folder, keep, true);
    if (removed > 0) {
      sink.report(38, "[OK] Removed previous installation from " + display(folder) + " (" +
                          std::to_string(removed) + " items)");
    }
  }
  if (add_shortcuts) {
    (void)remove_desktop_shortcuts();
    (void)remove_start_menu_group();
  }
}

}  // namespace vantiro
