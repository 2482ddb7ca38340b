// libFuzzer target for the plugin-archive unpacker: unpack_rbz of any bytes
// into a destination folder two levels below a private root. Whatever the
// archive holds, nothing may appear anywhere under the root except inside
// the destination; the destination is emptied after every input. Crashes
// and sanitizer findings abort as usual.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "payload/rbz.h"

namespace fs = std::filesystem;

namespace {

struct Sandbox {
  fs::path root;
  fs::path outer;  // root/outer: one level for "../" to climb to
  fs::path dest;   // root/outer/dest

  Sandbox() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/vantiro-rbz-fuzz-XXXXXX";
    if (fs::is_directory("/dev/shm") && base == nullptr) pattern = "/dev/shm/vantiro-rbz-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("rbz fuzzer: mkdtemp");
      std::abort();
    }
    root = pattern;
    outer = root / "outer";
    dest = outer / "dest";
    fs::create_directories(outer);
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Sandbox& sandbox() {
  static Sandbox box;
  return box;
}

[[noreturn]] void escaped(const fs::path& path) {
  std::fprintf(stderr, "rbz fuzzer: written outside the destination: %s\n", path.c_str());
  std::abort();
}

// Everything under the root must be the outer folder, the destination, or
// lie inside the destination. Links are not followed (none should exist).
void check_nothing_outside(const Sandbox& box) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(box.root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    if (path == box.outer || path == box.dest) continue;
    const auto relative = path.lexically_relative(box.dest);
    if (relative.empty() || *relative.begin() == "..") escaped(path);
    if (it->is_symlink()) escaped(path);
  }
  if (error) {
    std::fprintf(stderr, "rbz fuzzer: cannot list the sandbox: %s\n", error.message().c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sandbox& box = sandbox();
  const auto files = vantiro::unpack_rbz(vantiro::ByteView(data, size), box.dest);
  if (files && !fs::is_directory(box.dest)) {
    std::fprintf(stderr, "rbz fuzzer: success without the destination folder\n");
    std::abort();
  }
  check_nothing_outside(box);
  std::error_code ignored;
  fs::remove_all(box.dest, ignored);
  return 0;
}
