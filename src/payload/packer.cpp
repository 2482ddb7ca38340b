#include "payload/packer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "common/console.h"
#include "common/file_io.h"
#include "common/os_error.h"
#include "common/text.h"
#include "payload/container.h"
#include "payload/segments.h"

namespace vantiro {
namespace {

struct Source {
  std::string_view entry_name;
  std::string path;  // as given on the command line
  bool try_compress;
};

void append_le(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Entries are compressed whole in one call; files of 4 GiB and more are
// refused rather than packed in parts. The entry sizes themselves are
// 64-bit.
constexpr std::uint64_t kMaxInputBytes = 0xFFFFFFFFu;
// An entry of one segment or less: libdeflate's strongest level, a few per
// cent smaller than zlib's level 9, still a zlib stream any inflater reads.
constexpr int kCompressionLevel = 12;
// A larger entry: zlib's level 9 with a full flush after every segment, so
// that the reader decodes the segments side by side (libdeflate's
// compressor cannot flush).
constexpr int kSegmentedLevel = 9;

std::string too_large(const Source& source, std::uint64_t size) {
  return "'" + std::string(source.entry_name) + "' (" + source.path + ") is " +
         std::to_string(size) + " bytes; the packer takes files smaller than 4 GiB";
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

Result<Bytes> compress_strongest(const Bytes& original) {
  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(kCompressionLevel));
  if (!compressor) return fail("insufficient memory");
  Bytes out(libdeflate_zlib_compress_bound(compressor.get(), original.size()));
  const std::size_t size = libdeflate_zlib_compress(compressor.get(), original.data(),
                                                    original.size(), out.data(), out.size());
  if (size == 0) return fail("buffer error");
  out.resize(size);
  return out;
}

struct DeflaterEnd {
  void operator()(z_stream* stream) const { deflateEnd(stream); }
};

Result<Bytes> compress_segmented(const Bytes& original) {
  z_stream stream{};
  if (deflateInit(&stream, kSegmentedLevel) != Z_OK) return fail("insufficient memory");
  const std::unique_ptr<z_stream, DeflaterEnd> ended(&stream);
  // Each flush adds at most a few bytes to the bound of one stream.
  Bytes out(deflateBound(&stream, static_cast<uLong>(original.size())) +
            16 * (original.size() / SEGMENT_SIZE + 2));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t piece = std::min(SEGMENT_SIZE, original.size() - at);
    stream.next_in = const_cast<Bytef*>(original.data() + at);
    stream.avail_in = static_cast<uInt>(piece);
    at += piece;
    const bool last = at == original.size();
    const int status = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    if (last && status == Z_STREAM_END) break;
    if (status != Z_OK || stream.avail_in != 0) return fail(stream.msg != nullptr ? stream.msg : "buffer error");
  }
  out.resize(stream.total_out);
  return out;
}

Result<Bytes> compress_entry(const Bytes& original) {
  if (original.size() > SEGMENT_SIZE) return compress_segmented(original);
  return compress_strongest(original);
}

Status append_entry(Bytes& container, const Source& source) {
  // Refused before it is read; a file that cannot be measured is reported
  // by the read. Measured through file_io rather than std::filesystem, whose
  // file operations would bring the C++ streams into every copy of the
  // program, the installed uninstaller included.
  const auto size = file_size_of(path_from_utf8(source.path));
  if (size && *size > kMaxInputBytes) return fail(too_large(source, *size));
  auto original = read_file(path_from_utf8(source.path));
  if (!original) {
    return fail("Failed to read '" + std::string(source.entry_name) + "' (" + source.path +
                "): " + original.error());
  }
  if (original->size() > kMaxInputBytes) return fail(too_large(source, original->size()));
  std::uint8_t compression = 0;
  Bytes stored;
  if (source.try_compress) {
    auto compressed = compress_entry(*original);
    if (!compressed) return fail(compressed.error());
    if (compressed->size() < original->size()) {
      compression = 1;
      stored = std::move(*compressed);
    }
  }
  const Bytes& data = compression == 1 ? stored : *original;
  append_le(container, source.entry_name.size(), 2);
  container.insert(container.end(), source.entry_name.begin(), source.entry_name.end());
  container.push_back(compression);
  append_le(container, original->size(), 8);
  append_le(container, data.size(), 8);
  append_le(container, crc32_of(*original), 4);
  container.insert(container.end(), data.begin(), data.end());
  return {};
}

std::vector<Source> sources_from(const std::vector<std::string>& operands) {
  std::vector<Source> sources = {{ENTRY_APP_EXE, operands[1], true},
                                 {ENTRY_PLUGIN_RBZ, operands[2], false}};
  if (operands.size() >= 4) {
    // Only a failed query leaves the runtime out; a folder is listed and
    // then fails to read.
    if (entry_exists(path_from_utf8(operands[3]))) {
      sources.push_back({ENTRY_VULKAN_RT, operands[3], false});
    }
  }
  return sources;
}

struct Packed {
  std::size_t count;
  std::size_t bytes;
};

Result<Packed> pack(const std::vector<std::string>& operands) {
  const std::filesystem::path out = path_from_utf8(operands[0]);
  const std::vector<Source> sources = sources_from(operands);
  if (out.has_parent_path()) {
    if (auto made = create_folders(out.parent_path()); !made) return fail(made.error());
  }
  Bytes container(PAYLOAD_MAGIC.begin(), PAYLOAD_MAGIC.end());
  append_le(container, sources.size(), 4);
  for (const Source& source : sources) {
    if (auto appended = append_entry(container, source); !appended) return fail(appended.error());
  }
  if (auto written = write_file(out, container); !written) {
    return fail("Failed to write bundle: " + written.error());
  }
  return Packed{sources.size(), container.size()};
}

}  // namespace

int pack_payload(const std::vector<std::string>& operands) {
  if (operands.size() < 3) {
    write_stderr(
        "Usage: --pack-payload <out.bin> <VANTIRO.exe> <VANTIRO_RivaRare.rbz> [VulkanRT.exe]\n");
    return 1;
  }
  auto packed = pack(operands);
  if (!packed) {
    write_stderr("Pack failed: " + packed.error() + "\n");
    return 1;
  }
  write_stdout("Packed " + std::to_string(packed->count) + " entries into " + operands[0] + " (" +
               megabytes_2dp(packed->bytes) + " MB)\n");
  return 0;
}

}  // namespace vantiro
