#include "payload/segments.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace vantiro {
namespace {

constexpr std::size_t kZlibHeader = 2;
constexpr std::size_t kTrailer = 4;
// A segment's deflate data: S bytes of input never take more than this
// (stored blocks add 5 bytes per 64 KiB); anything longer is no segment.
constexpr std::size_t kMostSegmentBytes = SEGMENT_SIZE + SEGMENT_SIZE / 8 + 1024;
// An empty final block with fixed codes: appended to a segment that ends
// in a flush, it ends the deflate data there for a decoder that needs a
// final block to stop.
constexpr std::uint8_t kFinalEmptyBlock[] = {0x03, 0x00};
constexpr std::size_t kMostWorkers = 4;

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;

bool valid_zlib_header(ByteView stream) {
  if (stream.size() < kZlibHeader) return false;
  const unsigned cmf = stream[0];
  const unsigned flg = stream[1];
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0;
}

std::uint32_t big_endian(ByteView four) {
  return (std::uint32_t{four[0]} << 24) | (std::uint32_t{four[1]} << 16) |
         (std::uint32_t{four[2]} << 8) | four[3];
}

// The end (past the 00 00 FF FF) of the first flush marker at or after
// `from` that ends within a segment's reach, or nothing.
std::optional<std::size_t> next_marker_end(ByteView data, std::size_t from) {
  const std::size_t reach = std::min(data.size(), from + kMostSegmentBytes + 1);
  for (std::size_t at = from + 2; at + 1 < reach;) {
    const void* hit = std::memchr(data.data() + at, 0xFF, reach - 1 - at);
    if (hit == nullptr) return std::nullopt;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data());
    if (data[at + 1] == 0xFF && data[at - 1] == 0 && data[at - 2] == 0) return at + 2;
    ++at;
  }
  return std::nullopt;
}

// One segment to decode: its deflate data and its place in the stream.
struct Task {
  std::size_t index = 0;
  ByteView bytes;     // up to and with its flush marker; for the last, the rest of the data
  bool last = false;
};

// A buffer of SEGMENT_SIZE bytes with what was decoded into it.
struct Slot {
  enum class State { free, ready, failed } state = State::free;
  Bytes out = Bytes(SEGMENT_SIZE);
  std::size_t size = 0;
  bool last = false;
  std::uint32_t crc = 0;
  std::uint32_t adler = 1;
  std::optional<std::uint32_t> trailer;  // the last segment's Adler-32 trailer
};

class Pipeline {
 public:
  Pipeline(ByteView deflate, std::size_t workers)
      : deflate_(deflate), slots_(2 * workers) {}

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  ~Pipeline() {
    stop();
    for (std::thread& worker : workers_) worker.join();
  }

