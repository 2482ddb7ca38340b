// Starting the installed renderer for the user once the install is done.
// An elevated setup program must not hand its rights on: the renderer
// opens the user's projects, and a renderer in a folder the user can write
// may have been swapped before the click. Elevated, it therefore starts
// with the user's own unelevated token, the one the shell (the process
// owning the desktop's shell window) runs with, and with the environment
// Windows builds for that user, never this process's.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>

#include "common/handle.h"
#include "common/result.h"
#include "elevation/elevation.h"

namespace vantiro {

// A primary token of the user who runs the desktop's shell, taken from
// the process owning GetShellWindow(). The error text is the reason.
Result<unique_handle> shell_user_token();

// What the tests replace: the elevation query (Wine's token is always
// elevated) and the shell's token (Wine runs no shell window of a
// separate, unelevated user).
struct UserLaunchSteps {
  std::function<bool()> is_elevated = vantiro::is_elevated;
  std::function<Result<unique_handle>()> user_token = shell_user_token;
};

// Starts `program` in its own folder, not waiting for it. Elevated: with
// the user token (CreateProcessWithTokenW) and that user's environment
// (CreateEnvironmentBlock, without this process's variables); not
// elevated: through the shell's "open", as the user would. The error text
// is "Failed to launch {program}: {reason}".
Status launch_for_user(const std::filesystem::path& program, const UserLaunchSteps& steps = {});

}  // namespace vantiro
