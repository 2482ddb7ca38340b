// libFuzzer target for the payload container reader and its decoder.
//
// Any bytes go through open_payload; every entry is then decoded into a
// sink that records what it is handed, extracted whole, and compared with a
// reference decoder built on zlib's step-by-step inflate: the two must
// accept the same entries with the same bytes and refuse the others with
// the same text, and the sink never gets more than the entry claims.
// libdeflate's own verdict on each zlib stream is compared with zlib's
// too: both accept with the same bytes, or both refuse. The verify report
// must agree with the entries' verdicts.
//
// Sizes are taken as they come, up to 2^64 - 1: run with a malloc limit
// (tools/fuzz.sh passes -malloc_limit_mb), an allocation that a size field
// drives beyond it is a finding.
//
// Bytes that are not a container are also read as one hostile entry: a
// claimed size from the first eight bytes (a lie, unless the first bit
// asks for the true size) and a zlib stream after them, so that the
// decoder sees many more streams than containers would bring.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "payload/container.h"

namespace {

using vantiro::Bytes;
using vantiro::ByteView;
using vantiro::PayloadEntry;

// Enough entries to reach the interesting combinations without letting one
// input run for long.
constexpr std::size_t kMaxEntries = 8;

// What decode_entry handed over.
class Recorder final : public vantiro::DecodeSink {
 public:
  vantiro::Status write(ByteView piece) override {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return {};
  }
  vantiro::Status restart() override {
    bytes.clear();
    return {};
  }
  Bytes bytes;
};

[[noreturn]] void disagree(const std::string& what) {
  std::fprintf(stderr, "payload fuzzer: %s\n", what.c_str());
  std::abort();
}

// zlib's verdict on a whole stream: its bytes (all of them, whatever size
// was claimed), or the reason it stopped.
struct Reference {
  enum { complete, corrupt, incomplete } verdict;
  Bytes bytes;
};

Reference zlib_inflate(ByteView in) {
  Reference out{Reference::complete, {}};
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) disagree("inflateInit failed");
  std::size_t fed = 0;
  std::uint8_t window[16384];
  for (;;) {
    if (stream.avail_in == 0 && fed < in.size()) {
      const std::size_t piece = std::min<std::size_t>(32768, in.size() - fed);
      stream.next_in = const_cast<Bytef*>(in.data() + fed);
      stream.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    stream.next_out = window;
    stream.avail_out = sizeof(window);
    const int status = inflate(&stream, Z_NO_FLUSH);
    out.bytes.insert(out.bytes.end(), window, window + (sizeof(window) - stream.avail_out));
    if (status == Z_STREAM_END) break;
    if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
        status == Z_STREAM_ERROR) {
      out.verdict = Reference::corrupt;
      break;
    }
    if (stream.avail_out != 0 && stream.avail_in == 0 && fed == in.size()) {
      out.verdict = Reference::incomplete;
      break;
    }
    if (out.bytes.size() > 64u << 20) disagree("a stream of the fuzzer's size made 64 MiB");
  }
  inflateEnd(&stream);
  return out;
}

// The verdict and text the reader gave for an entry before libdeflate.
std::string reference_text(const PayloadEntry& entry, Bytes& bytes) {
  using vantiro::hex8_lower;
  if (entry.compression > 1) {
    return "Unknown compression flag " + std::to_string(entry.compression) + " for '" + entry.name + "'";
  }
  if (entry.compression == 0) {
    bytes.assign(entry.data.begin(), entry.data.end());
  } else {
    Reference inflated = zlib_inflate(entry.data);
    if (inflated.verdict != Reference::complete) {
      return "Failed to decompress '" + entry.name + "': " +
             (inflated.verdict == Reference::corrupt ? "corrupt" : "incomplete") + " deflate stream";
    }
    bytes = std::move(inflated.bytes);
  }
  if (bytes.size() != entry.original_size) {
    return "Size mismatch for '" + entry.name + "': expected " + std::to_string(entry.original_size) +
           " bytes, got " + std::to_string(bytes.size());
  }
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  if (crc != entry.crc32) {
    return "CRC32 integrity check failed for '" + entry.name + "': expected " + hex8_lower(entry.crc32) +
           ", got " + hex8_lower(crc);
  }
  return {};
}

