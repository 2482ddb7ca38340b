// Times how long programs take from their start to a visible window, from
// inside one Windows process (so Wine's own start-up is paid once here).
//
//   window_measure.exe <runs> <results.tsv> <name> <command line> [<name> <command line>...]
//
// Each run starts the programs in turn, rotated by the run number so that
// none always goes first. The time runs from just before CreateProcessW to
// the first poll (about every millisecond) that finds a visible top-level
// window of the child; the child is then asked to close (WM_CLOSE) and
// must end with 0 within 30 s, outside the timed region.
//
// results.tsv: name TAB run TAB seconds, one line per start.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Program {
  std::wstring name;
  std::wstring command;
};

struct Search {
  DWORD process_id;
  HWND window;
};

HWND visible_window_of(DWORD process_id) {
  Search search{process_id, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search.process_id || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) {
          return TRUE;
        }
        search.window = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.window;
}

double seconds_between(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Seconds to the visible window, or a negative number when it failed.
double time_to_window(const Program& program) {
  std::wstring command = program.command;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fwprintf(stderr, L"cannot start %ls (error %lu)\n", program.name.c_str(), GetLastError());
    return -1;
  }
  HWND window = nullptr;
  LARGE_INTEGER seen = start;
  for (;;) {
    window = visible_window_of(info.dwProcessId);
    QueryPerformanceCounter(&seen);
    if (window != nullptr) break;
    if (WaitForSingleObject(info.hProcess, 1) == WAIT_OBJECT_0 || seconds_between(start, seen) > 60) break;
  }
  double seconds = window != nullptr ? seconds_between(start, seen) : -1;
  if (window == nullptr) std::fwprintf(stderr, L"%ls showed no window\n", program.name.c_str());
  if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
  DWORD exit_code = 1;
  if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, 5000);
    std::fwprintf(stderr, L"%ls did not close\n", program.name.c_str());
    seconds = -1;
  } else if (GetExitCodeProcess(info.hProcess, &exit_code) && exit_code != 0) {
    std::fwprintf(stderr, L"%ls ended with %lu\n", program.name.c_str(), exit_code);
    seconds = -1;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return seconds;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5 || (argc - 3) % 2 != 0) {
    std::fwprintf(stderr, L"usage: window_measure.exe <runs> <results.tsv> <name> <command> ...\n");
    return 2;
  }
  const int runs = std::max(1, _wtoi(argv[1]));
  std::vector<Program> programs;
  for (int i = 3; i + 1 < argc; i += 2) programs.push_back({argv[i], argv[i + 1]});
  FILE* out = _wfopen(argv[2], L"w");
  if (out == nullptr) return 1;
  int status = 0;
  for (int run = 0; run < runs; ++run) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const Program& program = programs[(k + static_cast<std::size_t>(run)) % programs.size()];
      const double seconds = time_to_window(program);
      if (seconds < 0) {
        status = 1;
        continue;
      }
      std::fwprintf(out, L"%ls\t%d\t%.6f\n", program.name.c_str(), run, seconds);
    }
  }
  std::fclose(out);
  return status;
}
