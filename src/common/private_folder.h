// A folder of this process's own inside a folder others can write to (the
// user's temporary folder): freshly created under a random name, so that
// nothing planted in advance is in it and no link made in advance leads
// elsewhere; readable and writable only by this account, the
// administrators and the system (and, when this process runs elevated,
// marked high integrity so that the user's unelevated programs cannot
// write into it); held open while it is in use so that it cannot be
// renamed or replaced; and removed with whatever is in it at the end.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/handle.h"
#include "common/result.h"

namespace vantiro {

class PrivateFolder {
 public:
  PrivateFolder(unique_hfile handle, std::filesystem::path path)
      : handle_(std::move(handle)), path_(std::move(path)) {}
  PrivateFolder(PrivateFolder&&) noexcept = default;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  // Removes the folder and everything in it; a failure leaves it behind.
  ~PrivateFolder();

  // The folder's real path (links in `parent` resolved), as shown to users.
  const std::filesystem::path& path() const { return path_; }
  // The folder held open as itself, for questions asked through it.
  HANDLE handle() const { return handle_.get(); }

 private:
  unique_hfile handle_;
  std::filesystem::path path_;
};

// Creates `parent`\`prefix`{16 random hexadecimal digits}, a name that did
// not exist before (another is tried when it did). `parent` must exist.
// The error text is the bare OS text.
Result<PrivateFolder> create_private_folder(const std::filesystem::path& parent,
                                            std::string_view prefix);

}  // namespace vantiro
