// A child program for the process, prerequisites and cleanup tests. It
// writes what it received and what it could do to files named by
// environment variables, so a test can see through a child whose standard
// handles it does not own:
//   PROBE_CHILD_ARGS      its arguments (CommandLineToArgvW), UTF-8, each
//                         followed by a NUL byte
//   PROBE_CHILD_REPORT    "key=value" lines: the kinds of its standard
//                         handles, whether it has a console window, its
//                         own file ("self") and working folder ("cwd"),
//                         and the results of the probes below
//   PROBE_CHILD_READ_STDIN=1   read standard input once (null device: EOF)
//   PROBE_CHILD_TRY_REPLACE=1  try to open its own file for deletion (what
//                              a rename needs; a staged installer is locked)
//   PROBE_CHILD_SLEEP_MS  stay alive this long before exiting
//   PROBE_CHILD_ENVIRONMENT  its environment, each "name=value" in UTF-8
//                         followed by a NUL byte
//   PROBE_CHILD_EXIT      the exit code (decimal, may be negative or above
//                         0x7FFFFFFF); 0 when unset
// It also writes "child-out" to standard output and "child-err" to standard
// error.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  if (n == 0 || n >= 4096) return {};
  return std::wstring(buffer, n);
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

void write_to(const std::wstring& path, const std::string& bytes) {
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

const char* kind(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

void put(HANDLE h, const char* text) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string args;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    args += utf8(argv[i]);
    args.push_back('\0');
  }
  if (argv != nullptr) LocalFree(argv);
  write_to(env(L"PROBE_CHILD_ARGS"), args);

  std::string variables;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      variables += utf8(entry);
      variables.push_back('\0');
    }
    FreeEnvironmentStringsW(block);
  }
  write_to(env(L"PROBE_CHILD_ENVIRONMENT"), variables);

  std::string report;
  report += std::string("stdin=") + kind(STD_INPUT_HANDLE) + "\n";
  report += std::string("stdout=") + kind(STD_OUTPUT_HANDLE) + "\n";
  report += std::string("stderr=") + kind(STD_ERROR_HANDLE) + "\n";
  report += std::string("console_window=") + (GetConsoleWindow() != nullptr ? "1" : "0") + "\n";
  wchar_t folder[MAX_PATH + 1];
  const DWORD folder_length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
  if (folder_length > 0 && folder_length <= MAX_PATH) {
    report += "cwd=" + utf8(std::wstring(folder, folder_length)) + "\n";
  }
  wchar_t self_path[MAX_PATH + 1];
  const DWORD self_length = GetModuleFileNameW(nullptr, self_path, MAX_PATH + 1);
  if (self_length > 0 && self_length <= MAX_PATH) {
    report += "self=" + utf8(std::wstring(self_path, self_length)) + "\n";
  }

  if (env(L"PROBE_CHILD_READ_STDIN") == L"1") {
    char buffer[16];
    DWORD read = 0;
    const BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr);
    report += std::string("stdin_read=") + (ok ? std::to_string(read) : "error") + "\n";
  }

  if (env(L"PROBE_CHILD_TRY_REPLACE") == L"1") {
    wchar_t self[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    self[n < MAX_PATH ? n : MAX_PATH] = L'\0';
    HANDLE file = CreateFileW(self, DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    report += "replace_error=" + std::to_string(error) + "\n";
  }
  write_to(env(L"PROBE_CHILD_REPORT"), report);

  put(GetStdHandle(STD_OUTPUT_HANDLE), "child-out");
  put(GetStdHandle(STD_ERROR_HANDLE), "child-err");

  const std::wstring sleep_ms = env(L"PROBE_CHILD_SLEEP_MS");
  if (!sleep_ms.empty()) Sleep(static_cast<DWORD>(std::wcstoul(sleep_ms.c_str(), nullptr, 10)));

  const std::wstring code = env(L"PROBE_CHILD_EXIT");
  const long long exit_code = code.empty() ? 0 : std::wcstoll(code.c_str(), nullptr, 10);
  ExitProcess(static_cast<UINT>(exit_code));
}
