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
//   floor.exe install-libdeflate <folder>, floor.exe verify-libdeflate
//                               the same with libdeflate: each compressed
//                               entry decoded whole by
//                               libdeflate_zlib_decompress into a writable
//                               mapping of its temporary file (sized to the
//                               original size), CRC-checked with
//                               libdeflate_crc32, view and file flushed,
//                               then moved; verify decodes into one buffer
//                               of the largest entry's size
//   floor.exe install-write <folder>
//                               the write floor: no decoding at all; each
//                               file's original size written from one
//                               reused 256 KiB buffer into its temporary
//                               file, flushed and moved (the bytes are not
//                               the files' own: what costs is the writing)
//
// The file work is the same as the setup program's: each compressed entry
// is inflated through a 256 KiB window, CRC-checked on the way and written
// window by window into a new temporary file beside its target, which is
// flushed and moved over the target (replace-existing, write-through);
// stored entries are checked and written from the embedded bytes without a
// copy, and the copy of the plugin archive is written in place without a
// flush, as the setup program writes it. verify inflates and CRC-checks through the same window. No file is
// ever held whole in memory.
// Exit code 0 on success, 1 with a line on standard error otherwise.
//
// Built by bench/run.sh: x86_64-w64-mingw32-g++-posix -O2 -static -mwindows
// -municode -Wl,--file-alignment,4096, with -Wa,-I<folder holding
// payload.bin>, zlib and the program's own libdeflate build.
#include <windows.h>
#include <shellapi.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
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

constexpr std::size_t kWindow = 256u << 10;

// Receives the original bytes window by window; false stops the work.
struct Output {
  HANDLE file = INVALID_HANDLE_VALUE;  // none: verify only
  bool take(const std::uint8_t* data, std::size_t size) {
    if (file == INVALID_HANDLE_VALUE || size == 0) return true;
    DWORD written = 0;
    return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
  }
};

// Streams the entry's original bytes to `out`, checking size and CRC-32.
bool stream(const Entry& e, Output& out) {
  const std::string name(e.name);
  if (e.compression == 0) {
    if (e.stored_size != e.original_size) {
      say("size mismatch for " + name);
      return false;
    }
    if (crc_of(e.data, e.stored_size) != e.crc) {
      say("CRC-32 mismatch for " + name);
      return false;
    }
    // One write of the embedded bytes: the least a stored entry can cost.
    for (std::uint64_t done = 0; done < e.stored_size;) {
      const std::size_t piece = e.stored_size - done > (1u << 30) ? (1u << 30)
                                                                  : static_cast<std::size_t>(e.stored_size - done);
      if (!out.take(e.data + done, piece)) {
        say("cannot write " + name);
        return false;
      }
      done += piece;
    }
    return true;
  }
  if (e.compression != 1) {
    say("unknown compression flag for " + name);
    return false;
  }
  static std::uint8_t window[kWindow];
  z_stream z{};
  inflateInit(&z);
  const std::uint8_t* in = e.data;
  std::uint64_t in_left = e.stored_size;
  std::uint64_t produced = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  int status = Z_OK;
  while (status == Z_OK) {
    if (z.avail_in == 0 && in_left > 0) {
      const uInt piece = in_left > (1u << 30) ? (1u << 30) : static_cast<uInt>(in_left);
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = piece;
      in += piece;
      in_left -= piece;
    }
    z.next_out = window;
    z.avail_out = kWindow;
    status = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = kWindow - z.avail_out;
    crc = crc32(crc, window, static_cast<uInt>(got));
    produced += got;
    if (!out.take(window, got)) {
      inflateEnd(&z);
      say("cannot write " + name);
      return false;
    }
    if (status == Z_BUF_ERROR && z.avail_in == 0 && in_left > 0) status = Z_OK;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END || produced != e.original_size) {
    say("cannot inflate " + name);
    return false;
  }
  if (static_cast<std::uint32_t>(crc) != e.crc) {
    say("CRC-32 mismatch for " + name);
    return false;
  }
  return true;
}

// --- The libdeflate floor -------------------------------------------------

bool use_libdeflate = false;
bool write_only = false;

// The write floor's file content: as many bytes as the entry's original
// size, from one buffer that is touched once.
bool write_size(const Entry& e, Output& out) {
  static std::uint8_t buffer[kWindow];
  for (std::uint64_t done = 0; done < e.original_size;) {
    const std::size_t piece = e.original_size - done > kWindow ? kWindow
                                                               : static_cast<std::size_t>(e.original_size - done);
    if (!out.take(buffer, piece)) return false;
    done += piece;
  }
  return true;
}

