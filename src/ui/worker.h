// The machinery both windows use to run a long sequence on a worker thread
// while they keep painting: an event queue per window kind with the
// message that announces new events, the progress sink that turns each
// reported line into an event, the detached worker thread itself, and the
// run state that keeps a second run or a close away while one is active.
//
// A worker never touches a window: it appends to the queue (one lock, one
// append) and then posts the queue's message. The window thread takes all
// queued events at once and applies them in order.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "install/progress.h"

namespace vantiro {

class RunLog;

// One line a sequence reported, with its percentage (0 to 100 as reported;
// the window clamps what it shows).
struct ProgressEvent {
  std::string line;
  std::uint32_t percent = 0;
};

// A first-in, first-out queue of one window kind's events and the message
// (carrying no data) posted to the window after each append.
template <class Event>
class EventQueue {
 public:
  explicit EventQueue(UINT message) : message_(message) {}
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  UINT message() const { return message_; }

  // Any thread. The post happens after the lock is released; a window that
  // is gone leaves the event queued.
  void post(HWND window, Event event) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    }
    PostMessageW(window, message_, 0, 0);
  }

  // Window thread: every queued event, oldest first, taken in one lock.
  std::vector<Event> take_all() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Event> taken(std::make_move_iterator(events_.begin()),
                             std::make_move_iterator(events_.end()));
    events_.clear();
    return taken;
  }

  // A window starts with an empty queue.
  void clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  const UINT message_;
  std::mutex mutex_;
  std::deque<Event> events_;
};

// The sink a worker hands its sequence: each reported line becomes a
// ProgressEvent (an owned copy of the line) posted to the window.
template <class Event>
class EventProgressSink final : public ProgressSink {
 public:
  EventProgressSink(EventQueue<Event>& queue, HWND window) : queue_(queue), window_(window) {}

  void report(int percent, std::string_view line) override {
    const auto shown = static_cast<std::uint32_t>(percent < 0 ? 0 : percent);
    queue_.post(window_, Event(ProgressEvent{std::string(line), shown}));
  }

 private:
  EventQueue<Event>& queue_;
  HWND window_;
};

// Runs `job` on a new operating-system thread with a 2 MiB stack
// reservation; the thread is detached at once and nothing waits for it.
// The error text says the system refused the thread.
Status start_detached_thread(std::function<void()> job);

// Starts a worker that runs `sequence` with a sink posting to `window` and
// then posts the event the sequence returns, always the last of its run.
// The sequence owns what it captured (the options record, moved in).
template <class Event>
Status start_sequence_worker(EventQueue<Event>& queue, HWND window,
                             std::function<Event(ProgressSink&)> sequence) {
  return start_detached_thread([&queue, window, sequence = std::move(sequence)] {
    EventProgressSink<Event> sink(queue, window);
    queue.post(window, sequence(sink));
  });
}

// Whether a window's run is active, under the window kind's state mutex.
// A run starts only from idle, and `busy` is tested and set in one critical
// section, so at most one worker runs at a time. Each window kind derives
// its own record with what it keeps about a finished run.
class RunState {
 public:
  RunState() = default;
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  // True when the run may start (busy was false and is now true).
  bool try_start() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    return true;
  }

  bool busy() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
  }

  // The run did not get going (its input was rejected, or its worker could
  // not be started), or ended as a failure the user may retry: idle again.
  void cancel_start() {
    const std::lock_guard<std::mutex> lock(mutex_);
    end_run_locked();
  }

  // The log of the run in progress (none when it could not be made),
  // which the worker writes; dropped when the run is over.
  void set_log(std::shared_ptr<RunLog> log) {
    const std::lock_guard<std::mutex> lock(mutex_);
    log_ = std::move(log);
  }

  std::shared_ptr<RunLog> log() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 protected:
  // Back to idle with the run's log dropped; the caller holds mutex_, so
  // this happens in the same critical section as the rest of its update.
  void end_run_locked() {
    busy_ = false;
    log_.reset();
  }

  mutable std::mutex mutex_;
  bool busy_ = false;

 private:
  std::shared_ptr<RunLog> log_;
};

}  // namespace vantiro
