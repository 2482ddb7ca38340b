#include "common/file_system.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/handle.h"
#include "common/os_error.h"
#include "common/relative_open.h"

namespace vantiro {
namespace fs = std::filesystem;
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Held entries deny others delete access, which renaming needs as well.
constexpr DWORD kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
// Enough to read what an entry is, list it when it is a folder, clear its
// read-only attribute and delete it.
constexpr DWORD kRemovalAccess =
    DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// The reparse tag of the entry at `path` itself, or 0 when it cannot be
// read (classify_entry then takes the entry for a link).
DWORD reparse_tag_of(const fs::path& path) {
  unique_hfile handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, kOpenItself, nullptr));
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

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The path as the file system resolves the handle, in the "\\?\" form;
// nothing when it cannot be had.
std::optional<std::wstring> final_path_text(HANDLE handle) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got == 0) return std::nullopt;
    if (got < text.size()) {
      text.resize(got);
      return text;
    }
    text.resize(got);  // too small: `got` is the size needed
  }
}

// One entry opened as itself for its removal: a link is not followed.
struct OpenEntry {
  unique_hfile handle;
  DWORD attributes = 0;
  EntryKind kind = EntryKind::file;
};

// Reads what the open entry is (its attributes, and so its kind) through
// its handle. The error text is the bare OS text.
Status read_kind(OpenEntry& entry) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(entry.handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return fail(last_os_error_text());
  }
  entry.attributes = info.FileAttributes;
  const DWORD tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0;
  entry.kind = classify_entry(info.FileAttributes, tag);
  return {};
}

// Opens the entry at `path` itself. `share` says what others may still do
// while it is held. The error text is the bare OS text.
Result<OpenEntry> open_entry(const std::wstring& path, DWORD share) {
  OpenEntry entry;
  entry.handle.reset(
      CreateFileW(path.c_str(), kRemovalAccess, share, nullptr, OPEN_EXISTING, kOpenItself, nullptr));
  if (!entry.handle) return fail(last_os_error_text());
  if (Status read = read_kind(entry); !read) return fail(read.error());
  return entry;
}

// Whether the handle landed on the entry `name` in `folder` rather than
// on something a link there leads to. Windows opens links as themselves
// when asked to; Wine opens a link of the host file system as its target,
// whose final path is then elsewhere. A path that cannot be read, of the
// entry or of its folder, proves nothing, and what is not proven is not
// the entry: it is left alone.
bool is_entry_itself(HANDLE entry, std::optional<std::wstring> folder, std::wstring_view name) {
  const std::optional<std::wstring> actual = final_path_text(entry);
  if (!actual || !folder) return false;
  if (folder->empty() || !is_separator(folder->back())) *folder += L'\\';
  *folder += name;
  return same_text_ignoring_case(*actual, *folder);
}

// The folder and the last name of a path, trailing separators ignored;
// relative paths are made absolute first (against the current folder).
struct SplitPath {
  std::wstring folder;
  std::wstring name;
};

std::optional<SplitPath> split_path(const fs::path& path) {
  std::optional<std::wstring> text = full_path_text(path);
  if (!text) return std::nullopt;
  std::wstring full = std::move(*text);
  while (!full.empty() && is_separator(full.back())) full.pop_back();
  const std::size_t cut = full.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut + 1 >= full.size()) return std::nullopt;
  return SplitPath{full.substr(0, cut + 1), full.substr(cut + 1)};
}

// The final path of the folder that holds the entry `split` names.
std::optional<std::wstring> final_path_of_folder(const std::wstring& folder) {
  unique_hfile handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::nullopt;
  return final_path_text(handle.get());
}

bool clear_read_only(HANDLE entry, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
  FILE_BASIC_INFO basic{};  // zero times: left as they are
  basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Deletes the opened entry through its handle; it goes when the handle is
// closed. A link is deleted as the link (its attributes are its own, so
// they are never changed); a read-only file or folder is made writable
// first when `clear_read_only_first` allows it.
Status delete_through(const OpenEntry& entry, bool clear_read_only_first) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(entry.handle.get(), FileDispositionInfo, &disposition,
                                 sizeof disposition)) {
    return {};
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && clear_read_only_first && entry.kind != EntryKind::link &&
      clear_read_only(entry.handle.get(), entry.attributes) &&
      SetFileInformationByHandle(entry.handle.get(), FileDispositionInfo, &disposition,
                                 sizeof disposition)) {
    return {};
  }
  return fail(os_error_text(error));
}

struct Child {
  std::wstring name;
  std::int64_t id = 0;  // the file id the listing gave
};

// The entries of an open folder, without "." and "..", read through its
// handle. Listed completely before anything is deleted so that the
// listing does not race its own deletions.
Result<std::vector<Child>> list_folder(HANDLE folder) {
  std::vector<Child> children;
  alignas(8) std::byte buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, kind, buffer, sizeof buffer)) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) return children;
      return fail(os_error_text(error));
    }
    kind = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      const std::wstring_view name(found->FileName, found->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        children.push_back(Child{std::wstring(name), found->FileId.QuadPart});
      }
      if (found->NextEntryOffset == 0) break;
      at += found->NextEntryOffset;
    }
  }
}

