/*
 * Starts child programs without a console window, handing them only chosen standard handles.
 * run_program, run_hidden and start_detached build a command line through build_command_line and
 * quote_argument, then call start_process, which makes inheritable copies of the given handles and
 * names just those in a handle-list attribute. run_program lends the child our standard handles
 * and returns its exit code, run_hidden sends all three streams to the null device and reports -1
 * on failure, and start_detached only reports whether the child started.
 */
#include "common/process.h"

#include <windows.h>

#include <array>
#include <memory>

#include "common/os_error.h"
#include "common/text.h"

namespace vantiro {
namespace {

// The three standard handles a child receives; null leaves one unset.
struct StdHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// An inheritable duplicate of one of our handles, so that the child gets
// exactly the handles it is given (through the inheritance list) without
// our own handles changing their inheritance flag.
unique_handle inheritable_copy(HANDLE source) {
  unique_handle copy;
  // A missing or invalid source gives an empty owner, so the child gets no handle for that stream.
  if (source == nullptr || source == INVALID_HANDLE_VALUE) return copy;
  HANDLE duplicate = nullptr;
  // A failed duplicate also leaves the owner empty: the child starts without that stream rather
  // than the launch failing.
  if (DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &duplicate, 0, TRUE,
                      DUPLICATE_SAME_ACCESS)) {
    copy.reset(duplicate);
  }
  return copy;
}

// PROC_THREAD_ATTRIBUTE_LIST storage with its paired delete.
class AttributeList {
 public:
  explicit AttributeList(DWORD count) {
    SIZE_T size = 0;
    // With no list, this call only reports the size that `count` attributes need; its failure here
    // is expected.
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_ = std::make_unique<std::byte[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    // list_ stays null when initialisation fails, so get() shows the list is unusable and the
    // destructor deletes nothing.
    if (InitializeProcThreadAttributeList(list, count, 0, &size)) list_ = list;
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::unique_ptr<std::byte[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

std::string launch_error(const std::filesystem::path& program, const std::string& error) {
  return "Failed to launch " + display(program) + ": " + error;
}

// Starts the program with exactly `command_line`, without a console
// window, in `working_dir` (null: ours), with `environment`. Only the
// given standard handles are inherited, never any other inheritable handle
// this process happens to hold. Returns the process handle.
Result<unique_handle> start_process(const std::filesystem::path& program, std::wstring command_line,
                                    const StdHandles& handles, const wchar_t* working_dir,
                                    const ChildEnvironment& environment) {
  // The copies stay open until this function returns, after CreateProcessW has handed them to the
  // child.
  std::array<unique_handle, 3> copies{inheritable_copy(handles.input),
                                      inheritable_copy(handles.output),
                                      inheritable_copy(handles.error)};
  std::array<HANDLE, 3> inherited{};
  DWORD inherited_count = 0;
  // Only valid copies are packed to the front, e.g. with no input but output and error, inherited
  // holds two handles and inherited_count is 2, so the list names no null handle.
  for (const unique_handle& copy : copies) {
    if (copy) inherited[inherited_count++] = copy.get();
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = copies[0].get();
  startup.StartupInfo.hStdOutput = copies[1].get();
  startup.StartupInfo.hStdError = copies[2].get();

  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  std::wstring block = environment.block();
  AttributeList attributes(1);
  // With nothing to inherit, no attribute list is attached and bInheritHandles is FALSE, so the
  // child inherits nothing.
  if (inherited_count > 0) {
    if (attributes.get() == nullptr ||
        !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited.data(), inherited_count * sizeof(HANDLE), nullptr,
                                   nullptr)) {
      // A list that cannot be set up fails the launch, since inheriting without the list would
      // pass every inheritable handle we hold.
      return fail(launch_error(program, last_os_error_text()));
    }
    startup.lpAttributeList = attributes.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line buffer, which is why command_line is an owned
  // copy taken by value.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                      inherited_count > 0 ? TRUE : FALSE, flags, block.data(), working_dir,
                      &startup.StartupInfo, &info)) {
    return fail(launch_error(program, last_os_error_text()));
  }
  // The thread handle is taken only so that it is closed; the caller keeps just the process
  // handle.
  unique_handle thread(info.hThread);
  return unique_handle(info.hProcess);
}

unique_hfile open_null_device() {
  return unique_hfile(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

Result<int> wait_for_exit(const std::filesystem::path& program, const unique_handle& process) {
  // Waits with no time limit; a child that never ends keeps the caller here.
  if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) {
    return fail(launch_error(program, last_os_error_text()));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) {
    return fail(launch_error(program, last_os_error_text()));
  }
  // Codes above INT_MAX become negative, e.g. 0xC0000005 gives -1073741819.
  return static_cast<int>(code);
}

}  // namespace

std::wstring quote_argument(std::wstring_view argument) {
  // An argument without space, tab, newline, vertical tab or quote passes unchanged; an empty one
  // is still quoted so it is not lost.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  // Backslashes are literal unless a double quote follows them; then each
  // must be doubled, and the quote itself escaped (or, at the end, left to
  // close the argument).
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // For a, backslash, quote, b the output holds a, three backslashes, the quote and b: the
      // backslash doubled plus one escaping the quote.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring build_command_line(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const std::string& argument : arguments) {
    line += L' ';
    line += quote_argument(widen(argument));
  }
  return line;
}

Result<int> run_program(const std::filesystem::path& program,
                        const std::vector<std::string>& arguments,
                        const std::optional<std::filesystem::path>& working_folder,
                        const ChildEnvironment& environment) {
  // GetStdHandle can return null for a stream we lack; inheritable_copy turns that into no handle
  // for the child.
  const StdHandles ours{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                        GetStdHandle(STD_ERROR_HANDLE)};
  Result<unique_handle> process = start_process(program, build_command_line(program, arguments),
                                                ours, working_folder ? working_folder->c_str() : nullptr,
                                                environment);
  if (!process) return fail(process.error());
  return wait_for_exit(program, *process);
}

int run_hidden(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const ChildEnvironment& environment) {
  // One NUL handle serves all three streams, each getting its own inheritable duplicate; it is
  // closed when this function returns.
  const unique_hfile null_device = open_null_device();
  // If NUL cannot be opened, the value is INVALID_HANDLE_VALUE, which inheritable_copy skips, so
  // the child gets no standard handles.
  const StdHandles null_handles{null_device.get(), null_device.get(), null_device.get()};
  Result<unique_handle> process =
      start_process(program, build_command_line(program, arguments), null_handles, nullptr,
                    environment);
  // -1 covers a failed start and a failed wait alike; the error text is not kept.
  if (!process) return -1;
  Result<int> code = wait_for_exit(program, *process);
  return code ? *code : -1;
}

bool start_detached(const std::filesystem::path& program, std::wstring command_line,
                    const std::filesystem::path& working_dir,
                    const ChildEnvironment& environment) {
  const unique_hfile null_device = open_null_device();
  const StdHandles null_handles{null_device.get(), null_device.get(), null_device.get()};
  // The process handle closes on return without ending the child; only whether it started is
  // reported.
  return start_process(program, std::move(command_line), null_handles, working_dir.c_str(),
                       environment)
      .has_value();
}

Result<unique_hfile> lock_for_launch(const std::filesystem::path& program) {
  // Sharing only reading keeps other processes from writing to or deleting the program while this
  // handle is open.
  unique_hfile file(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(launch_error(program, last_os_error_text()));
  return file;
}

}  // namespace vantiro
