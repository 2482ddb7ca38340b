// Small file-system queries and the one tree removal every deletion of a
// folder tree in the program goes through.
//
// A "link" here is a reparse point whose tag marks a name surrogate: a
// symbolic link (to a file or a folder) or a junction (mount point). Other
// reparse points (deduplicated or cloud placeholder files and folders) hold
// their own content and count as what they are. A reparse point whose tag
// cannot be read is taken for a link, so that nothing is ever deleted
// through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/result.h"

namespace vantiro {

// Something is at `path` and its status can be read, links followed: a
// link whose target is gone does not exist.
bool path_exists(const std::filesystem::path& path);

// A folder that is not a link itself (the path is not followed). A link to
// a folder is not a real folder.
bool is_real_folder(const std::filesystem::path& path);

// A file, links followed: what the path finally leads to is neither a
// folder nor a link object (a link to a file counts; a link to a folder, a
// dangling link and a folder do not).
bool is_file(const std::filesystem::path& path);

// A folder, links followed: a link to a folder counts; a dangling link and
// a file do not.
bool is_folder(const std::filesystem::path& path);

// Deletes the entry `path` as a file: a link (to a file or a folder, or
// dangling) is removed as a link, never what it points to. The entry is
// opened without following a link, checked and deleted through that one
// handle, so it cannot be swapped in between. A folder, or a read-only
// file, is not deleted. Where the platform cannot open a link as itself
// (Wine opens a symbolic link of the host file system as its target), the
// link is left alone and the error is ERROR_CANT_ACCESS_FILE's text. The
// error text is the bare OS text.
Status remove_file(const std::filesystem::path& path);

// Removes the folder `path` with everything inside. Links are never
// followed: a link at `path` or anywhere below is removed as a link and
// its target is left whole. Each folder is held open while it is emptied,
// denying others to rename, replace or delete it, and what every entry is
// (file, folder or link) is read through the handle it is deleted with, so
// a folder swapped for a link between the listing and its removal is still
// only unlinked. Read-only files and folders inside are deleted as well. A
// file at `path` is refused (it is not a folder). Stops at the first
// failure, whose bare OS text is the error; what was removed before it
// stays removed. A link the platform cannot open as itself stops the
// removal as in remove_file.
Status remove_tree(const std::filesystem::path& path);

// What became of an entry a removal was asked for.
enum class Removal {
  removed,
  missing,  // nothing of that name
  refused,  // not provably the entry at its place: left alone
  failed,   // proven, or held open by another program, and not deleted
};

// What the removals of several entries did: how many went, and which were
// left alone as not provably the product's own at their place.
struct RemovalTally {
  std::size_t removed = 0;
  std::vector<std::filesystem::path> refused;
  // Counts the removal of `entry`; true when it went.
  bool count(Removal removal, const std::filesystem::path& entry);
};

// What a removal takes at a name besides a link (always removed as the
// link): a file, a folder with everything inside, or a folder only while
// it is empty.
enum class EntryShape { file, tree, empty_folder };

// Removes the entry `name` of the open folder `folder` (a HANDLE with list
// access, normally a ProvenFolder's): a link as itself, and a file or a
// folder tree as `shape` says (the other one is not deleted: failed). The
// entry is listed, then opened through the folder's handle without
// following a link, and removed only when it is the listed one (volume and
// file id) and its final path is the folder's own and its name; a folder
// that cannot be listed or whose place cannot be read back, and an entry
// that fails the proof, are refused.
Removal remove_entry_in(void* folder, std::wstring_view name, EntryShape shape);

// The path the file system resolves an open handle (a HANDLE) to: every
// link on the way followed, every name in its long form. An ordinary drive
// or UNC path when it fits one, else the "\\?\" form; nothing when it
// cannot be had.
std::optional<std::filesystem::path> final_path_of(void* handle);

// A path as text that two spellings of one place share: backslashes, no
// "\\?\" prefix, no trailing separator. Case is kept: compare such texts
// with same_text_ignoring_case.
std::wstring plain_path_text(std::wstring_view path);

// Whether two names or paths are the same text, ignoring case as the file
// system does.
bool same_text_ignoring_case(std::wstring_view a, std::wstring_view b);

// Whether the open handle `handle` (a HANDLE) resolves to `path` itself:
// its final path is the path's long form, compared ignoring case and the
// "\\?\" prefix, so no name on the way is a link. False when either
// cannot be read.
bool is_at_path(void* handle, const std::filesystem::path& path);

// Writes all of `bytes` to the open file `file` (a HANDLE), in pieces the
// API takes. The error text is the bare operating-system description; a
// write that takes no bytes fails as a write fault instead of looping.
Status write_all(void* file, ByteView bytes);

// The full path of `path` as GetFullPathNameW makes it (relative paths
// against the current folder, "." and ".." resolved); nothing when it fails.
std::optional<std::wstring> full_path_text(const std::filesystem::path& path);

// Reads a small regular file whole: the entry itself must be a file (not
// a folder, a link, a device or a pipe) of at most `max_bytes` bytes. The
// error text is the bare OS text (ERROR_FILE_TOO_LARGE's for a larger
// file, ERROR_CANT_ACCESS_FILE's for anything but a regular file).
Result<Bytes> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// How an entry is treated by the functions above, from its attributes and,
// for a reparse point, its tag (0 when the tag could not be read).
enum class EntryKind { file, folder, link };
EntryKind classify_entry(std::uint32_t attributes, std::uint32_t reparse_tag);

}  // namespace vantiro
