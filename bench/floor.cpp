// The floor of the benchmark: the least work an installer carrying the same
// container can do. It embeds the container exactly as the setup program
// does (.incbin into .rdata) and only inflates, CRC-checks and writes.
//
//   floor.exe install <folder>  writes the entries the setup program's
//                               silent install with --skip-redist writes
//                               (renderer, plugin archive, uninstaller) into
//                               <folder>, created with its parents; without
//                               an uninstaller entry it copies itself, as
//                               the setup program does
//   floor.exe verify            inflates and CRC-checks every entry, writes
//                               nothing
//
// Each entry is inflated in one zlib call straight into a buffer of its
// original size, CRC-checked and written with one WriteFile; stored
// entries are checked and written from the embedded bytes without a copy.
// Exit code 0 on success, 1 with a line on standard error otherwise.
//
// Built by bench/run.sh: x86_64-w64-mingw32-g++-posix -O2 -static -mwindows
// -municode, with -Wa,-I<folder holding payload.bin>.
#include <windows.h>
#include <shellapi.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

asm(R"(
    .section .rdata,"dr"
    .balign 16
floor_payload_begin:
    .incbin "payload.bin"
floor_payload_end:
    .text
)");

extern "C" const std::uint8_t floor_payload_begin[];
extern "C" const std::uint8_t floor_payload_end[];

namespace {

struct Entry {
  std::string_view name;
  const std::uint8_t* data;
  std::uint64_t stored_size;
  std::uint64_t original_size;
  std::uint32_t crc;
  std::uint8_t compression;
};

void say(const std::string& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const std::string line = "floor: " + text + "\n";
  DWORD written = 0;
  WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::uint64_t le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

// The container's records, each size checked against the bytes there.
bool parse(std::vector<Entry>& entries) {
  const std::uint8_t* p = floor_payload_begin;
  const std::uint8_t* end = floor_payload_end;
  if (end - p < 12 || std::memcmp(p, "VTPK0001", 8) != 0) return false;
  const std::uint32_t count = static_cast<std::uint32_t>(le(p + 8, 4));
  p += 12;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (end - p < 2) return false;
    const std::size_t name_length = static_cast<std::size_t>(le(p, 2));
    p += 2;
    if (static_cast<std::size_t>(end - p) < name_length + 21) return false;
    Entry e{};
    e.name = std::string_view(reinterpret_cast<const char*>(p), name_length);
    p += name_length;
    e.compression = p[0];
    e.original_size = le(p + 1, 8);
    e.stored_size = le(p + 9, 8);
    e.crc = static_cast<std::uint32_t>(le(p + 17, 4));
    p += 21;
    if (static_cast<std::uint64_t>(end - p) < e.stored_size) return false;
    e.data = p;
    p += e.stored_size;
    entries.push_back(e);
  }
  return true;
}

std::uint32_t crc_of(const std::uint8_t* data, std::uint64_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt piece = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<std::uint32_t>(crc);
}

// The entry's original bytes: the embedded view for stored entries, else
// a malloc'd buffer the caller frees. Null after a failed check.
const std::uint8_t* original_bytes(const Entry& e, std::uint8_t** owned) {
  *owned = nullptr;
  const std::string name(e.name);
  if (e.compression == 0) {
    if (e.stored_size != e.original_size) {
      say("size mismatch for " + name);
      return nullptr;
    }
  } else if (e.compression == 1) {
    auto* out = static_cast<std::uint8_t*>(std::malloc(e.original_size ? e.original_size : 1));
    if (out == nullptr) {
      say("out of memory for " + name);
      return nullptr;
    }
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(e.data);
    z.next_out = out;
    std::uint64_t in_left = e.stored_size;
    std::uint64_t out_left = e.original_size;
    int status = Z_OK;
    while (status == Z_OK) {
      // uInt counts; one call per 4 GiB, so a single call for any real entry.
      const uInt in_piece = in_left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uInt>(in_left);
      const uInt out_piece = out_left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uInt>(out_left);
      z.avail_in = in_piece;
      z.avail_out = out_piece;
      status = inflate(&z, Z_FINISH);
      in_left -= in_piece - z.avail_in;
      out_left -= out_piece - z.avail_out;
      if (status == Z_BUF_ERROR && out_left > 0 && in_left > 0) status = Z_OK;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END || out_left != 0) {
      say("cannot inflate " + name);
      std::free(out);
      return nullptr;
    }
    *owned = out;
  } else {
    say("unknown compression flag for " + name);
    return nullptr;
  }
  const std::uint8_t* bytes = *owned ? *owned : e.data;
  if (crc_of(bytes, e.original_size) != e.crc) {
    say("CRC-32 mismatch for " + name);
    std::free(*owned);
    *owned = nullptr;
    return nullptr;
  }
  return bytes;
}

std::wstring widen(std::string_view text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

bool write_whole(const std::wstring& path, const std::uint8_t* data, std::uint64_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && size > 0) {
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    ok = WriteFile(file, data, piece, &written, nullptr) && written == piece;
    data += piece;
    size -= piece;
  }
  CloseHandle(file);
  return ok;
}

bool create_folders(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
    return true;
  }
  const std::size_t cut = folder.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0) return false;
  return create_folders(folder.substr(0, cut)) && CreateDirectoryW(folder.c_str(), nullptr);
}

bool installed_by_setup(std::string_view name) {
  return name == "VANTIRO.exe" || name == "VANTIRO_RivaRare.rbz" ||
         name == "Uninstall_VANTIRO.exe";
}

int install(const std::wstring& folder, const std::vector<Entry>& entries) {
  if (!create_folders(folder)) {
    say("cannot create the target folder");
    return 1;
  }
  bool has_uninstaller = false;
  for (const Entry& e : entries) {
    if (!installed_by_setup(e.name)) continue;
    has_uninstaller = has_uninstaller || e.name == "Uninstall_VANTIRO.exe";
    std::uint8_t* owned = nullptr;
    const std::uint8_t* bytes = original_bytes(e, &owned);
    if (bytes == nullptr) return 1;
    const bool ok = write_whole(folder + L"\\" + widen(e.name), bytes, e.original_size);
    std::free(owned);
    if (!ok) {
      say("cannot write " + std::string(e.name));
      return 1;
    }
  }
  if (!has_uninstaller) {
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    if (n == 0 || n == 32768 ||
        !CopyFileW(self, (folder + L"\\Uninstall_VANTIRO.exe").c_str(), FALSE)) {
      say("cannot copy the uninstaller");
      return 1;
    }
  }
  return 0;
}

int verify(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    std::uint8_t* owned = nullptr;
    if (original_bytes(e, &owned) == nullptr) return 1;
    std::free(owned);
  }
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<Entry> entries;
  if (!parse(entries)) {
    say("the embedded container is damaged");
    return 1;
  }
  if (argc == 3 && std::wstring_view(argv[1]) == L"install") return install(argv[2], entries);
  if (argc == 2 && std::wstring_view(argv[1]) == L"verify") return verify(entries);
  say("usage: floor.exe install <folder> | floor.exe verify");
  return 1;
}
