#include "common/page_toucher.h"

#include <system_error>

namespace vantiro {
namespace {

constexpr std::uintptr_t kPageSize = 4096;
// Below this the faults cost less than starting a thread is worth.
constexpr std::size_t kSmallestTouched = 1u << 20;

}  // namespace

PageToucher::PageToucher(std::span<std::uint8_t> buffer) {
  if (buffer.size() < kSmallestTouched) return;
  try {
    thread_ = std::thread([this, buffer] { walk(buffer); });
  } catch (const std::system_error&) {
    // No second thread: the filling thread takes every fault itself.
  }
}

PageToucher::~PageToucher() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

void PageToucher::walk(std::span<std::uint8_t> buffer) {
  // Page starts inside the buffer with a whole word after them; the part of
  // a page before the first start is the filling thread's.
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t end = begin + buffer.size();
  const std::uintptr_t first = (begin + kPageSize - 1) & ~(kPageSize - 1);
  if (end - begin < sizeof(std::uint32_t) || first > end - sizeof(std::uint32_t)) return;
  std::uintptr_t page = (end - sizeof(std::uint32_t)) & ~(kPageSize - 1);
  for (;;) {
    if (stop_.load(std::memory_order_relaxed)) return;
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(page))
        .fetch_or(0, std::memory_order_relaxed);
    if (page == first) return;
    page -= kPageSize;
  }
}

}  // namespace vantiro
