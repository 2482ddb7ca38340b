#include "uninstall/self_removal.h"

#include <windows.h>

#include <string_view>

#include "common/environment.h"
#include "common/process.h"
#include "common/text.h"
#include "install/cleanup.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// Two echo requests one second apart: the uninstaller has exited by then.
constexpr std::string_view DELAY_PIECE = "ping 127.0.0.1 -n 2 >nul & ";

// The path as it goes between double quotes in the command, or nothing
// when cmd would read it as something else: "%" is expanded even inside
// quotes, a double quote or a line break ends the quoting (and with it
// the protection of "&", "|", "<", ">", "^" and "("), and a name that
// does not survive the conversion to text names another file. ("!" is
// literal because the interpreter runs with delayed expansion off.)
std::optional<std::string> quotable(const fs::path& path) {
  std::string text = display(path);
  if (widen(text) != path.native()) return std::nullopt;
  if (text.find_first_of("%\"\r\n") != std::string::npos) return std::nullopt;
  return text;
}

bool lies_directly_in(const fs::path& program, const fs::path& folder) {
  return program.has_parent_path() && path_key(program.parent_path()) == path_key(folder);
}

std::optional<fs::path> system_folder() {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const UINT got = GetSystemDirectoryW(text.data(), static_cast<UINT>(text.size()));
    if (got == 0) return std::nullopt;
    if (got < text.size()) {
      text.resize(got);
      return fs::path(std::move(text));
    }
    text.resize(got);  // too small: `got` is the size needed
  }
}

}  // namespace

std::optional<std::string> self_removal_command(const std::optional<fs::path>& program,
                                                const fs::path& install_dir) {
  std::string command(DELAY_PIECE);
  if (program && lies_directly_in(*program, install_dir)) {
    const std::optional<std::string> exe = quotable(*program);
    if (!exe) return std::nullopt;
    command += "del /f /q \"" + *exe + "\" >nul 2>&1 & ";
  }
  const std::optional<std::string> dir = quotable(install_dir);
  if (!dir) return std::nullopt;
  command += "rmdir /q \"" + *dir + "\" >nul 2>&1";
  return command;
}

void schedule_self_removal(const fs::path& install_dir) {
  const std::optional<std::string> command = self_removal_command(current_exe_path(), install_dir);
  if (!command) return;
  const std::optional<fs::path> system = system_folder();
  if (!system) return;
  const fs::path interpreter = join(*system, "cmd.exe");
  // /d: no AutoRun commands from the registry; /v:off: "!" stays literal.
  // The system folder as working folder keeps the interpreter from holding
  // the installation folder open (which would stop its removal) and makes
  // the system's own ping the one that is found first.
  std::wstring command_line = L"\"" + interpreter.native() + L"\" /d /v:off /c " + widen(*command);
  (void)start_detached(interpreter, std::move(command_line), *system);
}

}  // namespace vantiro