bool check_crc(const Entry& e, const std::uint8_t* data, std::uint64_t size) {
  if (libdeflate_crc32(0, data, static_cast<std::size_t>(size)) == e.crc) return true;
  say("CRC-32 mismatch for " + std::string(e.name));
  return false;
}

bool decode_whole(libdeflate_decompressor* d, const Entry& e, std::uint8_t* out) {
  std::size_t produced = 0;
  if (libdeflate_zlib_decompress(d, e.data, static_cast<std::size_t>(e.stored_size), out,
                                 static_cast<std::size_t>(e.original_size),
                                 &produced) != LIBDEFLATE_SUCCESS ||
      produced != e.original_size) {
    say("cannot inflate " + std::string(e.name));
    return false;
  }
  return check_crc(e, out, e.original_size);
}

// A compressed entry decoded straight into the pages of its open temporary
// file; the view is flushed here, the file by the caller.
bool write_mapped(HANDLE file, const Entry& e) {
  if (e.original_size == 0) {
    std::uint8_t none[1];
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const bool ok = d != nullptr && decode_whole(d, e, none);
    libdeflate_free_decompressor(d);
    return ok;
  }
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(e.original_size);
  if (!SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof(end))) return false;
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  if (mapping == nullptr) return false;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(e.original_size));
  CloseHandle(mapping);
  if (view == nullptr) return false;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  bool ok = d != nullptr && decode_whole(d, e, static_cast<std::uint8_t*>(view));
  libdeflate_free_decompressor(d);
  ok = ok && FlushViewOfFile(view, 0);
  UnmapViewOfFile(view);
  return ok;
}

std::wstring widen(std::string_view text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// The copy of the plugin archive: written in place without a flush, as the
// setup program writes it (the plugin is unpacked from memory, not from it).
bool write_plain(const std::wstring& target, const Entry& e) {
  Output out;
  out.file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out.file == INVALID_HANDLE_VALUE) return false;
  const bool ok = write_only ? write_size(e, out) : stream(e, out);
  CloseHandle(out.file);
  return ok;
}

// Every other entry into "<target>.floor.partial", flushed, then moved over
// the target; the temporary file is removed when anything fails.
bool write_entry(const std::wstring& target, const Entry& e) {
  if (e.name == "VANTIRO_RivaRare.rbz") return write_plain(target, e);
  const std::wstring temporary = target + L".floor.partial";
  Output out;
  out.file = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out.file == INVALID_HANDLE_VALUE) return false;
  const bool mapped = use_libdeflate && e.compression == 1;
  bool ok = (write_only ? write_size(e, out) : mapped ? write_mapped(out.file, e) : stream(e, out)) &&
            FlushFileBuffers(out.file);
  CloseHandle(out.file);
  ok = ok && MoveFileExW(temporary.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temporary.c_str());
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
    if (!write_entry(folder + L"\\" + widen(e.name), e)) {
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
  Output none;
  for (const Entry& e : entries) {
    if (!stream(e, none)) return 1;
  }
  return 0;
}

int verify_libdeflate(const std::vector<Entry>& entries) {
  std::uint64_t largest = 0;
  for (const Entry& e : entries) largest = e.original_size > largest ? e.original_size : largest;
  // Not zero-filled: pages are touched only as far as decoding reaches.
  std::uint8_t* buffer = new std::uint8_t[static_cast<std::size_t>(largest)];
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  int status = 0;
  for (const Entry& e : entries) {
    if (e.compression == 0) {
      if (e.stored_size != e.original_size || !check_crc(e, e.data, e.stored_size)) status = 1;
    } else if (e.compression != 1 || !decode_whole(d, e, buffer)) {
      status = 1;
    }
    if (status != 0) break;
  }
  libdeflate_free_decompressor(d);
  delete[] buffer;
  return status;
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
  if (argc == 3 && std::wstring_view(argv[1]) == L"install-libdeflate") {
    use_libdeflate = true;
    return install(argv[2], entries);
  }
  if (argc == 2 && std::wstring_view(argv[1]) == L"verify-libdeflate") return verify_libdeflate(entries);
  if (argc == 3 && std::wstring_view(argv[1]) == L"install-write") {
    write_only = true;
    return install(argv[2], entries);
  }
  say("usage: floor.exe install|install-libdeflate|install-write <folder> | "
      "floor.exe verify|verify-libdeflate");
  return 1;
}
