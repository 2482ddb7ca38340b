// Runs the benchmark's commands from inside one Windows process, so Wine's
// own start-up (loader, wineserver connection) is paid once here and each
// measured command costs only what a Windows process start costs.
//
//   measure.exe time   <runs> <plan.tsv> <results.tsv>
//   measure.exe memory <runs> <plan.tsv> <results.tsv>
//   measure.exe hog    <MiB> <hold ms>
//
// A plan holds one command a line, tab-separated and UTF-8:
//   name  TAB  folder  TAB  command line
// "{run}" in the folder and the command line becomes the run number. The
// folder (may be empty) is removed before and after each run, outside the
// timed region, so every install goes into a fresh folder.
//
// Runs alternate: round r starts the commands in plan order rotated by r,
// so no command always runs first or always follows the same other one.
// Each child gets standard output and error redirected to
// <results.tsv>.<name>.log (overwritten every run) and must exit with 0;
// otherwise measuring stops with exit code 1 and the log names the cause.
//
// "time" takes the wall time from just before CreateProcessW to the return
// of the wait (QueryPerformanceCounter). "memory" also polls the child
// about every millisecond with GetProcessMemoryInfo and keeps the largest
// PrivateUsage seen, because Wine fills the counters of another process
// from its live /proc entry: the peak fields are not kept after exit.
// "hog" commits and touches <MiB> of private memory, holds it, and exits:
// the known quantity with which the script checks those readings.
//
// results.tsv: name, run, seconds, exit code, largest PrivateUsage seen
// (bytes), largest PeakPagefileUsage seen (bytes), PeakPagefileUsage read
// after exit (bytes).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Command {
  std::wstring name;
  std::wstring folder;   // with "{run}"
  std::wstring command;  // with "{run}"
};

struct Sample {
  double seconds = 0;
  DWORD exit_code = 0;
  std::uint64_t peak_private = 0;
  std::uint64_t peak_pagefile = 0;
  std::uint64_t after_exit_peak_pagefile = 0;
};

std::wstring widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                      nullptr, nullptr);
  return text;
}

std::wstring with_run(std::wstring text, int run) {
  const std::wstring key = L"{run}";
  const std::wstring value = std::to_wstring(run);
  for (std::size_t at = text.find(key); at != std::wstring::npos; at = text.find(key, at)) {
    text.replace(at, key.size(), value);
    at += value.size();
  }
  return text;
}

bool read_plan(const std::wstring& path, std::vector<Command>& plan) {
  std::ifstream in{std::filesystem::path(path)};
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) return false;
    plan.push_back({widen(line.substr(0, a)), widen(line.substr(a + 1, b - a - 1)),
                    widen(line.substr(b + 1))});
  }
  return !plan.empty();
}

void remove_folder(const std::wstring& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

std::uint64_t ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart);
}

bool run_one(const Command& c, int run, bool poll_memory, const std::wstring& log_path,
             Sample& sample) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE log = CreateFileW(log_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "measure: cannot create %s\n", narrow(log_path).c_str());
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = log;
  startup.hStdError = log;
  PROCESS_INFORMATION process{};
  std::wstring command = with_run(c.command, run);

  const std::uint64_t start = ticks();
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  if (!started) {
    const DWORD error = GetLastError();
    CloseHandle(log);
    std::fprintf(stderr, "measure: cannot start %s (error %lu)\n", narrow(command).c_str(),
                 static_cast<unsigned long>(error));
    return false;
  }
  if (poll_memory) {
    while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
      PROCESS_MEMORY_COUNTERS_EX counters{};
      counters.cb = sizeof(counters);
      if (GetProcessMemoryInfo(process.hProcess,
                               reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof(counters))) {
        sample.peak_private = std::max<std::uint64_t>(sample.peak_private, counters.PrivateUsage);
        sample.peak_pagefile =
            std::max<std::uint64_t>(sample.peak_pagefile, counters.PeakPagefileUsage);
      }
    }
  } else {
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  const std::uint64_t stop = ticks();

  PROCESS_MEMORY_COUNTERS_EX after{};
  after.cb = sizeof(after);
  if (GetProcessMemoryInfo(process.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&after),
                           sizeof(after))) {
    sample.after_exit_peak_pagefile = after.PeakPagefileUsage;
  }
  GetExitCodeProcess(process.hProcess, &sample.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(log);

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  sample.seconds = static_cast<double>(stop - start) / static_cast<double>(frequency.QuadPart);
  if (sample.exit_code != 0) {
    std::fprintf(stderr, "measure: %s exited with %lu (run %d); see %s\n",
                 narrow(c.name).c_str(), static_cast<unsigned long>(sample.exit_code), run,
                 narrow(log_path).c_str());
    return false;
  }
  return true;
}

int measure(bool poll_memory, int runs, const std::wstring& plan_path,
            const std::wstring& results_path) {
  std::vector<Command> plan;
  if (!read_plan(plan_path, plan)) {
    std::fprintf(stderr, "measure: cannot read the plan %s\n", narrow(plan_path).c_str());
    return 1;
  }
  std::ofstream results{std::filesystem::path(results_path)};
  if (!results) {
    std::fprintf(stderr, "measure: cannot write %s\n", narrow(results_path).c_str());
    return 1;
  }
  for (int run = 1; run <= runs; ++run) {
    for (std::size_t k = 0; k < plan.size(); ++k) {
      const Command& c = plan[(k + static_cast<std::size_t>(run)) % plan.size()];
      const std::wstring folder = with_run(c.folder, run);
      remove_folder(folder);
      Sample sample;
      const bool ok = run_one(c, run, poll_memory, results_path + L"." + c.name + L".log", sample);
      remove_folder(folder);
      if (!ok) return 1;
      results << narrow(c.name) << '\t' << run << '\t' << sample.seconds << '\t'
              << sample.exit_code << '\t' << sample.peak_private << '\t' << sample.peak_pagefile
              << '\t' << sample.after_exit_peak_pagefile << '\n';
      results.flush();
    }
  }
  return results ? 0 : 1;
}

int hog(std::size_t mebibytes, DWORD hold_ms) {
  const std::size_t size = mebibytes << 20;
  if (size != 0) {
    auto* memory = static_cast<volatile std::uint8_t*>(
        VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (memory == nullptr) return 1;
    for (std::size_t i = 0; i < size; i += 4096) memory[i] = 1;
  }
  Sleep(hold_ms);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if ((mode == L"time" || mode == L"memory") && argc == 5) {
    return measure(mode == L"memory", _wtoi(argv[2]), argv[3], argv[4]);
  }
  if (mode == L"hog" && argc == 4) {
    return hog(static_cast<std::size_t>(_wtoi(argv[2])), static_cast<DWORD>(_wtoi(argv[3])));
  }
  std::fprintf(stderr,
               "usage: measure.exe time|memory <runs> <plan.tsv> <results.tsv>\n"
               "       measure.exe hog <MiB> <hold ms>\n");
  return 1;
}
