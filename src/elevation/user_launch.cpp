/*
 * Starts the installed program for the desktop user. Unelevated, the shell's "open" verb starts
 * it. Elevated, shell_user_token copies the token of the process that owns the shell window into a
 * primary token. start_with_token then builds that user's environment block and creates the
 * process with both, closing its handles without waiting. launch_for_user chooses the path, and
 * every failure is worded through launch_error.
 */
#include "elevation/user_launch.h"

#include <shellapi.h>

#include <string>

#include "common/os_error.h"
#include "common/process.h"
#include "common/system_library.h"
#include "common/text.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

std::string launch_error(const fs::path& program, const std::string& reason) {
  return "Failed to launch " + display(program) + ": " + reason;
}

// The environment Windows builds for the token's user from the machine's
// and the user's settings, without this process's variables; userenv.dll
// is loaded from System32 (it is no KnownDLL).
class UserEnvironment {
 public:
  // The default member initializer has already loaded userenv_ when this body runs, because it is
  // declared before block_. A failed call leaves block_ null, which start_with_token turns into
  // its failure.
  explicit UserEnvironment(HANDLE token) {
    using CreateFn = BOOL(WINAPI*)(LPVOID*, HANDLE, BOOL);
    const auto create = system_function<CreateFn>(userenv_, "CreateEnvironmentBlock");
    if (create == nullptr || !create(&block_, token, FALSE)) block_ = nullptr;
  }
  UserEnvironment(const UserEnvironment&) = delete;
  UserEnvironment& operator=(const UserEnvironment&) = delete;
  // Members are destroyed after this body runs, so the block is freed while userenv_ still holds
  // the library.
  ~UserEnvironment() {
    using DestroyFn = BOOL(WINAPI*)(LPVOID);
    const auto destroy = system_function<DestroyFn>(userenv_, "DestroyEnvironmentBlock");
    if (block_ != nullptr && destroy != nullptr) destroy(block_);
  }
  void* block() const { return block_; }

 private:
  unique_hmodule userenv_ = load_system_library(L"userenv.dll");
  void* block_ = nullptr;
};

Status start_with_token(const fs::path& program, HANDLE token) {
  const UserEnvironment environment(token);
  if (environment.block() == nullptr) {
    return fail(launch_error(program, "the user's environment cannot be built (" +
                                          last_os_error_text() + ")"));
  }
  // CreateProcessWithTokenW may write into the command line buffer, so it gets the data of a
  // mutable std::wstring.
  std::wstring command_line = build_command_line(program, {});
  const fs::path folder = program.parent_path();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CREATE_UNICODE_ENVIRONMENT matches the wide-character block that CreateEnvironmentBlock
  // builds; without it the block would be read as ANSI text. The program's own folder becomes its
  // working folder.
  if (!CreateProcessWithTokenW(token, 0, program.c_str(), command_line.data(),
                               CREATE_UNICODE_ENVIRONMENT, environment.block(), folder.c_str(),
                               &startup, &info)) {
    return fail(launch_error(program, last_os_error_text()));
  }
  // Nothing waits for the child, so both handles are closed at once while the child keeps running.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

Status open_through_shell(const fs::path& program) {
  const fs::path folder = program.parent_path();
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", program.c_str(), nullptr, folder.c_str(), SW_SHOW);
  // Values up to 32 are errors; most of them are Windows error codes.
  const auto code = reinterpret_cast<INT_PTR>(result);
  // A return of 33 or more counts as started; anything from 0 to 32 is passed to os_error_text as
  // the reason.
  if (code > 32) return {};
  return fail(launch_error(program, os_error_text(static_cast<DWORD>(code))));
}

}  // namespace

Result<unique_handle> shell_user_token() {
  const HWND shell = GetShellWindow();
  if (shell == nullptr) return fail("no desktop shell is running for this session");
  DWORD process_id = 0;
  // A window handle that maps to no process leaves process_id at 0, which the next line treats as
  // failure.
  GetWindowThreadProcessId(shell, &process_id);
  if (process_id == 0) return fail(last_os_error_text());
  // PROCESS_QUERY_LIMITED_INFORMATION is enough access for OpenProcessToken, so only that is asked
  // of the shell process.
  unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return fail(last_os_error_text());
  unique_handle shell_token;
  if (!OpenProcessToken(process.get(), TOKEN_DUPLICATE, shell_token.put())) {
    return fail(last_os_error_text());
  }
  unique_handle primary;
  // CreateProcessWithTokenW needs a primary token carrying TOKEN_QUERY, TOKEN_DUPLICATE and
  // TOKEN_ASSIGN_PRIMARY. The shell's token is opened only to duplicate it, so the duplicate is
  // made primary with these rights.
  constexpr DWORD kAccess = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY |
                            TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;
  if (!DuplicateTokenEx(shell_token.get(), kAccess, nullptr, SecurityImpersonation, TokenPrimary,
                        primary.put())) {
    return fail(last_os_error_text());
  }
  return primary;
}

Status launch_for_user(const fs::path& program, const UserLaunchSteps& steps) {
  // The unelevated path needs no token: this process's rights already are the user's.
  if (!steps.is_elevated()) return open_through_shell(program);
  Result<unique_handle> token = steps.user_token();
  // A token failure gets the same "Failed to launch {program}: {reason}" wording as a failed
  // start.
  if (!token) return fail(launch_error(program, token.error()));
  return start_with_token(program, token->get());
}

}  // namespace vantiro