// Volume and file id of an open entry, which together name it on the
// machine whatever path led to it.
struct Identity {
  DWORD volume = 0;
  std::int64_t id = 0;
};

std::optional<Identity> identity_of(HANDLE entry) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(entry, &info)) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber,
                  static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                                            info.nFileIndexLow)};
}

// Opens the listed `child` of the open folder `folder` (whose final path is
// `folder_path`) as itself, through the folder's handle, and proves it is
// that entry: on the folder's volume, with the id the listing gave, and
// with the final path the folder's path and the name make. Anything else
// (a link the platform followed, an entry swapped since the listing, a
// place that cannot be read back) is ERROR_CANT_ACCESS_FILE's text. When
// the entry cannot be opened at all, the OS error code goes to
// `open_error` too, when one is given.
Result<OpenEntry> open_listed_child(HANDLE folder, const std::wstring& folder_path,
                                    const Child& child, DWORD share,
                                    std::uint32_t* open_error = nullptr) {
  std::uint32_t error = 0;
  OpenEntry entry;
  entry.handle = open_relative(folder, child.name, {kRemovalAccess, share, FILE_OPEN, 0}, error);
  if (!entry.handle) {
    if (open_error) *open_error = error;
    return fail(os_error_text(error));
  }
  if (Status read = read_kind(entry); !read) return fail(read.error());
  const std::optional<Identity> parent = identity_of(folder);
  const std::optional<Identity> itself = identity_of(entry.handle.get());
  if (!parent || !itself || parent->volume != itself->volume || itself->id != child.id ||
      !is_entry_itself(entry.handle.get(), folder_path, child.name)) {
    return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  }
  return entry;
}

// A folder being emptied: held open, denying rename and deletion, until
// its own removal; `children` are those still to be removed.
struct Frame {
  OpenEntry folder;
  std::wstring final_path;  // its children must lie right below this
  std::vector<Child> children;
};

// A folder whose place cannot be read back cannot vouch for its children,
// so it is not emptied.
Result<Frame> hold_folder(OpenEntry folder) {
  auto children = list_folder(folder.handle.get());
  if (!children) return fail(children.error());
  std::optional<std::wstring> final_path = final_path_text(folder.handle.get());
  if (!final_path) return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  return Frame{std::move(folder), std::move(*final_path), std::move(*children)};
}

// Removes one child of the held folder `parent`: files and links at once,
// folders by holding them as the next frame. The child is opened through
// the held parent's handle, so no name above it is looked up again.
Status remove_child(std::vector<Frame>& stack) {
  Frame& parent = stack.back();
  const Child child = std::move(parent.children.back());
  parent.children.pop_back();
  auto entry = open_listed_child(parent.folder.handle.get(), parent.final_path, child, kShareHeld);
  if (!entry) return fail(entry.error());
  if (entry->kind != EntryKind::folder) return delete_through(*entry, true);
  auto frame = hold_folder(std::move(*entry));
  if (!frame) return fail(frame.error());
  stack.push_back(std::move(*frame));
  return {};
}

