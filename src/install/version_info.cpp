/*
 * Pulls the product name out of a PE image held as bytes. read_headers finds the section table and
 * the resource directory's address, and file_offset turns addresses into file offsets through that
 * table. version_resource walks the resource tree's three levels (type, name, language) to the
 * first version resource's bytes. read_node then parses that resource's key/value/children nodes,
 * each_child walks siblings until a visitor answers, and product_name_of nests three such walks to
 * reach "ProductName". Every read goes through Reader, which yields nothing for any offset or
 * length outside the bytes, so malformed input ends in std::nullopt.
 */
#include "install/version_info.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace vantiro {
namespace {

// Matched only at the first level of the resource tree; the name and language levels take the
// first entry.
constexpr std::uint32_t kResourceVersion = 16;  // RT_VERSION
// Entry 2 of the optional header's data directories describes the resources.
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint16_t kPe32 = 0x10B;
constexpr std::uint16_t kPe32Plus = 0x20B;
// In a resource directory entry this bit marks a named entry (in the name field) or a subdirectory
// (in the data field).
constexpr std::uint32_t kHighBit = 0x80000000u;

// Little-endian reads that refuse to leave the bytes.
class Reader {
 public:
  explicit Reader(ByteView bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  // Checks the offset first and then compares the length with what remains, so no sum can
  // overflow. With 100 bytes, offset 98 and length 4 fail because 4 > 2.
  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::optional<std::uint32_t> u16(std::uint64_t offset) const { return read(offset, 2); }
  std::optional<std::uint32_t> u32(std::uint64_t offset) const { return read(offset, 4); }
  // Does no bounds check of its own; version_resource calls has() before its one use.
  ByteView slice(std::uint64_t offset, std::uint64_t length) const {
    return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }

 private:
  std::optional<std::uint32_t> read(std::uint64_t offset, int width) const {
    if (!has(offset, static_cast<std::uint64_t>(width))) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
      // Little-endian: bytes 0x34 0x12 read as u16 give 0x1234.
      value |= static_cast<std::uint32_t>(bytes_[static_cast<std::size_t>(offset) + i]) << (8 * i);
    }
    return value;
  }
  ByteView bytes_;
};

// The three section-header fields needed to map addresses: VirtualAddress at +12, SizeOfRawData at
// +16, PointerToRawData at +20.
struct Section {
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

// The image's section table and the resource directory's address.
struct Image {
  std::vector<Section> sections;
  std::uint32_t resource_rva = 0;
};

std::optional<Image> read_headers(const Reader& file) {
  if (file.u16(0) != 0x5A4D) return std::nullopt;  // "MZ"
  // The PE header's file offset is stored at 0x3C.
  const auto nt = file.u32(0x3C);
  if (!nt || file.u32(*nt) != 0x00004550) return std::nullopt;  // "PE\0\0"
  // The COFF header follows the 4-byte signature. Its section count is at +2 and the optional
  // header's size at +16, and the optional header starts at +20.
  const std::uint64_t header = *nt + 4;
  const auto section_count = file.u16(header + 2);
  const auto optional_size = file.u16(header + 16);
  const std::uint64_t optional = header + 20;
  const auto magic = file.u16(optional);
  if (!section_count || !optional_size || !magic) return std::nullopt;
  // The data directories start 96 bytes into a PE32 optional header and 112 into PE32+. The 4
  // bytes just before them hold the directory count.
  const std::uint64_t directories = optional + (*magic == kPe32Plus ? 112 : 96);
  const auto directory_count = file.u32(directories - 4);
  // Any other magic is refused here, after the offset above was computed from it. At least three
  // directories must exist for index 2 to be present.
  if ((*magic != kPe32 && *magic != kPe32Plus) || !directory_count ||
      *directory_count <= kResourceDirectoryIndex) {
    return std::nullopt;
  }
  // Directory entries are 8 bytes (address, then size), so entry 2 is at offset 16. A zero address
  // means the image has no resources.
  const auto resource_rva = file.u32(directories + 8 * kResourceDirectoryIndex);
  if (!resource_rva || *resource_rva == 0) return std::nullopt;

  Image image;
  image.resource_rva = *resource_rva;
  // The section table follows the optional header at its declared size, not at a fixed size.
  const std::uint64_t table = optional + *optional_size;
  for (std::uint32_t i = 0; i < *section_count; ++i) {
    // Section headers are 40 bytes each, so section 3 begins at table + 120.
    const std::uint64_t at = table + 40ull * i;
    const auto address = file.u32(at + 12);
    const auto raw_size = file.u32(at + 16);
    const auto raw_offset = file.u32(at + 20);
    // One unreadable section header rejects the whole image.
    if (!address || !raw_size || !raw_offset) return std::nullopt;
    image.sections.push_back(Section{*address, *raw_size, *raw_offset});
  }
  return image;
}

// The file offset of a relative virtual address, inside its section's
// stored bytes.
std::optional<std::uint64_t> file_offset(const Image& image, std::uint64_t rva) {
  for (const Section& s : image.sections) {
    // Only the stored bytes count: with VirtualAddress 0x1000, raw size 0x200 and raw offset
    // 0x400, RVA 0x1010 maps to 0x410, while RVA 0x1200 is not found in this section.
    if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size) {
      return s.raw_offset + (rva - s.virtual_address);
    }
  }
  return std::nullopt;
}

// One step down the resource tree: the entry with the id `id` (any entry
// when none is given) of the directory at `directory` (an offset from the
// resource section's start). Returns the entry's data field.
std::optional<std::uint32_t> resource_entry(const Reader& file, std::uint64_t base,
                                            std::uint32_t directory,
                                            std::optional<std::uint32_t> id) {
  const std::uint64_t at = base + directory;
  // A directory has a 16-byte header with the named count at +12 and the id count at +14. Its
  // 8-byte entries follow, named ones first.
  const auto named = file.u16(at + 12);
  const auto ids = file.u16(at + 14);
  if (!named || !ids) return std::nullopt;
  for (std::uint32_t i = 0; i < *named + *ids; ++i) {
    const std::uint64_t entry = at + 16 + 8ull * i;
    const auto name = file.u32(entry);
    const auto data = file.u32(entry + 4);
    if (!name || !data) return std::nullopt;
    // Without an id, the first entry is taken whether named or not. With an id, named entries are
    // skipped so that a name offset cannot match an id.
    if (!id || ((*name & kHighBit) == 0 && *name == *id)) return *data;
  }
  return std::nullopt;
}

// The first version resource's bytes.
std::optional<ByteView> version_resource(const Reader& file) {
  const std::optional<Image> image = read_headers(file);
  if (!image) return std::nullopt;
  const std::optional<std::uint64_t> base = file_offset(*image, image->resource_rva);
  if (!base) return std::nullopt;
  // Offset 0 is the root directory at the resource section's start; each level's data field gives
  // the next offset from that same base.
  std::uint32_t next = 0;
  const std::optional<std::uint32_t> levels[] = {kResourceVersion, std::nullopt, std::nullopt};
  for (int level = 0; level < 3; ++level) {
    const auto data = resource_entry(file, *base, next, levels[level]);
    if (!data) return std::nullopt;
    const bool directory = (*data & kHighBit) != 0;
    // The first two levels must lead to subdirectories and the third to a data entry; anything
    // else rejects the resource.
    if (directory != (level < 2)) return std::nullopt;
    next = *data & ~kHighBit;
  }
  // A data entry holds an RVA relative to the image, not to the resource section, so it goes
  // through file_offset again.
  const auto data_rva = file.u32(*base + next);
  const auto data_size = file.u32(*base + next + 4);
  if (!data_rva || !data_size) return std::nullopt;
  const std::optional<std::uint64_t> data = file_offset(*image, *data_rva);
  if (!data || !file.has(*data, *data_size)) return std::nullopt;
  return file.slice(*data, *data_size);
}

// One node of a version resource: a key, a value and child nodes, each
// starting on a 4-byte boundary of the resource.
struct Node {
  std::u16string key;
  ByteView value;
  ByteView children;
  // When it is 1, the value length counts UTF-16 units rather than bytes.
  std::uint32_t text = 0;  // 1 when the value is text
};

// Rounds up to a multiple of 4: 6 becomes 8, 8 stays 8, 9 becomes 12.
std::size_t aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// A node starts with wLength, wValueLength and wType (6 bytes), then a NUL-terminated UTF-16 key.
// `next` receives the aligned start of the following sibling.
std::optional<Node> read_node(ByteView resource, std::size_t at, std::size_t& next) {
  const Reader bytes(resource);
  const auto length = bytes.u16(at);
  const auto value_length = bytes.u16(at + 2);
  const auto type = bytes.u16(at + 4);
  if (!length || !value_length || !type || *length < 6 || !bytes.has(at, *length)) {
    return std::nullopt;
  }
  const std::size_t end = at + *length;
  Node node;
  node.text = *type;
  std::size_t cursor = at + 6;
  for (;; cursor += 2) {
    // A key that runs to the node's end without a terminator rejects the node. The dereference
    // below is in range because cursor + 2 <= end.
    if (cursor + 2 > end) return std::nullopt;
    const char16_t c = static_cast<char16_t>(*bytes.u16(cursor));
    if (c == 0) break;
    node.key.push_back(c);
  }
  cursor = aligned(cursor + 2);
  // A text value of 5 units takes 10 bytes; a binary value of 5 takes 5.
  const std::size_t value_size = *value_length * (*type == 1 ? 2u : 1u);
  if (cursor > end || value_size > end - cursor) return std::nullopt;
  node.value = resource.subspan(cursor, value_size);
  // Padding is clipped to the node's end, so the children span never starts beyond it.
  cursor = std::min(aligned(cursor + value_size), end);
  node.children = resource.subspan(cursor, end - cursor);
  next = aligned(end);
  return node;
}

// Each child of `parent` in turn through `visit`, until one answers.
template <class Visit>
auto each_child(const Node& parent, Visit visit) -> decltype(visit(parent)) {
  // A child that fails to parse ends the whole search with nothing rather than being skipped. The
  // first non-empty answer is returned at once.
  for (std::size_t at = 0; at < parent.children.size();) {
    std::size_t next = 0;
    const std::optional<Node> child = read_node(parent.children, at, next);
    if (!child) return std::nullopt;
    if (auto answer = visit(*child)) return answer;
    // Stops if `next` does not move forward, so the walk cannot loop forever on the same offset.
    if (next <= at) return std::nullopt;
    at = next;
  }
  return std::nullopt;
}

std::optional<std::string> text_value(const Node& node) {
  std::wstring text;
  // Reads little-endian UTF-16 pairs until a NUL or the value's end. A trailing odd byte is
  // ignored.
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
    const wchar_t c = static_cast<wchar_t>(node.value[i] | (node.value[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return narrow(text);
}

}  // namespace

std::optional<std::string> product_name_of(ByteView image) {
  const Reader file(image);
  const std::optional<ByteView> resource = version_resource(file);
  if (!resource) return std::nullopt;
  std::size_t next = 0;
  const std::optional<Node> root = read_node(*resource, 0, next);
  // Only a resource whose root key is VS_VERSION_INFO is searched.
  if (!root || root->key != u"VS_VERSION_INFO") return std::nullopt;
  // Only StringFileInfo children are entered. Its string tables are searched in order, so the name
  // comes from the first table that has a ProductName.
  return each_child(*root, [](const Node& info) -> std::optional<std::string> {
    if (info.key != u"StringFileInfo") return std::nullopt;
    return each_child(info, [](const Node& table) -> std::optional<std::string> {
      return each_child(table, [](const Node& string) -> std::optional<std::string> {
        if (string.key != u"ProductName") return std::nullopt;
        return text_value(string);
      });
    });
  });
}

}  // namespace vantiro
