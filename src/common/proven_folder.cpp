/*
 * Implements ProvenFolder, which reaches a folder from a root one name at a time and writes into
 * it by handle. Under LinkRule::refuse, names_below splits the path into names, the root is opened
 * following links, and step_down opens each name through its parent's handle, checking that it is
 * a real folder whose final path is the parent's text plus the name. Under LinkRule::follow a
 * plain path open is used instead. A write duplicates the folder handle, creates a temporary file
 * with create_staged, fills and flushes it, and StagedEntry::place renames it over the name; an
 * unplaced file is deleted through its own handle.
 */
#include "common/proven_folder.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/os_error.h"
#include "common/text.h"
#include "common/relative_open.h"
#include "common/staged_file.h"

namespace vantiro {
namespace fs = std::filesystem;
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Enough to open and list names inside a folder and read where it is.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
// How many temporary names create_staged tries while each one collides with an existing entry
// before it gives up.
constexpr int kNameAttempts = 64;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The names that lead from `root` to `path`; nothing when `path` does not
// lie at or below `root` by plain names.
std::optional<std::vector<std::wstring>> names_below(const fs::path& root, const fs::path& path) {
  // Both texts go through plain_path_text so that prefix and case-insensitive comparisons work on
  // the same form.
  const std::wstring base = plain_path_text(root.native());
  const std::wstring full = plain_path_text(path.native());
  if (base.empty() || full.size() < base.size() ||
      !same_text_ignoring_case(std::wstring_view(full).substr(0, base.size()), base)) {
    return std::nullopt;
  }
  const std::wstring_view rest = std::wstring_view(full).substr(base.size());
  // A bare prefix test would accept a sibling: root C:\Users\a against C:\Users\ab leaves rest
  // "b", which is refused here; C:\Users\a\AppData\Local leaves "\AppData\Local" and gives
  // {AppData, Local}.
  if (!rest.empty() && rest.front() != L'\\') return std::nullopt;
  std::vector<std::wstring> names;
  for (std::size_t start = 0; start < rest.size();) {
    std::size_t end = rest.find(L'\\', start);
    if (end == std::wstring_view::npos) end = rest.size();
    const std::wstring_view name = rest.substr(start, end - start);
    if (name == L"." || name == L"..") return std::nullopt;
    // Empty names from doubled or trailing backslashes are skipped; an empty rest gives an empty
    // list, meaning the path is the root itself.
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

// The final path in the same plain form names_below uses, so step_down compares like with like.
std::optional<std::wstring> final_text(HANDLE handle) {
  std::optional<fs::path> path = final_path_of(handle);
  if (!path) return std::nullopt;
  return plain_path_text(path->native());
}

// Adds a backslash only when one is missing: "C:\" and "Users" give "C:\Users", "C:\Users" and "a"
// give "C:\Users\a".
std::wstring joined(const std::wstring& folder, std::wstring_view name) {
  std::wstring text = folder;
  if (!text.empty() && !is_separator(text.back())) text += L'\\';
  text += name;
  return text;
}

// One name below an open folder, opened (or created) through that folder's
// handle as itself, and proven to be a real folder right at its place.
Result<unique_hfile> step_down(HANDLE parent, const std::wstring& parent_path, std::wstring_view name,
                               bool create_missing) {
  std::uint32_t error = 0;
  // FILE_OPEN_IF creates the folder when missing or opens the existing one; FILE_DIRECTORY_FILE
  // makes a file at that name fail rather than open.
  unique_hfile folder = open_relative(
      parent, name,
      {kFolderAccess, kShareAll, static_cast<DWORD>(create_missing ? FILE_OPEN_IF : FILE_OPEN),
       FILE_DIRECTORY_FILE},
      error);
  // A file in the way of a folder to be made reads as create_folders says.
  if (!folder && create_missing && error == ERROR_DIRECTORY) error = ERROR_ALREADY_EXISTS;
  if (!folder) return fail(os_error_text(error));
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return fail(last_os_error_text());
  }
  // ReparseTag is read only when the reparse attribute is set, so an ordinary folder goes to
  // classify_entry with tag 0.
  const DWORD tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0;
  const std::optional<std::wstring> actual = final_text(folder.get());
  // Because the entry was opened as itself, a final path other than parent plus name means it is
  // not at its expected place; that case, a link and a non-folder are all reported as
  // ERROR_CANT_ACCESS_FILE.
  if (classify_entry(info.FileAttributes, tag) != EntryKind::folder || !actual ||
      !same_text_ignoring_case(*actual, joined(parent_path, name))) {
    return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  }
  return folder;
}

// Follows links like any path open; FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a
// folder. Used for the root and for LinkRule::follow.
unique_hfile open_followed(const fs::path& path) {
  return unique_hfile(CreateFileW(path.c_str(), kFolderAccess | SYNCHRONIZE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

Status write_and_flush(HANDLE file, ByteView bytes) {
  if (Status written = write_all(file, bytes); !written) return written;
  if (!FlushFileBuffers(file)) return fail(last_os_error_text());
  return {};
}

// Marks the file for deletion through its handle (which needs DELETE access); it disappears once
// its handles close. A failure here is ignored.
void delete_through(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

// Keeps the longest containing folder: with profile C:\Users\a and local app data
// C:\Users\a\AppData\Local, a place under Local picks the latter. Absent or empty folders are
// skipped; on equal length the earlier one in the list stays.
std::optional<fs::path> anchor_of(const UserPlaces& places, const fs::path& place) {
  const UserFolders& folders = places.folders;
  std::optional<fs::path> anchor;
  std::size_t depth = 0;
  for (const std::optional<fs::path>& folder :
       {folders.profile, folders.local_app_data, folders.roaming_app_data, folders.desktop,
        folders.programs, folders.documents}) {
    if (!folder || folder->empty()) continue;
    const std::size_t length = plain_path_text(folder->native()).size();
    if (length > depth && names_below(*folder, place)) {
      anchor = folder;
      depth = length;
    }
  }
  return anchor;
}

std::optional<fs::path> user_place(const UserPlaces& places,
                                   const std::optional<fs::path>& system_folder,
                                   std::string_view variable) {
  // Under refuse the environment is never read; the system's folder, possibly absent, is returned
  // as is.
  if (places.rule == LinkRule::refuse) return system_folder;
  const std::optional<std::string> value = env_var(variable);
  if (!value) return std::nullopt;
  return path_from_utf8(*value);
}

std::optional<fs::path> local_app_data_of(const UserPlaces& places) {
  return user_place(places, places.folders.local_app_data, "LOCALAPPDATA");
}

std::optional<fs::path> roaming_app_data_of(const UserPlaces& places) {
  return user_place(places, places.folders.roaming_app_data, "APPDATA");
}

Status create_folders_for(const UserPlaces& places, const fs::path& folder) {
  // Only under refuse and only for a folder inside an anchor is the walk used; every other case
  // falls through to create_folders.
  if (places.rule == LinkRule::refuse) {
    // Windows resolves ".." in a path by its text (except in the "\\?\"
    // form), so the resolved text says whether the folder is the user's.
    const fs::path place =
        folder.native().starts_with(L"\\\\?\\") ? folder : folder.lexically_normal();
    if (const std::optional<fs::path> anchor = anchor_of(places, place)) {
      auto made = ProvenFolder::open(*anchor, place, places.rule, true);
      if (!made) return fail(made.error());
      return {};
    }
  }
  return create_folders(folder);
}

Result<ProvenFolder> ProvenFolder::open(const fs::path& root, const fs::path& path, LinkRule rule,
                                        bool create_missing) {
  // Under follow the root plays no part: the path is created and opened directly, and its final
  // path becomes the folder's path.
  if (rule == LinkRule::follow) {
    if (create_missing) {
      if (Status made = create_folders(path); !made) return fail(made.error());
    }
    unique_hfile folder = open_followed(path);
    if (!folder) return fail(last_os_error_text());
    std::optional<fs::path> real = final_path_of(folder.get());
    if (!real) return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
    return ProvenFolder(std::move(folder), std::move(*real), rule);
  }
  // The names are checked before anything is created, so a path outside the root fails without
  // making the root.
  const std::optional<std::vector<std::wstring>> names = names_below(root, path);
  if (!names) return fail(os_error_text(ERROR_BAD_PATHNAME));
  // The root is the user's own folder as the system names it, or the
  // administrator's choice: wherever it leads is where the walk starts.
  if (create_missing) {
    if (Status made = create_folders(root); !made) return fail(made.error());
  }
  unique_hfile folder = open_followed(root);
  if (!folder) return fail(last_os_error_text());
  std::optional<std::wstring> place = final_text(folder.get());
  if (!place) return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  // The expected place is extended by text after each step, since step_down has already proven the
  // new handle's final path equals it.
  for (const std::wstring& name : *names) {
    auto next = step_down(folder.get(), *place, name, create_missing);
    if (!next) return fail(next.error());
    folder = std::move(*next);
    place = joined(*place, name);
  }
  std::optional<fs::path> real = final_path_of(folder.get());
  if (!real) return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  return ProvenFolder(std::move(folder), std::move(*real), rule);
}

Result<ProvenFolder> ProvenFolder::open_place(const UserPlaces& places, const fs::path& path,
                                              bool create_missing) {
  // Under follow the path serves as its own root, so no anchor is needed.
  if (places.rule == LinkRule::follow) return open(path, path, places.rule, create_missing);
  const std::optional<fs::path> anchor = anchor_of(places, path);
  if (!anchor) return fail(os_error_text(ERROR_BAD_PATHNAME));
  return open(*anchor, path, places.rule, create_missing);
}

Result<ProvenFolder> ProvenFolder::child(std::wstring_view name, bool create_missing) const {
  const fs::path below = path_ / std::wstring(name);
  if (rule_ == LinkRule::follow) return open(path_, below, rule_, create_missing);
  // The parent's place is read again from the handle rather than taken from path_, so the check in
  // step_down compares against where the folder is now.
  const std::optional<std::wstring> place = final_text(handle_.get());
  if (!place) return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  auto folder = step_down(handle_.get(), *place, name, create_missing);
  if (!folder) return fail(folder.error());
  std::optional<fs::path> real = final_path_of(folder->get());
  if (!real) return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  return ProvenFolder(std::move(*folder), std::move(*real), rule_);
}

Removal ProvenFolder::remove(std::wstring_view name, EntryShape shape) const {
  return remove_entry_in(handle_.get(), name, shape);
}

// When place fails, the staged entry's destructor deletes the temporary file as it goes out of
// scope.
Status ProvenFolder::write(std::wstring_view name, ByteView bytes, std::uint32_t* os_error) const {
  auto staged = stage(name, bytes, os_error);
  if (!staged) return fail(staged.error());
  return staged->place(os_error);
}

Result<unique_hfile> ProvenFolder::create_staged(std::wstring_view name,
                                                 std::uint32_t* os_error) const {
  std::uint32_t error = ERROR_FILE_EXISTS;
  unique_hfile file;
  // The loop runs only while the last attempt failed because the name existed (the initial value
  // lets it start); FILE_CREATE never opens an existing entry. After 64 collisions the error is
  // ERROR_FILE_EXISTS's text.
  for (int attempt = 0; attempt < kNameAttempts && !file && error == ERROR_FILE_EXISTS; ++attempt) {
    const Result<std::wstring> temporary = staged_name(name);
    if (!temporary) return fail(temporary.error());
    file = open_relative(handle_.get(), *temporary,
                         {GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                          FILE_CREATE, FILE_NON_DIRECTORY_FILE},
                         error);
    // Both codes for an existing name keep the loop going; any other error ends it.
    if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
  }
  if (!file) {
    if (os_error) *os_error = error;
    return fail(os_error_text(error));
  }
  return file;
}

Result<StagedEntry> ProvenFolder::stage(std::wstring_view name, ByteView bytes,
                                        std::uint32_t* os_error) const {
  const auto failed = [&](std::uint32_t error) {
    if (os_error) *os_error = error;
    return fail(os_error_text(error));
  };
  unique_hfile folder;
  // The StagedEntry gets its own folder handle, so it stays usable after this ProvenFolder is
  // gone.
  if (!DuplicateHandle(GetCurrentProcess(), handle_.get(), GetCurrentProcess(), folder.put(), 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return failed(GetLastError());
  }
  Result<unique_hfile> staged = create_staged(name, os_error);
  if (!staged) return fail(staged.error());
  unique_hfile file = std::move(*staged);
  if (Status written = write_and_flush(file.get(), bytes); !written) {
    // The partly written file is deleted through its handle before that handle is closed.
    delete_through(file.get());
    // The text says what went wrong; the code only that the write did.
    if (os_error) *os_error = ERROR_WRITE_FAULT;
    return fail(written.error());
  }
  return StagedEntry(std::move(folder), std::move(file), std::wstring(name));
}

StagedEntry::~StagedEntry() {
  // Only a file that was never placed is deleted; place empties file_ on success.
  if (file_) delete_through(file_.get());
}

Status StagedEntry::place(std::uint32_t* os_error) {
  // The rename replaces whatever is at the name. On failure file_ is kept, so place can be called
  // again or the destructor removes it.
  if (const std::uint32_t failed = rename_relative(file_.get(), folder_.get(), name_, true)) {
    if (os_error) *os_error = failed;
    return fail(os_error_text(failed));
  }
  file_.reset();
  return {};
}

}  // namespace vantiro