  // Starts the workers; false when none could be started.
  bool start(std::size_t workers) {
    for (std::size_t i = 0; i < workers; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return !workers_.empty();
  }

  // The next segment in order, once decoded; nothing when there is none.
  Slot* wait_for(std::size_t index) {
    std::unique_lock lock(mutex_);
    Slot& slot = slot_of(index);
    changed_.wait(lock, [&] { return slot.state != Slot::State::free; });
    return &slot;
  }

  // The segment's buffer may take the next one.
  void release(std::size_t index) {
    {
      const std::lock_guard lock(mutex_);
      slot_of(index).state = Slot::State::free;
      written_ = index + 1;
    }
    changed_.notify_all();
  }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  Slot& slot_of(std::size_t index) { return slots_[index % slots_.size()]; }

  // Under the lock: the next segment, found by scanning for its marker.
  std::optional<Task> claim() {
    if (claimed_all_) return std::nullopt;
    Task task;
    task.index = next_index_++;
    const std::optional<std::size_t> end = next_marker_end(deflate_, cursor_);
    if (!end) {
      task.bytes = deflate_.subspan(cursor_);
      task.last = true;
      claimed_all_ = true;
      return task;
    }
    task.bytes = deflate_.subspan(cursor_, *end - cursor_);
    cursor_ = *end;
    return task;
  }

  void work() {
    const Decompressor decompressor(libdeflate_alloc_decompressor());
    Bytes input;
    for (;;) {
      std::optional<Task> task;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || claimed_all_ || next_index_ < written_ + slots_.size(); });
        if (stopped_) return;
        task = claim();
        if (!task) return;
      }
      Slot& slot = slot_of(task->index);
      const bool decoded = decompressor && decode(*decompressor, *task, slot, input);
      {
        const std::lock_guard lock(mutex_);
        slot.state = decoded ? Slot::State::ready : Slot::State::failed;
      }
      changed_.notify_all();
    }
  }

  // The segment alone into its slot. A segment that ends in a flush gets
  // an empty final block appended, so that it must end exactly there.
  static bool decode(libdeflate_decompressor& decompressor, const Task& task, Slot& slot,
                     Bytes& input) {
    std::size_t used = 0;
    slot.last = task.last;
    slot.trailer.reset();
    if (task.last) {
      const libdeflate_result result = libdeflate_deflate_decompress_ex(
          &decompressor, task.bytes.data(), task.bytes.size(), slot.out.data(), slot.out.size(),
          &used, &slot.size);
      if (result != LIBDEFLATE_SUCCESS || task.bytes.size() - used < kTrailer) return false;
      slot.trailer = big_endian(task.bytes.subspan(used, kTrailer));
    } else {
      input.assign(task.bytes.begin(), task.bytes.end());
      input.insert(input.end(), std::begin(kFinalEmptyBlock), std::end(kFinalEmptyBlock));
      const libdeflate_result result = libdeflate_deflate_decompress_ex(
          &decompressor, input.data(), input.size(), slot.out.data(), slot.out.size(), &used,
          &slot.size);
      if (result != LIBDEFLATE_SUCCESS || used != input.size() || slot.size != SEGMENT_SIZE) {
        return false;
      }
    }
    slot.crc = libdeflate_crc32(0, slot.out.data(), slot.size);
    slot.adler = libdeflate_adler32(1, slot.out.data(), slot.size);
    return true;
  }

  const ByteView deflate_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::size_t cursor_ = 0;
  std::size_t next_index_ = 0;
  std::size_t written_ = 0;
  bool claimed_all_ = false;
  bool stopped_ = false;
};

std::size_t worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, kMostWorkers);
}

}  // namespace

FastDecode decode_segmented(ByteView zlib_stream, std::uint64_t original_size,
                            std::uint32_t expected_crc, PieceReceiver receive, bool& handed_over) {
  handed_over = false;
  if (!valid_zlib_header(zlib_stream)) return FastDecode::declined;
  const ByteView deflate = zlib_stream.subspan(kZlibHeader);
  // Not segmented at all: nothing to decode side by side.
  if (!next_marker_end(deflate, 0)) return FastDecode::declined;

  const std::size_t workers = worker_count();
  Pipeline pipeline(deflate, workers);
  if (!pipeline.start(workers)) return FastDecode::declined;
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  std::uint32_t adler = 1;
  for (std::size_t index = 0;; ++index) {
    const Slot& slot = *pipeline.wait_for(index);
    if (slot.state == Slot::State::failed) return FastDecode::declined;
    if (slot.size > original_size - total) return FastDecode::declined;
    total += slot.size;
    crc = static_cast<std::uint32_t>(crc32_combine(crc, slot.crc, static_cast<z_off_t>(slot.size)));
    adler = static_cast<std::uint32_t>(adler32_combine(adler, slot.adler, static_cast<z_off_t>(slot.size)));
    if (slot.size > 0) {
      handed_over = true;
      if (!receive(ByteView(slot.out.data(), slot.size))) return FastDecode::stopped;
    }
    if (slot.last) {
      const bool consistent = total == original_size && crc == expected_crc && slot.trailer == adler;
      return consistent ? FastDecode::decoded : FastDecode::declined;
    }
    pipeline.release(index);
  }
}

FastDecode decode_whole(ByteView zlib_stream, std::uint64_t original_size,
                        std::uint32_t expected_crc, PieceReceiver receive) {
  if (original_size > WHOLE_DECODE_LIMIT) return FastDecode::declined;
  const Decompressor decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) return FastDecode::declined;
  const auto size = static_cast<std::size_t>(original_size);
  const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[size == 0 ? 1 : size]);
  std::size_t produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress(
      decompressor.get(), zlib_stream.data(), zlib_stream.size(), out.get(), size, &produced);
  if (result != LIBDEFLATE_SUCCESS || produced != size) return FastDecode::declined;
  if (libdeflate_crc32(0, out.get(), size) != expected_crc) return FastDecode::declined;
  if (size > 0 && !receive(ByteView(out.get(), size))) return FastDecode::stopped;
  return FastDecode::decoded;
}

}  // namespace vantiro
