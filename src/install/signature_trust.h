// Whether a downloaded runtime installer may run: its Authenticode
// signature, checked down to a Microsoft root, and its product name. Both
// look at the file through a handle the caller holds, so what is checked
// is what then runs.
#pragma once

#include <windows.h>

#include <filesystem>

#include "common/result.h"

namespace vantiro {

// Accepts a file only when its Authenticode signature verifies, the
// signer certificate's organisation is "Microsoft Corporation" and the
// signer's chain ends in a Microsoft root (not just any root the machine
// or the user trusts). `file` is an open handle to `path`, checked instead
// of reopening the path. The error text is the reason, worded to follow
// "Refused to run {path}: ". wintrust.dll and crypt32.dll are loaded from
// System32 for the check.
Status verify_microsoft_signature(HANDLE file, const std::filesystem::path& path);

// Accepts a file only when its version resource, read through the open
// handle `file`, names it the Visual C++ redistributable for x64. The
// error text is worded to follow "Refused to run {path}: ".
Status verify_vc_redist_product(HANDLE file);

}  // namespace vantiro
