#include "payload/rbz.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "payload/inflate.h"

namespace vantiro {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 65535;
constexpr std::uint64_t kCentralRecordSize = 46;
constexpr std::uint64_t kLocalHeaderSize = 30;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;

// Callers have checked that the bytes are inside the archive.
std::uint16_t u16_at(ByteView bytes, std::uint64_t offset) {
  const auto at = static_cast<std::size_t>(offset);
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t u32_at(ByteView bytes, std::uint64_t offset) {
  const auto at = static_cast<std::size_t>(offset);
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Whether [offset, offset + length) lies inside the archive. Offsets come
// from 32-bit fields plus a few 16-bit lengths, so 64-bit sums cannot wrap.
bool in_range(ByteView bytes, std::uint64_t offset, std::uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The end record nearest the end, searched no further back than the
// largest comment allows.
std::optional<std::size_t> find_end_record(ByteView archive) {
  const std::size_t last = archive.size() - kEndRecordSize;
  const std::size_t window = kEndRecordSize + kMaxCommentSize;
  const std::size_t first = archive.size() > window ? archive.size() - window : 0;
  for (std::size_t p = last;; --p) {
    if (u32_at(archive, p) == kEndSignature) return p;
    if (p == first) return std::nullopt;
  }
}

// Inflates one raw deflate stream up to the end of its final block; bytes
// after it are ignored. The recorded size is only the first guess at the
// room: archive writers get it wrong and the entry is unpacked whole all
// the same. A stream that outgrows the guess has been counted to its end
// and is decoded again into room of its real length, which deflate itself
// bounds (max_inflated_size), so a small archive still cannot make the
// unpack hold more than its data can produce.
Result<Bytes> inflate_raw(ByteView data, std::uint32_t recorded_size, const std::string& name) {
  const auto failure = [&](const std::string& what) {
    return fail("ZIP deflate error on '" + name + "': " + what);
  };
  const std::uint64_t bound = max_inflated_size(data.size());
  Bytes out(static_cast<std::size_t>(std::min<std::uint64_t>(recorded_size, bound)));
  Inflated inflated = inflate_into(DeflateFormat::raw, data, out);
  if (inflated.verdict == Inflated::Verdict::too_long && inflated.size <= bound) {
    out.resize(static_cast<std::size_t>(inflated.size));
    inflated = inflate_into(DeflateFormat::raw, data, out);
  }
  switch (inflated.verdict) {
    case Inflated::Verdict::incomplete:
      return failure("incomplete deflate stream");
    case Inflated::Verdict::corrupt:
    case Inflated::Verdict::too_long:  // more than deflate can produce: not a deflate stream
    case Inflated::Verdict::stopped:   // no receiver here: decoding into room never stops early
      return failure("corrupt deflate stream");
    case Inflated::Verdict::complete:
      break;
  }
  out.resize(static_cast<std::size_t>(inflated.size));
  return out;
}

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Names Windows takes for a device wherever they appear, with or without
// an extension ("nul.txt" is NUL): writing one would write to the device.
bool is_device_name(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (equals_ascii_ignoring_case(base, device)) return true;
  }
  // COM1 to COM9 and LPT1 to LPT9, and the superscript digits 1 to 3.
  if (base.size() < 4) return false;
  const std::string_view prefix = base.substr(0, 3);
  if (!equals_ascii_ignoring_case(prefix, "COM") && !equals_ascii_ignoring_case(prefix, "LPT")) {
    return false;
  }
  const std::string_view digit = base.substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Windows drops a trailing dot or space from a name, so such an entry
// would be written under another name than the one checked ("." alone
// just stands for the folder it is in).
bool has_trailing_dot_or_space(std::string_view component) {
  return component != "." && !component.empty() &&
         (component.back() == '.' || component.back() == ' ');
}

bool is_unsafe_name(std::string_view normalised) {
  if (normalised.starts_with('/') || normalised.find("..") != std::string_view::npos ||
      normalised.find(':') != std::string_view::npos) {
    return true;
  }
  for (std::size_t start = 0; start <= normalised.size();) {
    std::size_t end = normalised.find('/', start);
    if (end == std::string_view::npos) end = normalised.size();
    const std::string_view component = normalised.substr(start, end - start);
    if (is_device_name(component) || has_trailing_dot_or_space(component)) return true;
    start = end + 1;
  }
  return false;
}

// `dest_dir` + one separator + the entry's relative name, its "/" turned
// into the platform's separator. Concatenated rather than appended with
// operator/, which would let a rooted name replace the folder.
fs::path join_entry(const fs::path& dest_dir, std::string_view normalised) {
  constexpr auto separator = fs::path::preferred_separator;
  fs::path::string_type text = dest_dir.native();
  fs::path::string_type name = path_from_utf8(normalised).native();
  std::replace(name.begin(), name.end(), static_cast<fs::path::value_type>('/'), separator);
  if (!text.empty() && text.back() != separator && text.back() != '/') text += separator;
  text += name;
  return fs::path(std::move(text));
}

// The name checks above are what the format promises; this is where the
// write really goes. The lexically normalised target must be the
// destination folder or lie below it.
bool lands_inside(const fs::path& dest_dir, const fs::path& target) {
  fs::path base = dest_dir.lexically_normal();
  if (!base.has_filename() && base.has_relative_path()) base = base.parent_path();
  const fs::path relative = target.lexically_normal().lexically_relative(base);
  return !relative.empty() && *relative.begin() != "..";
}

std::string as_text(ByteView bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// One central directory record, its fields as read.
struct CentralRecord {
  std::uint16_t method = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t local_offset = 0;
  std::string name;          // as stored, for messages
  std::uint64_t next = 0;    // offset of the following record
};

Result<CentralRecord> read_central_record(ByteView archive, std::uint64_t at) {
  if (!in_range(archive, at, kCentralRecordSize) || u32_at(archive, at) != kCentralSignature) {
    return fail("Corrupt ZIP central directory header");
  }
  CentralRecord record;
  record.method = u16_at(archive, at + 10);
  record.compressed_size = u32_at(archive, at + 20);
  record.uncompressed_size = u32_at(archive, at + 24);
  const std::uint16_t name_length = u16_at(archive, at + 28);
  const std::uint16_t extra_length = u16_at(archive, at + 30);
  const std::uint16_t comment_length = u16_at(archive, at + 32);
  record.local_offset = u32_at(archive, at + 42);

  const std::uint64_t name_at = at + kCentralRecordSize;
  if (!in_range(archive, name_at, name_length)) return fail("Corrupt ZIP entry filename");
  record.name = as_text(archive.subspan(static_cast<std::size_t>(name_at), name_length));
  if (auto error = utf8_error(record.name)) return fail("Invalid ZIP filename UTF-8: " + *error);
  record.next = name_at + name_length + extra_length + comment_length;
  return record;
}

// The entry's stored bytes, located through its local header.
Result<ByteView> entry_data(ByteView archive, const CentralRecord& record) {
  const std::uint64_t header = record.local_offset;
  if (!in_range(archive, header, kLocalHeaderSize) || u32_at(archive, header) != kLocalSignature) {
    return fail("Corrupt ZIP local file header for '" + record.name + "'");
  }
  const std::uint64_t start =
      header + kLocalHeaderSize + u16_at(archive, header + 26) + u16_at(archive, header + 28);
  if (!in_range(archive, start, record.compressed_size)) {
    return fail("ZIP data out of range for '" + record.name + "'");
  }
  return archive.subspan(static_cast<std::size_t>(start), record.compressed_size);
}

// What unpack_rbz writes through: the file system by path.
class PathDestination final : public UnpackDestination {
 public:
  explicit PathDestination(fs::path dest_dir) : dest_dir_(std::move(dest_dir)) {}
  Status make_folders(std::string_view relative) override {
    return create_folders(join_entry(dest_dir_, relative));
  }
  Status write_file(std::string_view relative, ByteView content) override {
    return vantiro::write_file(join_entry(dest_dir_, relative), content);
  }

 private:
  fs::path dest_dir_;
};

// The folder part of a checked relative name ("" for a top-level file).
std::string_view folder_part(std::string_view relative) {
  const std::size_t cut = relative.rfind('/');
  return cut == std::string_view::npos ? std::string_view() : relative.substr(0, cut);
}

Status write_entry(ByteView archive, const CentralRecord& record, const fs::path& target,
                   std::string_view relative, UnpackDestination& destination) {
  if (const std::string_view folder = folder_part(relative); !folder.empty()) {
    if (auto made = destination.make_folders(folder); !made) return made;
  }
  auto data = entry_data(archive, record);
  if (!data) return fail(data.error());

  Bytes inflated;
  ByteView content;
  if (record.method == kMethodStored) {
    content = *data;
  } else if (record.method == kMethodDeflate) {
    auto bytes = inflate_raw(*data, record.uncompressed_size, record.name);
    if (!bytes) return fail(bytes.error());
    inflated = std::move(*bytes);
    content = inflated;
  } else {
    return fail("Unsupported ZIP compression method " + std::to_string(record.method) + " for '" +
                record.name + "'");
  }

  if (auto written = destination.write_file(relative, content); !written) {
    return fail("Failed writing " + display(target) + ": " + written.error());
  }
  return {};
}

}  // namespace

Result<std::size_t> unpack_rbz(ByteView archive, const fs::path& dest_dir) {
  if (auto made = create_folders(dest_dir); !made) {
    return fail("Cannot create directory " + display(dest_dir) + ": " + made.error());
  }
  PathDestination destination(dest_dir);
  return unpack_rbz_into(archive, dest_dir, destination);
}

Result<std::size_t> unpack_rbz_into(ByteView archive, const fs::path& dest_dir,
                                    UnpackDestination& destination) {
  if (archive.size() < kEndRecordSize) return fail("Invalid ZIP/RBZ archive (too short)");
  const auto end_record = find_end_record(archive);
  if (!end_record) return fail("ZIP/RBZ EOCD signature not found");

  const std::uint16_t count = u16_at(archive, *end_record + 10);
  std::uint64_t at = u32_at(archive, *end_record + 16);
  std::size_t files = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    auto record = read_central_record(archive, at);
    if (!record) return fail(record.error());
    at = record->next;

    std::string normalised = record->name;
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    const auto blocked = [&] { return fail("Blocked unsafe ZIP path: " + record->name); };
    if (is_unsafe_name(normalised)) return blocked();
    const fs::path target = join_entry(dest_dir, normalised);
    if (!lands_inside(dest_dir, target)) return blocked();

    std::string_view relative = normalised;
    while (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
    if (normalised.ends_with('/')) {
      if (relative.empty()) continue;
      if (auto made = destination.make_folders(relative); !made) return fail(made.error());
      continue;
    }
    if (auto written = write_entry(archive, *record, target, relative, destination); !written) {
      return fail(written.error());
    }
    ++files;
  }
  return files;
}

}  // namespace vantiro
