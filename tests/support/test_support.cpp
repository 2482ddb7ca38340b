#include "support/test_support.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/handle.h"
#include "common/text.h"

namespace vantiro::test {
namespace fs = std::filesystem;

fs::path build_dir() { return fs::path(VANTIRO_BUILD_DIR); }
fs::path source_dir() { return fs::path(VANTIRO_SOURCE_DIR); }
fs::path setup_exe() { return build_dir() / L"VANTIRO_Setup.exe"; }
fs::path setup_exe_nopayload() { return build_dir() / L"VANTIRO_Setup_nopayload.exe"; }
fs::path samples_dir() { return build_dir() / L"samples"; }

TempDir::TempDir(const std::string& label) {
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
  fs::remove_all(path_, error);
}

fs::path TempDir::operator/(const std::string& name) const { return path_ / widen(name); }

ScopedEnv::ScopedEnv(const std::string& name, std::optional<std::string> value)
    : name_(widen(name)) {
  const DWORD needed = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  if (needed > 0) {
    std::wstring old(needed, L'\0');
    const DWORD n = GetEnvironmentVariableW(name_.c_str(), old.data(), needed);
    old.resize(n);
    previous_ = old;
  }
  SetEnvironmentVariableW(name_.c_str(), value ? widen(*value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() {
  SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

namespace {

std::wstring quote(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(*it);
  }
  out.push_back(L'"');
  return out;
}

void drain(HANDLE pipe, std::string* into) {
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    into->append(buffer, read);
  }
}

}  // namespace

ProcessResult run_process(const fs::path& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds timeout) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  unique_handle out_read, out_write, err_read, err_write;
  if (!CreatePipe(out_read.put(), out_write.put(), &inherit, 0) ||
      !CreatePipe(err_read.put(), err_write.put(), &inherit, 0)) {
    return result;
  }
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);

  std::wstring command = quote(program.wstring());
  for (const std::string& argument : arguments) command += L" " + quote(widen(argument));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return result;
  }
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);
  out_write.reset();
  err_write.reset();

  std::thread out_reader(drain, out_read.get(), &result.out);
  std::thread err_reader(drain, err_read.get(), &result.err);
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process.get(), 99);
    WaitForSingleObject(process.get(), INFINITE);
  }
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScopedRegistryCleanup::ScopedRegistryCleanup(HKEY root, std::wstring key)
    : root_(root), key_(std::move(key)) {
  RegDeleteTreeW(root_, key_.c_str());
  RegDeleteKeyW(root_, key_.c_str());
}

ScopedRegistryCleanup::~ScopedRegistryCleanup() {
  RegDeleteTreeW(root_, key_.c_str());
  RegDeleteKeyW(root_, key_.c_str());
}

std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') continue;
    parts.push_back(bytes.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

}  // namespace vantiro::test