// Depth first with an explicit stack (no recursion, so depth is bounded by
// memory only); only the folders on the way down are held at any time.
Status remove_folder_tree(OpenEntry root) {
  std::vector<Frame> stack;
  auto frame = hold_folder(std::move(root));
  if (!frame) return fail(frame.error());
  stack.push_back(std::move(*frame));
  while (!stack.empty()) {
    if (stack.back().children.empty()) {
      const Status removed = delete_through(stack.back().folder, true);
      stack.pop_back();  // closing the handle removes the folder
      if (!removed) return removed;
      continue;
    }
    if (Status removed = remove_child(stack); !removed) return removed;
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
  auto entry = open_entry(path.native(), kShareAll);
  if (!entry) return fail(entry.error());
  if (entry->kind == EntryKind::folder) return fail(os_error_text(ERROR_ACCESS_DENIED));
  const std::optional<SplitPath> split = split_path(path);
  const std::optional<std::wstring> folder =
      split ? final_path_of_folder(split->folder) : std::nullopt;
  if (!split || !is_entry_itself(entry->handle.get(), folder, split->name)) {
    return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  }
  return delete_through(*entry, false);
}

Status remove_tree(const fs::path& path) {
  auto entry = open_entry(path.native(), kShareHeld);
  if (!entry) return fail(entry.error());
  const std::optional<SplitPath> split = split_path(path);
  const std::optional<std::wstring> folder =
      split ? final_path_of_folder(split->folder) : std::nullopt;
  if (!split || !is_entry_itself(entry->handle.get(), folder, split->name)) {
    return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  }
  switch (entry->kind) {
    case EntryKind::link:
      return delete_through(*entry, false);
    case EntryKind::file:
      return fail(os_error_text(ERROR_DIRECTORY));
    case EntryKind::folder:
      break;
  }
  return remove_folder_tree(std::move(*entry));
}

bool RemovalTally::count(Removal removal, const fs::path& entry) {
  if (removal == Removal::removed) ++removed;
  if (removal == Removal::refused) refused.push_back(entry);
  return removal == Removal::removed;
}

Removal remove_entry_in(void* folder, std::wstring_view name, EntryShape shape) {
  auto children = list_folder(folder);
  const std::optional<std::wstring> folder_path = final_path_text(folder);
  if (!children || !folder_path) return Removal::refused;
  const auto listed = std::find_if(children->begin(), children->end(), [&](const Child& child) {
    return same_text_ignoring_case(child.name, name);
  });
  if (listed == children->end()) return Removal::missing;
  std::uint32_t open_error = 0;
  auto entry = open_listed_child(folder, *folder_path, *listed, kShareHeld, &open_error);
  // An entry another program holds open (a shortcut or a plugin file in
  // use) simply cannot go now; that says nothing against its being ours.
  if (!entry) return open_error == ERROR_SHARING_VIOLATION ? Removal::failed : Removal::refused;
  const bool wanted = entry->kind == EntryKind::link ||
                      (entry->kind == EntryKind::folder) == (shape != EntryShape::file);
  if (!wanted) return Removal::failed;
  // A folder that is not empty refuses its deletion itself.
  if (entry->kind != EntryKind::folder || shape == EntryShape::empty_folder) {
    return delete_through(*entry, false) ? Removal::removed : Removal::failed;
  }
  return remove_folder_tree(std::move(*entry)) ? Removal::removed : Removal::failed;
}

std::optional<fs::path> final_path_of(void* handle) {
  std::optional<std::wstring> text = final_path_text(handle);
  if (!text) return std::nullopt;
  const std::wstring_view view = *text;
  std::wstring plain;
  if (view.starts_with(L"\\\\?\\UNC\\")) {
    plain = L"\\\\" + std::wstring(view.substr(8));
  } else if (view.starts_with(L"\\\\?\\") && view.size() >= 6 && view[5] == L':') {
    plain = std::wstring(view.substr(4));
  }
  // Longer paths only work in the "\\?\" form.
  if (plain.empty() || plain.size() >= MAX_PATH) return fs::path(std::move(*text));
  return fs::path(std::move(plain));
}

bool is_at_path(void* handle, const fs::path& path) {
  const std::optional<std::wstring> actual = final_path_text(handle);
  if (!actual) return false;
  std::wstring expected = path.native();
  if (const DWORD needed = GetLongPathNameW(path.c_str(), nullptr, 0); needed > 0) {
    std::wstring long_form(needed, L'\0');
    const DWORD got = GetLongPathNameW(path.c_str(), long_form.data(), needed);
    if (got > 0 && got < needed) expected = long_form.substr(0, got);
  }
  return same_text_ignoring_case(plain_path_text(*actual), plain_path_text(expected));
}

std::optional<std::wstring> full_path_text(const fs::path& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return std::nullopt;
  full.resize(got);
  return full;
}

Status write_all(void* file, ByteView bytes) {
  // WriteFile takes a DWORD count; a gibibyte at a time stays well inside it.
  constexpr std::size_t kPiece = 1u << 30;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min(bytes.size() - done, kPiece));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, piece, &written, nullptr)) {
      return fail(last_os_error_text());
    }
    if (written == 0) return fail(os_error_text(ERROR_WRITE_FAULT));
    done += written;
  }
  return {};
}

std::wstring plain_path_text(std::wstring_view path) {
  std::wstring text(path);
  std::replace(text.begin(), text.end(), L'/', L'\\');
  if (text.starts_with(L"\\\\?\\UNC\\")) {
    text.replace(0, 8, L"\\\\");
  } else if (text.starts_with(L"\\\\?\\")) {
    text.erase(0, 4);
  }
  while (!text.empty() && text.back() == L'\\') text.pop_back();
  return text;
}

bool same_text_ignoring_case(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

Result<Bytes> read_regular_file(const fs::path& path, std::uint64_t max_bytes) {
  unique_hfile file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                kOpenItself, nullptr));
  if (!file) return fail(last_os_error_text());
  FILE_ATTRIBUTE_TAG_INFO info{};
  const std::optional<SplitPath> split = split_path(path);
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info) ||
      (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !split || !is_entry_itself(file.get(), final_path_of_folder(split->folder), split->name)) {
    return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return fail(last_os_error_text());
  if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
    return fail(os_error_text(ERROR_FILE_TOO_LARGE));
  }
  // One byte more than its size tells a file that grew since it was read.
  Bytes bytes(static_cast<std::size_t>(size.QuadPart) + 1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!ReadFile(file.get(), bytes.data() + done, piece, &read, nullptr)) {
      return fail(last_os_error_text());
    }
    if (read == 0) break;
    done += read;
  }
  if (done > max_bytes || done > static_cast<std::size_t>(size.QuadPart)) {
    return fail(os_error_text(ERROR_FILE_TOO_LARGE));
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace vantiro