// libdeflate alone against zlib alone on one stream: both accept with the
// same bytes, or both refuse.
void compare_decoders(ByteView stream) {
  const Reference reference = zlib_inflate(stream);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  if (decompressor == nullptr) disagree("libdeflate_alloc_decompressor failed");
  // Room for exactly what zlib made: libdeflate must fill it and stop.
  Bytes out(reference.bytes.size() + 1);
  std::size_t produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress(
      decompressor, stream.data(), stream.size(), out.data(), reference.bytes.size(), &produced);
  libdeflate_free_decompressor(decompressor);
  const bool accepted = result == LIBDEFLATE_SUCCESS;
  if (accepted != (reference.verdict == Reference::complete)) {
    disagree(std::string("libdeflate ") + (accepted ? "accepted" : "refused") +
             " a stream zlib " + (accepted ? "refused" : "accepted"));
  }
  if (accepted && (produced != reference.bytes.size() ||
                   !std::equal(reference.bytes.begin(), reference.bytes.end(), out.begin()))) {
    disagree("libdeflate and zlib made different bytes");
  }
}

// decode_entry, extract_entry and the reference on one entry.
bool agree_on_entry(const PayloadEntry& entry) {
  using namespace vantiro;
  if (entry.compression == 1) compare_decoders(entry.data);

  Recorder received;
  const auto decoded = decode_entry(entry, received);
  if (received.bytes.size() > entry.original_size) disagree("decode_entry handed over more than the claim");
  Bytes expected;
  const std::string expected_text = reference_text(entry, expected);
  if (decoded.has_value() != expected_text.empty()) {
    disagree("decode_entry and the reference disagree on '" + entry.name + "': " +
             (decoded ? std::string("accepted") : decoded.error()) + " / " +
             (expected_text.empty() ? std::string("accepted") : expected_text));
  }
  if (!decoded && decoded.error() != expected_text) {
    disagree("different texts: '" + decoded.error() + "' / '" + expected_text + "'");
  }
  if (decoded && (*decoded != expected.size() || received.bytes != expected)) {
    disagree("decode_entry and the reference made different bytes");
  }
  const auto whole = extract_entry(entry);
  if (whole.has_value() != decoded.has_value() || (!whole && whole.error() != decoded.error()) ||
      (whole && *whole != expected)) {
    disagree("extract_entry and decode_entry disagree on '" + entry.name + "'");
  }
  return decoded.has_value();
}

// Not a container: the bytes as one entry, a claimed size in front of a
// zlib stream.
void hostile_entry(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return;
  PayloadEntry entry;
  entry.name = "VANTIRO.exe";
  entry.compression = 1;
  for (int i = 0; i < 8; ++i) entry.original_size |= static_cast<std::uint64_t>(data[i]) << (8 * i);
  entry.data = ByteView(data + 8, size - 8);
  entry.stored_size = entry.data.size();
  Bytes expected;
  (void)reference_text(entry, expected);
  if ((data[0] & 1) != 0) entry.original_size = expected.size();
  entry.crc32 = static_cast<std::uint32_t>(crc32(0, expected.data(), static_cast<uInt>(expected.size())));
  (void)agree_on_entry(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantiro;
  const ByteView container(data, size);
  const auto table = open_payload(container);
  if (!table) {
    if (verify_payload(container)) disagree("verify accepted a container open_payload refused");
    hostile_entry(data, size);
    return 0;
  }
  bool all_good = true;
  bool all_compared = true;
  std::size_t checked = 0;
  for (const PayloadEntry& entry : *table) {
    const std::uint8_t* end = data + size;
    if (entry.data.data() < data || entry.data.data() + entry.data.size() > end) {
      disagree("entry view outside the container");
    }
    if (entry.data.size() != entry.stored_size) disagree("view and stored size differ");
    if (checked++ == kMaxEntries) {
      all_compared = false;  // the report's verdict is not compared
      break;
    }
    all_good = agree_on_entry(entry) && all_good;
  }
  if (all_compared) {
    const auto report = verify_payload(container);
    if (all_good != report.has_value()) disagree("the report's verdict differs from the entries'");
  }
  for (const PayloadEntry& entry : *table) {
    (void)find_entry(*table, entry.name);
  }
  return 0;
}
