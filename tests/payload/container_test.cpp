/*
 * Exercises the payload container reader through the tests' ContainerBuilder, whose add compresses
 * or stores an entry, add_raw writes the compression flag, sizes and CRC exactly as given, and
 * finish can write a chosen entry count. open_payload turns a byte span into a table of entries
 * whose data views into that span, so the container must outlive every entry taken from it.
 * find_entry, extract_entry, decode_entry and verify_payload then work on those entries. The three
 * checking paths (whole extraction, streaming into a DecodeSink, and the report) must reach the
 * same verdict with the same error text, and a sink must never hold more bytes than the entry
 * claims.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "payload/container.h"
#include "payload/segments.h"
#include "common/text.h"
#include "support/container_builder.h"

namespace vantiro {
namespace {

using test::ContainerBuilder;
using test::to_bytes;

// Fills the buffer from a Mersenne Twister seeded with seed, so equal arguments always give equal
// bytes; such data barely compresses, which keeps stored and compressed forms of an entry close in
// size.
Bytes random_bytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 gen(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// What decode_entry handed over, piece by piece, and how often it started
// over.
class Recorder final : public DecodeSink {
 public:
  // Appends the piece before updating most, so most is the largest length bytes ever reached, even
  // if a later restart clears it; pieces keeps each piece's size so tests can see whether delivery
  // came in whole segments.
  Status write(ByteView piece) override {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    most = std::max<std::uint64_t>(most, bytes.size());
    pieces.push_back(piece.size());
    return {};
  }
  // Drops everything handed over so far and counts the restart, but leaves most alone, so a limit
  // checked against most also covers bytes that were later taken back.
  Status restart() override {
    bytes.clear();
    pieces.clear();
    ++restarts;
    return {};
  }

  Bytes bytes;
  std::vector<std::size_t> pieces;
  std::uint64_t most = 0;  // the most it held at any time
  int restarts = 0;
};

// Thin wrapper that binds decode_entry to a Recorder; on success it carries the decoded byte
// count, on failure the text the tests compare with extract_entry's.
Result<std::uint64_t> decode_into(const PayloadEntry& entry, Recorder& received) {
  return decode_entry(entry, received);
}

// Expects exactly one entry and returns a copy whose data still views container, so the caller's
// Bytes must stay alive while the entry is used.
PayloadEntry only_entry(const Bytes& container) {
  auto table = open_payload(container);
  EXPECT_TRUE(table) << table.error();
  EXPECT_EQ(table->size(), 1u);
  return table->front();
}

// The 5000 'x' bytes compress, so stored_size falls below original_size; the pointer checks show
// data lies wholly inside container rather than in a copy.
TEST(OpenPayload, ReadsEntriesInOrderAsViewsIntoTheContainer) {
  const Bytes exe = to_bytes(std::string(5000, 'x'));
  const Bytes rbz = to_bytes("PK-archive");
  const Bytes container = ContainerBuilder().add("VANTIRO.exe", exe, true).add("VANTIRO_RivaRare.rbz", rbz).finish();
  auto table = open_payload(container);
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table->size(), 2u);
  const PayloadEntry& first = (*table)[0];
  EXPECT_EQ(first.name, "VANTIRO.exe");
  EXPECT_EQ(first.compression, 1);
  EXPECT_EQ(first.original_size, 5000u);
  EXPECT_LT(first.stored_size, 5000u);
  EXPECT_EQ(first.data.size(), first.stored_size);
  EXPECT_GE(first.data.data(), container.data());
  EXPECT_LE(first.data.data() + first.data.size(), container.data() + container.size());
  EXPECT_EQ((*table)[1].name, "VANTIRO_RivaRare.rbz");
  EXPECT_EQ((*table)[1].crc32, crc32_of(rbz));
}

// Every malformed container gets an error text from open_payload, never a
// read past the span (the span is a copy sized exactly, so a sanitizer or
// the page after it would catch an overrun).
TEST(OpenPayload, RefusesMalformedContainers) {
  const Bytes good = ContainerBuilder().add("VANTIRO.exe", to_bytes("abc")).finish();
  struct Case {
    const char* label;
    Bytes bytes;
    const char* expected_start;
  };
  // Byte 7 lies inside the signature, so changing it must give the unknown-signature text instead
  // of a later parse error.
  Bytes bad_magic = good;
  bad_magic[7] = '2';
  // finish(1) writes a header claiming one entry but no record; the appended 0xFF, 0x00 read as a
  // name length of 255, low byte first, yet only 30 name bytes follow, so the name would run past
  // the end.
  Bytes name_past_end = ContainerBuilder().finish(1);
  name_past_end.insert(name_past_end.end(), {0xFF, 0x00});
  name_past_end.insert(name_past_end.end(), 30, 'V');
  // Each text is only a prefix; the count case must quote the huge count, and a stored size of
  // UINT64_MAX-1 would wrap any offset-plus-size sum, yet must still be reported as too large.
  const Case cases[] = {
      {"empty", {}, "Payload container is too short: 0 bytes"},
      {"shorter than header", Bytes(good.begin(), good.begin() + 11), "Payload container is too short: 11 bytes"},
      {"wrong magic", bad_magic, "Payload container has an unknown signature"},
      {"count larger than the bytes", ContainerBuilder().finish(0xFFFFFFFE), "Payload container entry count 4294967294"},
      {"count one too many", ContainerBuilder().add("a", to_bytes("x")).finish(2), "Payload container"},
      {"record cut inside the sizes", Bytes(good.begin(), good.begin() + 40),
       "Payload container is truncated: entry 0 stored size runs past the end of the container (offset 34)"},
      {"name length past the end", name_past_end, "Payload container is truncated: entry 0 name length 255"},
      {"stored size past the end",
       ContainerBuilder().add_raw("VANTIRO.exe", 0, 3, to_bytes("abc"), 0, 4).finish(),
       "Payload container is truncated: entry 'VANTIRO.exe' stored size 4 exceeds the 3 bytes left"},
      {"stored size near 2^64",
       ContainerBuilder().add_raw("VANTIRO.exe", 0, 3, to_bytes("abc"), 0, UINT64_MAX - 1).finish(),
       "Payload container is truncated: entry 'VANTIRO.exe' stored size 18446744073709551614"},
  };
  for (const Case& c : cases) {
    // The view covers exactly the case's vector, so any read past its end leaves the allocation.
    auto table = open_payload(ByteView(c.bytes));
    ASSERT_FALSE(table) << c.label;
    // rfind with position 0 only matches at the start, making this a starts-with check.
    EXPECT_EQ(table.error().rfind(c.expected_start, 0), 0u) << c.label << ": " << table.error();
  }
}

TEST(OpenPayload, EveryTruncationOfAValidContainerIsAnError) {
  const Bytes good = ContainerBuilder()
                         .add("VANTIRO.exe", to_bytes(std::string(300, 'a')), true)
                         .add("VANTIRO_RivaRare.rbz", to_bytes("rbz"))
                         .finish();
  // Every prefix from 0 to size-1 must be refused, whichever field the cut lands in; the full
  // length is then accepted, proving the refusals come from the cut alone.
  for (std::size_t length = 0; length < good.size(); ++length) {
    const Bytes cut(good.begin(), good.begin() + length);
    EXPECT_FALSE(open_payload(ByteView(cut))) << "length " << length;
  }
  EXPECT_TRUE(open_payload(ByteView(good)));
}

TEST(OpenPayload, NamesMustBeUtf8) {
  struct Case {
    std::string name;
    const char* error;
  };
  // 0xFF never occurs in UTF-8; E2 82 needs a third byte but gets 'x'; the same pair at the very
  // end is incomplete rather than invalid; ED A0 80 encodes a surrogate and C0 AF is an overlong
  // form, both rejected at their first byte. Indexes count bytes from the start of the name.
  const Case cases[] = {
      {"ab\xFF" "cd", "Invalid UTF-8 entry name: invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\xE2\x82" "x", "Invalid UTF-8 entry name: invalid utf-8 sequence of 2 bytes from index 1"},
      {"abc\xE2\x82", "Invalid UTF-8 entry name: incomplete utf-8 byte sequence from index 3"},
      {"\xED\xA0\x80", "Invalid UTF-8 entry name: invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC0\xAF", "Invalid UTF-8 entry name: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) {
    auto table = open_payload(ContainerBuilder().add(c.name, to_bytes("x")).finish());
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error(), c.error);
  }
  EXPECT_TRUE(open_payload(ContainerBuilder().add("Ünïcødé ✓", to_bytes("x")).finish()));
}

TEST(FindEntry, MatchesWholeNameExactlyAndTakesTheFirst) {
  const Bytes container = ContainerBuilder()
                              .add("VANTIRO.exe", to_bytes("first"))
                              .add("VANTIRO.exe", to_bytes("second"))
                              .finish();
  auto table = open_payload(container);
  ASSERT_TRUE(table);
  // Two entries share a name; extracting the found one gives "first", so the earlier entry wins.
  auto found = find_entry(*table, "VANTIRO.exe");
  ASSERT_TRUE(found);
  EXPECT_EQ(*extract_entry(**found), to_bytes("first"));
  // Matching is exact and case-sensitive: other case, a shorter name, a trailing space and the
  // empty name all miss, and each is quoted in the error.
  for (const char* miss : {"vantiro.exe", "VANTIRO.EXE", "VANTIRO.ex", "VANTIRO.exe ", ""}) {
    auto missing = find_entry(*table, miss);
    ASSERT_FALSE(missing) << miss;
    EXPECT_EQ(missing.error(), std::string("Installer package is missing '") + miss + "'");
  }
}

TEST(ExtractEntry, ReturnsOriginalBytesOfStoredAndCompressedEntries) {
  const Bytes data = random_bytes(200000);
  const Bytes compressible(3u << 20, 'v');
  // Both storage modes run on random data and on 3 MiB of one byte (3u << 20 = 3145728), so each
  // mode sees input that compresses and input that does not.
  for (const bool compress : {false, true}) {
    for (const Bytes* original : {&data, &compressible}) {
      const Bytes container = ContainerBuilder().add("e", *original, compress).finish();
      auto bytes = extract_entry(only_entry(container));
      ASSERT_TRUE(bytes) << bytes.error();
      EXPECT_EQ(*bytes, *original);
    }
  }
}

TEST(ExtractEntry, FailsWithTheCheckThatCaughtTheFault) {
  const Bytes original = to_bytes(std::string(1000, 'q') + "tail");
  const Bytes zlib = test::zlib_compress(original);
  const std::uint32_t crc = crc32_of(original);
  // corrupt flips a byte mid-stream; bad_adler flips the last byte, part of the zlib Adler-32
  // trailer; with_trailing appends four bytes after the stream's end; truncated drops the last six
  // bytes, cutting into the stream's end.
  Bytes corrupt = zlib;
  corrupt[zlib.size() / 2] ^= 0x55;
  Bytes bad_adler = zlib;
  bad_adler.back() ^= 0x01;
  Bytes with_trailing = zlib;
  with_trailing.insert(with_trailing.end(), {'j', 'u', 'n', 'k'});
  const Bytes truncated(zlib.begin(), zlib.end() - 6);
  // The entry stores crc ^ 1, so the expected value in the text differs from the real CRC in its
  // lowest bit only.
  const std::string compressed_crc_error = "CRC32 integrity check failed for 'e': expected " +
                                           hex8_lower(crc ^ 1) + ", got " + hex8_lower(crc);
  struct Case {
    const char* label;
    std::uint8_t compression;
    std::uint64_t original_size;
    Bytes stored;
    std::uint32_t crc;
    const char* error;  // nullptr: succeeds
  };
  // "inflates to more" claims 10 bytes while the stream yields 1004 (1000 'q' plus "tail"), and
  // the text gives the full count; 0xed82cd11 is the CRC-32 of "abcd", and the stored 0x123 is
  // printed padded to eight hex digits.
  const Case cases[] = {
      {"unknown flag", 2, 4, to_bytes("abcd"), 0, "Unknown compression flag 2 for 'e'"},
      {"flag 255", 255, 4, to_bytes("abcd"), 0, "Unknown compression flag 255 for 'e'"},
      {"stored size differs", 0, 10, to_bytes("abcd"), crc32_of(to_bytes("abcd")),
       "Size mismatch for 'e': expected 10 bytes, got 4"},
      {"inflates to more", 1, 10, zlib, crc, "Size mismatch for 'e': expected 10 bytes, got 1004"},
      {"corrupt stream", 1, original.size(), corrupt, crc, "Failed to decompress 'e': corrupt deflate stream"},
      {"wrong adler", 1, original.size(), bad_adler, crc, "Failed to decompress 'e': corrupt deflate stream"},
      {"cut short", 1, original.size(), truncated, crc, "Failed to decompress 'e': incomplete deflate stream"},
      {"empty zlib data", 1, 0, {}, 0, "Failed to decompress 'e': incomplete deflate stream"},
      {"not zlib at all", 1, 4, to_bytes("abcd"), 0, "Failed to decompress 'e': corrupt deflate stream"},
      {"crc differs, leading zeros kept", 0, 4, to_bytes("abcd"), 0x00000123,
       "CRC32 integrity check failed for 'e': expected 0x00000123, got 0xed82cd11"},
      {"compressed, crc differs", 1, original.size(), zlib, crc ^ 1,
       compressed_crc_error.c_str()},
      {"bytes after the stream ignored", 1, original.size(), with_trailing, crc, nullptr},
  };
  for (const Case& c : cases) {
    // add_raw takes the flag, claimed size, stored bytes and CRC as written, so each case can make
    // the fields disagree.
    const Bytes container = ContainerBuilder().add_raw("e", c.compression, c.original_size, c.stored, c.crc).finish();
    const PayloadEntry entry = only_entry(container);
    auto bytes = extract_entry(entry);
    // The report and the decoding into a room of its own must come to the
    // same verdict with the same text.
    auto report = verify_payload(container);
    Recorder received;
    auto streamed = decode_into(entry, received);
    // A null error marks the one passing case, where all three paths must succeed and deliver
    // exactly the original bytes.
    if (c.error == nullptr) {
      ASSERT_TRUE(bytes) << c.label << ": " << bytes.error();
      EXPECT_EQ(*bytes, original) << c.label;
      EXPECT_TRUE(report) << c.label << ": " << report.error();
      ASSERT_TRUE(streamed) << c.label << ": " << streamed.error();
      EXPECT_EQ(*streamed, original.size()) << c.label;
      EXPECT_EQ(received.bytes, original) << c.label;
    } else {
      ASSERT_FALSE(bytes) << c.label;
      EXPECT_EQ(bytes.error(), c.error) << c.label;
      ASSERT_FALSE(report) << c.label;
      EXPECT_EQ(report.error(), c.error) << c.label;
      ASSERT_FALSE(streamed) << c.label;
      EXPECT_EQ(streamed.error(), c.error) << c.label;
      // Never more than the entry claims, whatever the stream holds.
      EXPECT_LE(received.most, c.original_size) << c.label;
    }
  }
}

TEST(DecodeEntry, HandsOverExactlyTheOriginalBytes) {
  // Sizes of 786449 and 1310723 bytes end with a few extra bytes; EXPECT_TRUE on the comparison
  // keeps gtest from printing megabytes of data on failure.
  const Bytes incompressible = random_bytes((3u << 18) + 17, 11);
  const Bytes compressible((5u << 18) + 3, 'v');
  for (const bool compress : {false, true}) {
    for (const Bytes* original : {&incompressible, &compressible}) {
      SCOPED_TRACE(std::string(compress ? "compressed " : "stored ") + std::to_string(original->size()));
      const Bytes container = ContainerBuilder().add("e", *original, compress).finish();
      Recorder received;
      auto decoded = decode_into(only_entry(container), received);
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, original->size());
      EXPECT_TRUE(received.bytes == *original);
    }
  }
}

// Sizes that lie: a stored entry whose sizes differ hands nothing over; a
// stream that makes more than it claims hands over only the claim, and is
// still counted to its end for the text.
TEST(DecodeEntry, SizesThatLieNeverHandOverMoreThanTheClaim) {
  // The claim of 10 disagrees with the 4 stored bytes, and the sink must still be empty, so the
  // size check runs before any write.
  const Bytes stored = ContainerBuilder().add_raw("e", 0, 10, to_bytes("abcd"), 0).finish();
  Recorder nothing;
  auto refused = decode_into(only_entry(stored), nothing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Size mismatch for 'e': expected 10 bytes, got 4");
  EXPECT_TRUE(nothing.bytes.empty());

  // (1 << 20) + 5 = 1048581 bytes inflate from a stream claiming 4096; the text gives the full
  // count, so decoding runs to the end while writing stops at the claim.
  const Bytes original((1u << 20) + 5, 'w');
  const Bytes longer = ContainerBuilder()
                           .add_raw("e", 1, 4096, test::zlib_compress(original), crc32_of(original))
                           .finish();
  Recorder received;
  auto overflowed = decode_into(only_entry(longer), received);
  ASSERT_FALSE(overflowed);
  EXPECT_EQ(overflowed.error(), "Size mismatch for 'e': expected 4096 bytes, got 1048581");
  EXPECT_LE(received.most, 4096u);
}

// A claim far beyond what a large stream makes: the reader must neither
// allocate nor reserve by the claim (it once reserved 1032 times the
// stream's size and died of it), and the verify and the decode end with
// the size text.
TEST(DecodeEntry, AHugeClaimOnALargeStreamEndsWithTheSizeText) {
  // Level 0 keeps 48 MiB of random data in stored blocks, so the stream is as large as the data;
  // the claim is 2^40 = 1099511627776, and all three paths must give the text with the real size.
  const Bytes original = random_bytes(48u << 20, 5);
  const Bytes stream = test::zlib_compress(original, 0);  // stored blocks: as large as the data
  const std::uint64_t claim = std::uint64_t{1} << 40;
  const Bytes container =
      ContainerBuilder().add_raw("VANTIRO.exe", 1, claim, stream, crc32_of(original)).finish();
  const std::string expected =
      "Size mismatch for 'VANTIRO.exe': expected 1099511627776 bytes, got " + std::to_string(original.size());
  auto report = verify_payload(container);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), expected);
  Recorder received;
  auto decoded = decode_into(only_entry(container), received);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), expected);
  auto whole = extract_entry(only_entry(container));
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error(), expected);
}

TEST(ExtractEntry, HugeOriginalSizeFieldDoesNotAllocateIt) {
  // A corrupt size field must not make the reader reserve 2^60 bytes up front.
  const Bytes original = to_bytes("small");
  const Bytes container = ContainerBuilder()
                              .add_raw("e", 1, std::uint64_t{1} << 60, test::zlib_compress(original),
                                       crc32_of(original))
                              .finish();
  // The claim is 2^60 = 1152921504606846976 while only 5 bytes inflate; the call must end with the
  // size text.
  auto bytes = extract_entry(only_entry(container));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "Size mismatch for 'e': expected 1152921504606846976 bytes, got 5");
}

// Data that compresses somewhat, as a program does, different in every
// segment.
Bytes program_like(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(size);
  // Each byte is a value in 0..15 plus i >> 16, so the range moves up by one every 65536 bytes;
  // byte 70000, for example, lies in 1..16.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(gen() % 16 + (i >> 16));
  return out;
}

PayloadEntry entry_of(const Bytes& container) { return only_entry(container); }

// Segmented streams are decoded segment by segment: the pieces are whole
// segments (the serial decoder hands over smaller windows), in order.
TEST(DecodeEntry, SegmentedStreamsDecodeInWholeSegments) {
  constexpr std::size_t S = SEGMENT_SIZE;
  // One byte past a segment, exact multiples, one short and a half over; the pieces expected are
  // ceil(size / S), so 3S-1 gives 3 and 5S+S/2 gives 6.
  for (const std::size_t size : {S + 1, 3 * S, 3 * S - 1, 5 * S + S / 2}) {
    SCOPED_TRACE(size);
    const Bytes original = program_like(size, static_cast<unsigned>(size));
    const Bytes container = ContainerBuilder()
                                .add_raw("e", 1, size, test::zlib_flushed(original, S), crc32_of(original))
                                .finish();
    Recorder received;
    auto decoded = decode_into(entry_of(container), received);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_TRUE(received.bytes == original);
    EXPECT_EQ(received.restarts, 0);
    ASSERT_EQ(received.pieces.size(), (size + S - 1) / S);
    // Only pieces before the last must be whole segments; the last may be shorter, and the total
    // is checked by comparing the bytes.
    for (std::size_t i = 0; i + 1 < received.pieces.size(); ++i) EXPECT_EQ(received.pieces[i], S);
  }
}

// Every fault in a segmented stream is found and worded exactly as the
// serial decoder words it; what the fast path handed over is taken back.
TEST(DecodeEntry, FaultsInSegmentedStreamsKeepTheirTexts) {
  constexpr std::size_t S = SEGMENT_SIZE;
  // 3S + 1000 bytes make four segments, the last one partial.
  const Bytes original = program_like(3 * S + 1000, 3);
  const std::uint32_t crc = crc32_of(original);
  const Bytes stream = test::zlib_flushed(original, S);
  Bytes corrupt_late = stream;
  // The bit flip three quarters into the stream lands in a segment after the first.
  corrupt_late[stream.size() * 3 / 4] ^= 0x40;
  Bytes bad_adler = stream;
  bad_adler.back() ^= 0x01;
  // Cut right after a flush marker: every segment there decodes, the stream
  // has no end.
  const std::size_t first_marker = [&] {
    for (std::size_t i = 2; i + 4 <= stream.size(); ++i) {
      if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0xFF && stream[i + 3] == 0xFF) return i + 4;
    }
    return std::size_t{0};
  }();
  ASSERT_NE(first_marker, 0u);
  const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(first_marker));
  // Claiming one byte fewer than the stream makes gives "expected N-1 bytes, got N".
  const std::string size_text = "Size mismatch for 'e': expected " + std::to_string(original.size() - 1) +
                                " bytes, got " + std::to_string(original.size());
  const std::string crc_text = "CRC32 integrity check failed for 'e': expected " + hex8_lower(crc ^ 4) +
                               ", got " + hex8_lower(crc);
  struct Case {
    const char* label;
    std::uint64_t original_size;
    const Bytes* stored;
    std::uint32_t crc;
    std::string error;
  };
  const Case cases[] = {
      {"corrupt in a later segment", original.size(), &corrupt_late, crc, "Failed to decompress 'e': corrupt deflate stream"},
      {"wrong adler", original.size(), &bad_adler, crc, "Failed to decompress 'e': corrupt deflate stream"},
      {"cut after a flush", original.size(), &cut, crc, "Failed to decompress 'e': incomplete deflate stream"},
      {"claims a byte less", original.size() - 1, &stream, crc, size_text},
      {"crc differs", original.size(), &stream, crc ^ 4, crc_text},
  };
  for (const Case& c : cases) {
    const Bytes container = ContainerBuilder().add_raw("e", 1, c.original_size, *c.stored, c.crc).finish();
    Recorder received;
    auto decoded = decode_into(entry_of(container), received);
    ASSERT_FALSE(decoded) << c.label;
    EXPECT_EQ(decoded.error(), c.error) << c.label;
    // Whatever the fast path handed over before the fault, the sink never held more than the
    // claim.
    EXPECT_LE(received.most, c.original_size) << c.label;
    // Whole extraction must fail with the same text as the streaming decode.
    EXPECT_EQ(extract_entry(entry_of(container)).error(), c.error) << c.label;
  }
}

// Streams that look segmented but are not as this reader expects still
// decode: bytes 00 00 FF FF inside stored data (a boundary that is none),
// and segments of another size. The fast path declines, starting over
// where it had handed bytes over.
TEST(DecodeEntry, StreamsThatOnlyLookSegmentedDecodeSerially) {
  constexpr std::size_t S = SEGMENT_SIZE;
  // 3S random bytes stay in stored blocks, so the marker copied at S + S/2 appears literally in
  // the stream, halfway through the second segment.
  Bytes incompressible = random_bytes(3 * S, 9);  // deflate keeps it in stored blocks
  const std::uint8_t marker[] = {0x00, 0x00, 0xFF, 0xFF};
  std::copy(std::begin(marker), std::end(marker), incompressible.begin() + S + S / 2);
  const Bytes other_size = program_like(3 * S, 4);
  struct Case {
    const char* label;
    const Bytes* original;
    Bytes stream;
    bool restarts;
  };
  // Only the false boundary makes decoding start over; segments of twice or half the size decode
  // with no restart.
  const Case cases[] = {
      {"a false boundary in the second segment", &incompressible, test::zlib_flushed(incompressible, S), true},
      {"segments of twice the size", &other_size, test::zlib_flushed(other_size, 2 * S), false},
      {"segments of half the size", &other_size, test::zlib_flushed(other_size, S / 2), false},
  };
  for (const Case& c : cases) {
    const Bytes container =
        ContainerBuilder().add_raw("e", 1, c.original->size(), c.stream, crc32_of(*c.original)).finish();
    Recorder received;
    auto decoded = decode_into(entry_of(container), received);
    ASSERT_TRUE(decoded) << c.label << ": " << decoded.error();
    EXPECT_TRUE(received.bytes == *c.original) << c.label;
    EXPECT_EQ(received.restarts > 0, c.restarts) << c.label;
  }
}

TEST(VerifyPayload, ReportsEveryEntryInTheFixedLayout) {
  const Bytes exe(1234567, 'z');
  const Bytes rbz = to_bytes("rbz!");
  const std::string long_name = "A_very_long_entry_name_of_30ch";
  const Bytes container = ContainerBuilder()
                              .add("VANTIRO.exe", exe, true)
                              .add("VANTIRO_RivaRare.rbz", rbz)
                              .add(long_name, to_bytes(""))
                              .finish();
  auto table = open_payload(container);
  ASSERT_TRUE(table);
  auto report = verify_payload(container);
  ASSERT_TRUE(report) << report.error();
  // The stored size depends on the compressor's output, so its padding is computed from its digit
  // count rather than written out.
  const std::string stored0 = std::to_string((*table)[0].stored_size);
  // Names are left-aligned in 24 columns plus a space (11 characters get 14 spaces), a
  // 30-character name pushes the rest right with one space, sizes are right-aligned in 10 columns,
  // and the last line has no newline.
  const std::string expected =
      "Embedded payload verified (3 entries):\n"
      "  - VANTIRO.exe              orig=   1234567 B  stored=" +
      std::string(10 - stored0.size(), ' ') + stored0 + " B  crc32=" + hex8_lower(crc32_of(exe)) +
      " [OK]\n"
      "  - VANTIRO_RivaRare.rbz     orig=         4 B  stored=         4 B  crc32=" +
      hex8_lower(crc32_of(rbz)) +
      " [OK]\n"
      "  - A_very_long_entry_name_of_30ch orig=         0 B  stored=         0 B  crc32=0x00000000 [OK]";
  EXPECT_EQ(*report, expected);
}

TEST(VerifyPayload, EmptyContainerAndFirstFailure) {
  // With no entries the report is the header followed by a newline.
  auto empty = verify_payload(ContainerBuilder().finish());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "Embedded payload verified (0 entries):\n");

  // Entries are checked in order and the first failure ends the report: 'bad' fails its CRC, so
  // the unknown flag 7 of 'worse' is never reported.
  const Bytes failing = ContainerBuilder()
                            .add("ok", to_bytes("fine"))
                            .add_raw("bad", 0, 4, to_bytes("abcd"), 1)
                            .add_raw("worse", 7, 4, to_bytes("abcd"), 1)
                            .finish();
  auto report = verify_payload(failing);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "CRC32 integrity check failed for 'bad': expected 0x00000001, got 0xed82cd11");
}

TEST(Crc32, MatchesTheStandardCheckValue) {
  // "123456789" must give 0xCBF43926, the standard CRC-32 check value, and empty input gives 0.
  EXPECT_EQ(crc32_of(to_bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32_of({}), 0u);
}

}  // namespace
}  // namespace vantiro
