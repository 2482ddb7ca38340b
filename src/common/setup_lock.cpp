/*
 * Keeps the named setup mutex owned for as long as a SetupRunLock lives: take() opens and claims
 * it without waiting, and release() gives it back on destruction or move assignment.
 */
#include "common/setup_lock.h"

#include <windows.h>

#include <string>

#include "common/os_error.h"

namespace vantiro {

SetupRunLock& SetupRunLock::operator=(SetupRunLock&& other) noexcept {
  if (this != &other) {
    // Gives back the mutex already held before taking over the other's.
    release();
    mutex_ = std::move(other.mutex_);
  }
  return *this;
}

SetupRunLock::~SetupRunLock() { release(); }

void SetupRunLock::release() {
  if (mutex_) ReleaseMutex(mutex_.get());
  mutex_.reset();
}

Result<SetupRunLock> SetupRunLock::take() {
  unique_handle mutex(CreateMutexW(nullptr, FALSE, SETUP_RUN_MUTEX_NAME));
  if (!mutex) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return fail(std::string(ANOTHER_SETUP_RUNNING));
    return fail("Cannot check for another VANTIRO setup: " + os_error_text(error));
  }
  const DWORD waited = WaitForSingleObject(mutex.get(), 0);
  // WAIT_ABANDONED also grants ownership, so a killed run does not block the next one.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return SetupRunLock(std::move(mutex));
  if (waited == WAIT_TIMEOUT) return fail(std::string(ANOTHER_SETUP_RUNNING));
  return fail("Cannot check for another VANTIRO setup: " + last_os_error_text());
}

}  // namespace vantiro
