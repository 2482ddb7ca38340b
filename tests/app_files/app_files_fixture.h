// Fixtures for the application files tests: payload containers built in
// memory, a sink that records every line, and a file held open the way a
// running renderer holds its exe.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/handle.h"
#include "install/progress.h"
#include "payload/container.h"
#include "support/recording_sink.h"

namespace vantiro::test {

struct FixtureEntry {
  std::string name;
  std::string data;
  bool wrong_crc = false;
};

// A container of stored (uncompressed) entries.
inline Bytes make_container(const std::vector<FixtureEntry>& entries) {
  Bytes out(PAYLOAD_MAGIC.begin(), PAYLOAD_MAGIC.end());
  const auto put = [&](std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(entries.size(), 4);
  for (const FixtureEntry& e : entries) {
    const Bytes data(e.data.begin(), e.data.end());
    put(e.name.size(), 2);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
    put(data.size(), 8);
    put(data.size(), 8);
    put(crc32_of(data) ^ (e.wrong_crc ? 1u : 0u), 4);
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

// The entries view `container`, which must outlive the table.
inline PayloadTable table_of(const Bytes& container) {
  auto table = open_payload(container);
  return table ? std::move(*table) : PayloadTable{};
}


// Opens the file with no sharing at all, as a running program holds its
// image, until released (by reset() or by a timer thread).
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() {
    if (releaser_.joinable()) releaser_.join();
  }
  bool held() const { return handle_.valid(); }
  void release_after(std::chrono::milliseconds delay) {
    releaser_ = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      handle_.reset();
    });
  }

 private:
  unique_hfile handle_;
  std::thread releaser_;
};

}  // namespace vantiro::test
