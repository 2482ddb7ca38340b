/*
 * Starts one job on a detached thread; the job moves to the heap so its ownership can pass through
 * CreateThread's single pointer, and the thread procedure frees it when the job returns.
 */
#include "ui/worker.h"

#include <memory>

#include "common/handle.h"
#include "common/os_error.h"

namespace vantiro {
namespace {

constexpr SIZE_T WORKER_STACK_RESERVE = 2 * 1024 * 1024;

DWORD WINAPI run_job(void* parameter) {
  const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(parameter));
  (*job)();
  return 0;
}

}  // namespace

Status start_detached_thread(std::function<void()> job) {
  auto owned = std::make_unique<std::function<void()>>(std::move(job));
  // The flag makes the 2 MiB a reservation, not committed memory.
  const unique_handle thread(CreateThread(nullptr, WORKER_STACK_RESERVE, run_job, owned.get(),
                                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return fail("Cannot start the worker thread: " + last_os_error_text());
  owned.release();  // the thread owns the job now; its handle closes here (detached)
  return {};
}

}  // namespace vantiro
