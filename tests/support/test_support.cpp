/*
 * Implements the shared test helpers: fixed paths under the build folder, scoped guards for
 * temporary folders, environment variables and registry keys, and a child-process runner that
 * captures both output streams. run_process creates two pipes and keeps their read ends out of the
 * child. It starts the program and then polls both read ends until the child exits or the timeout
 * passes. The environment helpers build a child's variable block from the system folders plus
 * probe variables copied from this process, and the NUL-splitting helpers read back what the probe
 * child wrote.
 */
#include "support/test_support.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include "common/handle.h"
#include "common/process.h"
#include "common/text.h"

namespace vantiro::test {
namespace fs = std::filesystem;

fs::path build_dir() { return fs::path(VANTIRO_BUILD_DIR); }
fs::path source_dir() { return fs::path(VANTIRO_SOURCE_DIR); }
fs::path setup_exe() { return build_dir() / L"VANTIRO_Setup.exe"; }
fs::path setup_exe_nopayload() { return build_dir() / L"VANTIRO_Setup_nopayload.exe"; }
fs::path samples_dir() { return build_dir() / L"samples"; }

TempDir::TempDir(const std::string& label) {
  // The counter is shared by every TempDir in the process and is combined with the process id, so
  // concurrent test processes never pick the same name. For example, label "t" in process 1234
  // tries vantiro_t_1234_0, then vantiro_t_1234_1, and so on, until create_directory reports a
  // newly made folder.
  static std::atomic<unsigned> counter{0};
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    const fs::path candidate =
        base / widen("vantiro_" + label + "_" + std::to_string(GetCurrentProcessId()) + "_" +
                     std::to_string(counter++));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  fs::remove_all(path_, error);
}

fs::path TempDir::operator/(const std::string& name) const { return path_ / widen(name); }

ScopedEnv::ScopedEnv(const std::string& name, std::optional<std::string> value)
    : name_(widen(name)) {
  // Called with no buffer, GetEnvironmentVariableW returns the size including the terminating
  // zero, so needed is 0 only when the variable is absent. The second call returns the length
  // without the zero, which is why the string is resized.
  const DWORD needed = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  if (needed > 0) {
    std::wstring old(needed, L'\0');
    const DWORD n = GetEnvironmentVariableW(name_.c_str(), old.data(), needed);
    old.resize(n);
    previous_ = old;
  }
  // nullopt passes nullptr, which deletes the variable instead of setting it.
  SetEnvironmentVariableW(name_.c_str(), value ? widen(*value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() {
  // A variable that was absent before is deleted again rather than left set.
  SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

namespace {

// Reads what is waiting in the pipe without blocking; false once the pipe
// is closed.
bool read_available(HANDLE pipe, std::string& into) {
  DWORD available = 0;
  // A failed peek is taken as a closed pipe. Reading only what the peek reported, at most 4096
  // bytes at a time, means ReadFile never blocks waiting for more.
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
  while (available > 0) {
    char buffer[4096];
    DWORD read = 0;
    const DWORD want = std::min<DWORD>(available, sizeof buffer);
    if (!ReadFile(pipe, buffer, want, &read, nullptr) || read == 0) return false;
    into.append(buffer, read);
    available -= read;
  }
  return true;
}

}  // namespace

ProcessResult run_process(const fs::path& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds timeout) {
  ProcessResult result;
  // Both pipes are created inheritable, and then the read ends are made non-inheritable so that
  // the child gets only the write ends.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  unique_handle out_read, out_write, err_read, err_write;
  if (!CreatePipe(out_read.put(), out_write.put(), &inherit, 0) ||
      !CreatePipe(err_read.put(), err_write.put(), &inherit, 0)) {
    // On failure the default result is returned: exit_code -1, no output and not timed out.
    return result;
  }
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);

  std::wstring command = build_command_line(program, arguments);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  PROCESS_INFORMATION info{};
  // The program is also the application name, so it is not searched for on the PATH. The command
  // buffer must be writable, because CreateProcessW may modify it.
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return result;
  }
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);
  // The parent's copies of the write ends are closed once the child holds its own. Otherwise the
  // pipes could never report closed while this process lives.
  out_write.reset();
  err_write.reset();

  // The pipes are polled rather than read to their end: a grandchild that
  // inherited the write ends (and outlives the child) must not keep the
  // test waiting once the child itself has exited.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool out_open = true;
  bool err_open = true;
  for (;;) {
    // The 10 ms wait doubles as the poll interval. Because exited is sampled before reading,
    // output written just before the exit is still collected in this same pass.
    const bool exited = WaitForSingleObject(process.get(), 10) == WAIT_OBJECT_0;
    if (out_open) out_open = read_available(out_read.get(), result.out);
    if (err_open) err_open = read_available(err_read.get(), result.err);
    if (exited) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      // A killed child reports exit code 99 below; the wait gives the termination time to finish
      // before the code is read.
      TerminateProcess(process.get(), 99);
      WaitForSingleObject(process.get(), 10000);
      break;
    }
  }
  // What the child wrote just before it ended.
  if (out_open) read_available(out_read.get(), result.out);
  if (err_open) read_available(err_read.get(), result.err);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // Truncates any existing file; failures to open or write are not reported.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScopedRegistryCleanup::ScopedRegistryCleanup(HKEY root, std::wstring key)
    : root_(root), key_(std::move(key)) {
  // Both deletions run and their results are ignored, so a key that does not exist is not an
  // error.
  RegDeleteTreeW(root_, key_.c_str());
  RegDeleteKeyW(root_, key_.c_str());
}

ScopedRegistryCleanup::~ScopedRegistryCleanup() {
  RegDeleteTreeW(root_, key_.c_str());
  RegDeleteKeyW(root_, key_.c_str());
}

void pass_through(ChildEnvironment& environment, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    wchar_t value[4096];
    // GetEnvironmentVariableW returns 0 for an absent or empty variable. When the value does not
    // fit the buffer, it returns the needed size, which is 4096 or more. None of these cases is
    // passed on.
    const DWORD n = GetEnvironmentVariableW(widen(name).c_str(), value, 4096);
    if (n > 0 && n < 4096) environment.set(name, narrow(std::wstring_view(value, n)));
  }
}

void pass_through_test_variables(ChildEnvironment& environment) {
  pass_through(environment, {"PROBE_CHILD_ARGS", "PROBE_CHILD_REPORT", "PROBE_CHILD_READ_STDIN",
                             "PROBE_CHILD_TRY_REPLACE", "PROBE_CHILD_SLEEP_MS", "PROBE_CHILD_EXIT",
                             "PROBE_CHILD_ENVIRONMENT", "VANTIRO_SAMPLE_VULKANRT_EXIT",
                             "VANTIRO_SAMPLE_TRACE"});
}

ChildEnvironment probe_environment() {
  wchar_t temp[MAX_PATH + 1];
  // n excludes the terminator, so the path is built from exactly the characters returned.
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  ChildEnvironment environment = system_environment(
      read_system_folders().value(), std::filesystem::path(std::wstring(temp, n)));
  pass_through_test_variables(environment);
  return environment;
}

std::vector<std::string> environment_lines(const std::filesystem::path& file) {
  return split_nul(read_bytes(file));
}

std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Example: "a\0b\0c" gives {"a", "b"}, "\0\0" gives two empty strings, and bytes with no zero
    // give an empty list.
    if (bytes[i] != '\0') continue;
    parts.push_back(bytes.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

}  // namespace vantiro::test
