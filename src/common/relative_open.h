// Opening one name inside a folder through the folder's handle rather than
// through a path: nothing that happens to the names above the folder (a
// rename, a link put in place of one of them) can change what is opened.
// The entry is opened as itself (a reparse point is not followed), and the
// object manager is told not to follow one either where Windows knows how.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "common/handle.h"

namespace vantiro {

struct RelativeOpen {
  DWORD access = 0;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD disposition = 0;  // FILE_OPEN, FILE_CREATE, FILE_OPEN_IF
  DWORD options = 0;      // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, ...
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;  // for a created entry
};

// Opens `name` (one name, no separators) inside the open folder `folder`.
// Empty on failure, with the Windows error code in `error`.
unique_hfile open_relative(HANDLE folder, std::wstring_view name, const RelativeOpen& how,
                           std::uint32_t& error);

// Renames the open entry `entry` to `name` inside the open folder `folder`,
// replacing what is there when `replace` (a link there is replaced as the
// link). The Windows error code on failure, 0 on success.
std::uint32_t rename_relative(HANDLE entry, HANDLE folder, std::wstring_view name, bool replace);

}  // namespace vantiro
