#include "common/file_system.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "common/handle.h"
#include "common/os_error.h"

namespace vantiro {
namespace fs = std::filesystem;
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The reparse tag of the entry at `path` itself, or 0 when it cannot be
// read (classify_entry then takes the entry for a link).
DWORD reparse_tag_of(const fs::path& path) {
  unique_hfile handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!handle) return 0;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return 0;
  }
  // A handle that did not land on the reparse point itself tells nothing.
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  return info.ReparseTag;
}

struct EntryInfo {
  DWORD attributes = 0;
  EntryKind kind = EntryKind::file;
};

// The entry at `path` itself, links not followed. On failure the thread's
// last error is the reason.
std::optional<EntryInfo> entry_info(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? reparse_tag_of(path) : 0;
  return EntryInfo{attributes, classify_entry(attributes, tag)};
}

// What `path` finally leads to, links followed; nothing when the target
// cannot be reached.
std::optional<EntryKind> followed_kind(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return classify_entry(attributes, 0);
  unique_hfile handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::nullopt;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return std::nullopt;
  }
  return classify_entry(info.FileAttributes, info.ReparseTag);
}

// Clears the read-only attribute of a file or folder that is not a link
// (on a link it would change the target). True when there was one to clear.
bool clear_read_only(const fs::path& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
  DWORD cleared = attributes & ~FILE_ATTRIBUTE_READONLY;
  if (cleared == 0) cleared = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(path.c_str(), cleared) != 0;
}

// A link goes the way of its own kind: a folder link is removed as a
// folder, which takes the link and never what it points to.
Status remove_link(const fs::path& path, DWORD attributes) {
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? RemoveDirectoryW(path.c_str())
                           : DeleteFileW(path.c_str());
  if (!removed) return fail(last_os_error_text());
  return {};
}

Status remove_plain_file(const fs::path& path, DWORD attributes) {
  if (DeleteFileW(path.c_str())) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && clear_read_only(path, attributes) &&
      DeleteFileW(path.c_str())) {
    return {};
  }
  return fail(os_error_text(error));
}

Status remove_empty_folder(const fs::path& path, DWORD attributes) {
  if (RemoveDirectoryW(path.c_str())) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && clear_read_only(path, attributes) &&
      RemoveDirectoryW(path.c_str())) {
    return {};
  }
  return fail(os_error_text(error));
}

struct Child {
  fs::path path;
  DWORD attributes = 0;
  EntryKind kind = EntryKind::file;
};

// The entries of a folder, without "." and "..". Listed completely before
// anything is deleted so that the listing does not race its own deletions.
Result<std::vector<Child>> list_folder(const fs::path& folder) {
  WIN32_FIND_DATAW found{};
  const fs::path pattern = folder / L"*";
  HANDLE raw = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (raw == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return std::vector<Child>{};
    return fail(os_error_text(error));
  }
  const scope_exit close_find([raw] { FindClose(raw); });
  std::vector<Child> children;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // The find data carry the reparse tag in dwReserved0.
    const DWORD tag =
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? found.dwReserved0 : 0;
    children.push_back(Child{folder / name, found.dwFileAttributes,
                             classify_entry(found.dwFileAttributes, tag)});
  } while (FindNextFileW(raw, &found));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) return fail(os_error_text(error));
  return children;
}

// Depth first with an explicit stack (no recursion, so depth is bounded by
// memory only). Files and links are deleted as their folder is listed; a
// folder is removed once everything below it is gone.
Status remove_folder_tree(const fs::path& root, DWORD root_attributes) {
  struct Frame {
    fs::path path;
    DWORD attributes = 0;
    bool listed = false;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{root, root_attributes, false});
  while (!stack.empty()) {
    if (stack.back().listed) {
      const Frame done = std::move(stack.back());
      stack.pop_back();
      if (auto removed = remove_empty_folder(done.path, done.attributes); !removed) return removed;
      continue;
    }
    stack.back().listed = true;
    auto children = list_folder(stack.back().path);
    if (!children) return fail(children.error());
    for (Child& child : *children) {
      Status removed;
      switch (child.kind) {
        case EntryKind::link:
          removed = remove_link(child.path, child.attributes);
          break;
        case EntryKind::file:
          removed = remove_plain_file(child.path, child.attributes);
          break;
        case EntryKind::folder:
          stack.push_back(Frame{std::move(child.path), child.attributes, false});
          break;
      }
      if (!removed) return removed;
    }
  }
  return {};
}

}  // namespace

EntryKind classify_entry(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag))) {
    return EntryKind::link;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  return EntryKind::file;
}

bool path_exists(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  return followed_kind(path).has_value();
}

bool is_real_folder(const fs::path& path) {
  const auto info = entry_info(path);
  return info && info->kind == EntryKind::folder;
}

bool is_file(const fs::path& path) {
  const auto kind = followed_kind(path);
  return kind && *kind == EntryKind::file;
}

bool is_folder(const fs::path& path) {
  const auto kind = followed_kind(path);
  return kind && *kind == EntryKind::folder;
}

Status remove_file(const fs::path& path) {
  if (!DeleteFileW(path.c_str())) return fail(last_os_error_text());
  return {};
}

Status remove_tree(const fs::path& path) {
  const auto info = entry_info(path);
  if (!info) return fail(last_os_error_text());
  switch (info->kind) {
    case EntryKind::link:
      return remove_link(path, info->attributes);
    case EntryKind::file:
      return fail(os_error_text(ERROR_DIRECTORY));
    case EntryKind::folder:
      break;
  }
  return remove_folder_tree(path, info->attributes);
}

}  // namespace vantiro
