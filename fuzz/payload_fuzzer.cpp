// libFuzzer target for the payload container reader: open_payload on any
// bytes, then every entry extracted whole, streamed and only checked, which
// must agree byte for byte and text for text, and the verify report, which must
// agree with them. Any disagreement aborts, and so does anything the
// sanitizers catch.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "payload/container.h"

namespace {

// Enough entries to reach the interesting combinations without letting one
// input run for long.
constexpr std::size_t kMaxEntries = 8;

// extract_entry reserves what an entry claims, up to 64 MiB, before it
// decodes a byte; under the sanitizers each such reservation costs
// milliseconds. Entries claiming more are compared streamed and checked
// only (the reservation cap has its own unit test).
constexpr std::uint64_t kMaxWholeClaim = 1u << 20;

[[noreturn]] void disagree(const std::string& what) {
  std::fprintf(stderr, "payload fuzzer: %s\n", what.c_str());
  std::abort();
}

bool agree_on_entry(const vantiro::PayloadEntry& entry) {
  using namespace vantiro;
  Bytes streamed;
  const auto stream = stream_entry(entry, [&](ByteView piece) -> Status {
    if (piece.empty() || piece.size() > ENTRY_STREAM_WINDOW) disagree("piece of unexpected size");
    streamed.insert(streamed.end(), piece.begin(), piece.end());
    return {};
  });
  if (streamed.size() > entry.original_size) disagree("streamed past the claimed size");
  const auto checked = check_entry(entry);
  if (checked.has_value() != stream.has_value() || (!checked && checked.error() != stream.error())) {
    disagree("check_entry and stream_entry disagree on '" + entry.name + "'");
  }
  if (entry.original_size <= kMaxWholeClaim) {
    const auto whole = extract_entry(entry);
    if (whole.has_value() != stream.has_value()) {
      disagree("extract_entry and stream_entry disagree on '" + entry.name + "'");
    }
    if (!whole && whole.error() != stream.error()) {
      disagree("different texts: '" + whole.error() + "' / '" + stream.error() + "'");
    }
    if (whole && (*stream != whole->size() || streamed != *whole)) disagree("different bytes");
  }
  if (!stream) return false;
  if (*stream != entry.original_size || streamed.size() != *stream ||
      crc32_of(streamed) != entry.crc32) {
    disagree("an entry that fails its own checks was accepted");
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantiro;
  const ByteView container(data, size);
  const auto table = open_payload(container);
  const auto report = verify_payload(container);
  if (!table) {
    if (report) disagree("verify accepted a container open_payload refused");
    return 0;
  }
  bool all_good = true;
  std::size_t checked = 0;
  for (const PayloadEntry& entry : *table) {
    const std::uint8_t* end = data + size;
    if (entry.data.data() < data || entry.data.data() + entry.data.size() > end) {
      disagree("entry view outside the container");
    }
    if (entry.data.size() != entry.stored_size) disagree("view and stored size differ");
    if (checked++ == kMaxEntries) {
      all_good = false;  // not checked here: the report's verdict is not compared
      break;
    }
    all_good = agree_on_entry(entry) && all_good;
  }
  if (checked <= kMaxEntries && all_good != report.has_value()) {
    disagree("the report's verdict differs from the entries'");
  }
  for (const PayloadEntry& entry : *table) {
    (void)find_entry(*table, entry.name);
  }
  return 0;
}
