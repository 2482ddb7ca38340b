// Folders an elevated run works in on the user's behalf (the SketchUp
// plugin folders, the per-user data folder) lie where the user, and any
// program the user runs, can put a link in place of any name. A
// ProvenFolder is such a folder reached from a root the caller trusts one
// name at a time, each name opened through the handle of the folder before
// it and as itself, so that the folder held at the end is the one at its
// expected place and stays that folder while it is held. Entries in it are
// removed and written through its handle only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/result.h"
#include "common/system_folders.h"

namespace vantiro {

// How the names between the root and the folder are taken.
enum class LinkRule {
  // For an elevated process: a link on the way, or a folder whose place
  // cannot be read back as the root's and the names', ends the walk.
  refuse,
  // For a process that runs as the user: the user's own links (a moved
  // SketchUp or AppData folder) are followed, as any program of the user
  // follows them.
  follow,
};

// The rule for a process that is (or is not) elevated.
inline LinkRule link_rule_for(bool elevated) { return elevated ? LinkRule::refuse : LinkRule::follow; }

// How a run treats the per-user places it works in: the link rule, and
// the account's folders. Under LinkRule::refuse (elevated) the places are
// taken from `folders`, and a walk to one starts at the folder of
// `folders` that holds it most closely (its anchor), taken wherever it
// leads; a link below the anchor ends the walk, and a place outside every
// anchor is refused. Under LinkRule::follow the places come from the
// user's environment, as every program of the user finds them.
struct UserPlaces {
  LinkRule rule = LinkRule::follow;
  UserFolders folders;
};

// The folder of `places.folders` that `place` lies in (or is) most
// closely, by its text; nothing when it lies in none.
std::optional<std::filesystem::path> anchor_of(const UserPlaces& places,
                                               const std::filesystem::path& place);

// A per-user folder for a run: under LinkRule::refuse `system_folder`
// (the system's name for it), otherwise the environment variable
// `variable`; nothing when that is unknown.
std::optional<std::filesystem::path> user_place(
    const UserPlaces& places, const std::optional<std::filesystem::path>& system_folder,
    std::string_view variable);

// The user's local and roaming application data folders for a run:
// under LinkRule::refuse the system's (the environment is the user's to
// set and must not choose what an elevated run writes or deletes),
// otherwise LOCALAPPDATA and APPDATA; nothing when unknown.
std::optional<std::filesystem::path> local_app_data_of(const UserPlaces& places);
std::optional<std::filesystem::path> roaming_app_data_of(const UserPlaces& places);

// Creates `folder` and the missing folders on its way, as create_folders
// does. Under LinkRule::refuse a folder in one of the user's folders is
// made through ProvenFolder::open from its anchor instead, so that a link
// below the anchor is refused, not followed; a folder outside them
// (Program Files, another drive) is the administrator's own choice and is
// made as given. The error text is the bare OS text.
Status create_folders_for(const UserPlaces& places, const std::filesystem::path& folder);

// A file of a ProvenFolder written whole under a temporary name, flushed
// and held, waiting to be moved over its name through the folder's handle:
// what may fail is done while nothing of an earlier file is touched yet.
// Removed (through its own handle) unless it has been placed.
class StagedEntry {
 public:
  StagedEntry(StagedEntry&&) noexcept = default;
  StagedEntry& operator=(StagedEntry&&) = delete;
  ~StagedEntry();

  // One attempt at renaming the file over its name (whatever is there, a
  // link included, is replaced; a folder is not). The error text is the
  // bare OS text; its code goes to `os_error` too, when one is given.
  Status place(std::uint32_t* os_error = nullptr);

 private:
  friend class ProvenFolder;
  StagedEntry(unique_hfile folder, unique_hfile file, std::wstring name)
      : folder_(std::move(folder)), file_(std::move(file)), name_(std::move(name)) {}

  unique_hfile folder_;  // a handle of its own to the folder, which may go first
  unique_hfile file_;    // empty once placed
  std::wstring name_;
};

class ProvenFolder {
 public:
  // Opens the folder `path`. Under LinkRule::refuse it must be `root` or
  // lie below it by plain names (no "." or ".."); the root is trusted
  // wherever it leads (a link there is followed) and every name below it
  // is opened through its parent's handle, as itself, and must be a real
  // folder whose final path is its parent's and its name. With
  // `create_missing`, missing folders are created on the way (under
  // LinkRule::refuse each one relative to its parent's handle). The error
  // text is the bare OS text (ERROR_CANT_ACCESS_FILE's for a link or a
  // place that is not the expected one, ERROR_BAD_PATHNAME's for a path
  // outside the root).
  static Result<ProvenFolder> open(const std::filesystem::path& root,
                                   const std::filesystem::path& path, LinkRule rule,
                                   bool create_missing = false);

  // open() from the anchor of `path` in `places` (anchor_of); under
  // LinkRule::refuse a path outside every anchor is refused with
  // ERROR_BAD_PATHNAME's text.
  static Result<ProvenFolder> open_place(const UserPlaces& places,
                                         const std::filesystem::path& path,
                                         bool create_missing = false);

  // Where the folder was proven to be (its final path).
  const std::filesystem::path& path() const { return path_; }
  HANDLE handle() const { return handle_.get(); }

  // remove_entry_in for an entry of this folder.
  Removal remove(std::wstring_view name, EntryShape shape) const;

  // Writes `bytes` as the file `name` of this folder: a new file with a
  // temporary name is created through the folder's handle, filled,
  // flushed, and renamed over `name` through its own handle, so whatever
  // was at `name` (a link included) is replaced, never written through. A
  // folder at `name` is not replaced. The error text is the bare OS text;
  // its code goes to `os_error` too, when one is given (a writer that
  // words its failures itself).
  Status write(std::wstring_view name, ByteView bytes, std::uint32_t* os_error = nullptr) const;

  // The first half of write(): the file created, filled and flushed under
  // its temporary name, `name` not touched until the entry is placed.
  Result<StagedEntry> stage(std::wstring_view name, ByteView bytes,
                            std::uint32_t* os_error = nullptr) const;

  // A new, empty file under a temporary name for `name` (staged_name),
  // created through the folder's handle (never an existing name), open for
  // writing and for the rename over `name` (rename_relative), shared for
  // reading only: for a writer that fills it as it goes. The error text is
  // the bare OS text, its code in `os_error` when one is given.
  Result<unique_hfile> create_staged(std::wstring_view name,
                                     std::uint32_t* os_error = nullptr) const;

  // Creates (or opens) the real folder `name` inside this one, as open()
  // does for each name on its way.
  Result<ProvenFolder> child(std::wstring_view name, bool create_missing) const;

 private:
  ProvenFolder(unique_hfile handle, std::filesystem::path path, LinkRule rule)
      : handle_(std::move(handle)), path_(std::move(path)), rule_(rule) {}

  unique_hfile handle_;
  std::filesystem::path path_;
  LinkRule rule_ = LinkRule::refuse;
};

}  // namespace vantiro
