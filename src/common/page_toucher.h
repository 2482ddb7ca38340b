// Brings the pages of a fresh buffer into memory on a second thread while
// the caller fills it.
//
// The first write to a page of new memory (private or a mapped file) costs
// the system a page fault; under Wine on a virtual machine that is tens of
// microseconds a page, several times what decoding its 4 KiB costs, so a
// decoder writing 64 MiB into a new buffer spends most of its time faulting.
// The toucher walks the buffer from its last page toward its first while
// the caller fills it from the first page on, so two processors take those
// faults side by side and the filling thread finds most pages present.
//
// A touch is an atomic OR of zero into the first word of a page: it makes
// the page present and writable and changes no byte, whatever the filling
// thread writes there at the same moment. Buffers too small to be worth a
// thread are left alone, and so is everything when no thread can be started.
//
// Portable: the payload module also builds natively.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

namespace vantiro {

class PageToucher {
 public:
  explicit PageToucher(std::span<std::uint8_t> buffer);
  // Stops the walk and waits for it: the buffer must outlive the toucher.
  ~PageToucher();
  PageToucher(const PageToucher&) = delete;
  PageToucher& operator=(const PageToucher&) = delete;

 private:
  void walk(std::span<std::uint8_t> buffer);

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vantiro
