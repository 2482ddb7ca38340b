// One setup at a time: every install and uninstall holds the named mutex
// "Local\VANTIRO_Setup_Run" for its whole run, so that two runs (a double
// double-click, a deployment tool retrying) never interleave their writes
// and deletes. Tools and tests can see the mutex by its name.
#pragma once

#include <string_view>

#include "common/handle.h"
#include "common/result.h"

namespace vantiro {

inline constexpr wchar_t SETUP_RUN_MUTEX_NAME[] = L"Local\\VANTIRO_Setup_Run";

inline constexpr std::string_view ANOTHER_SETUP_RUNNING =
    "Another VANTIRO setup is running. Wait for it to finish, then try again.";

// The mutex, owned by the thread that took it; released (on that thread)
// when the object goes away. A run that ended without releasing it (a
// killed process) leaves it abandoned, which the next run takes over.
class SetupRunLock {
 public:
  SetupRunLock(SetupRunLock&&) noexcept = default;
  SetupRunLock& operator=(SetupRunLock&&) noexcept;
  ~SetupRunLock();

  // Takes the mutex without waiting. The error is ANOTHER_SETUP_RUNNING
  // when another run holds it (or made it with rights this process lacks,
  // as an elevated run does for an unelevated one), else a text naming the
  // system's error.
  static Result<SetupRunLock> take();

 private:
  explicit SetupRunLock(unique_handle mutex) : mutex_(std::move(mutex)) {}
  void release();

  unique_handle mutex_;
};

}  // namespace vantiro
