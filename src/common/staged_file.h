// A file written under a temporary name in its target's folder and moved
// over the target only once it is whole and on disk, so that a run that is
// killed, loses power or fills the disk never leaves a torn target: the
// target is either what it was before or the complete new file.
//
// The temporary file is named "<target name>.~vt<hex>.partial", the digits
// from the system's random generator. It is created new (an existing name
// is never opened or followed), held without delete or write sharing from
// its creation until it has been renamed over the target through that same
// handle, and removed on every failure path. A
// temporary file that a killed run left behind for the same target is
// removed when the next StagedFile for that target is created.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "common/handle.h"
#include "common/result.h"

namespace vantiro {

class StagedFile {
 public:
  // Removes leftover temporary files of `target`, then creates a new one
  // beside it. `expected_size`, when known, is reserved up front, so that a
  // volume without room for it fails here rather than half-way. The error
  // text is the bare OS text.
  static Result<StagedFile> create(const std::filesystem::path& target,
                                   std::uint64_t expected_size = 0);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Removes the temporary file unless it has replaced the target.
  ~StagedFile();

  // Appends bytes. The error text is the bare OS text.
  Status write(ByteView bytes);

  // Empties the file, so that writing starts over at its first byte. The
  // error text is the bare OS text.
  Status rewind();

  // Flushes the file to disk; it stays open and held. After this only
  // replace_target() is left. The error text is the bare OS text.
  Status finish();

  // One attempt at renaming the finished file over the target through its
  // own handle (the target is replaced when it exists; the call returns
  // once the move is on disk), then closes it. May be called again after a
  // failure. The error text is the bare OS text.
  Status replace_target();

  const std::filesystem::path& temporary_path() const { return temporary_; }

 private:
  StagedFile(std::filesystem::path target, std::filesystem::path temporary, unique_hfile file);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  unique_hfile file_;
  bool replaced_ = false;
};

// Removes the temporary files a killed run left for `target` (plain files
// only; failures ignored), except those named in `in_use` (files this run
// has staged and not yet moved into place). StagedFile::create does this
// itself; a clean-up that removes `target` can use it to take the
// leftovers along.
void remove_staged_leftovers(const std::filesystem::path& target,
                             std::span<const std::filesystem::path> in_use = {});

// A new temporary name for the file `target` (a bare name, or a path for
// the name beside it): "<target>.~vt<hex>.partial", its sixteen digits
// from the system's random generator, so that another program cannot
// foresee it and occupy the names ahead of the write (a clash only costs
// another attempt where names are created new). The error text is the
// bare OS text.
Result<std::wstring> staged_name(std::wstring_view target);

// Whether `name` is one of the temporary names a StagedFile uses for a
// target called `target_name`.
bool is_staged_name(std::wstring_view name, std::wstring_view target_name);

}  // namespace vantiro
