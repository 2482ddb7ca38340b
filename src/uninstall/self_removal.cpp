#include "uninstall/self_removal.h"

#include <windows.h>

#include <string_view>

#include "common/child_environment.h"
#include "common/environment.h"
#include "common/file_system.h"
#include "common/handle.h"
#include "common/system_folders.h"
#include "common/process.h"
#include "common/text.h"
#include "elevation/elevation.h"
#include "install/cleanup.h"

namespace vantiro {
namespace {

namespace fs = std::filesystem;

// Two echo requests one second apart: the uninstaller has exited by then.
constexpr std::string_view DELAY_ARGUMENTS = " 127.0.0.1 -n 2 >nul & ";
// What the interpreter would act on in a word outside double quotes.
constexpr std::string_view COMMAND_SPECIALS = " \t&<>()@^|%\"!,;=";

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

// The system's ping as the first word of the command, unquoted (a quote
// at the start of the text would make the interpreter strip the outer
// quotes of the whole line); nothing when the path is not a plain word.
std::optional<std::string> ping_word(const fs::path& system_folder) {
  const std::optional<std::string> text = quotable(join(system_folder, "ping.exe"));
  if (!text || text->find_first_of(COMMAND_SPECIALS) != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> self_removal_command(const std::optional<fs::path>& program,
                                                const fs::path& install_dir,
                                                const fs::path& system_folder) {
  const std::optional<std::string> ping = ping_word(system_folder);
  if (!ping) return std::nullopt;
  std::string command = *ping + std::string(DELAY_ARGUMENTS);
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

bool may_remove_by_path(const fs::path& install_dir, const SystemFolders& system, bool elevated) {
  if (!elevated) return true;
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const unique_hfile folder(CreateFileW(install_dir.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
  if (!folder || !is_at_path(folder.get(), install_dir)) return false;
  const std::wstring place = plain_path_text(install_dir.native());
  for (const std::optional<fs::path>& program_files :
       {system.program_files, system.program_files_x86}) {
    if (!program_files) continue;
    const std::wstring root = plain_path_text(program_files->native()) + L"\\";
    if (place.size() > root.size() &&
        same_text_ignoring_case(std::wstring_view(place).substr(0, root.size()), root)) {
      return true;
    }
  }
  return false;
}

namespace {

void schedule_with(const fs::path& install_dir, const SystemFolders& system, bool elevated) {
  if (!may_remove_by_path(install_dir, system, elevated)) return;
  const std::optional<std::string> command =
      self_removal_command(current_exe_path(), install_dir, system.system);
  if (!command) return;
  const fs::path interpreter = join(system.system, "cmd.exe");
  // /d: no AutoRun commands from the registry; /v:off: "!" stays literal.
  // The system folder as working folder keeps the interpreter from holding
  // the installation folder open (which would stop its removal). Its
  // environment is the system's: PATH and PATHEXT of the user's choosing
  // must not decide what "del" or anything else the text runs is.
  std::wstring command_line = L"\"" + interpreter.native() + L"\" /d /v:off /c " + widen(*command);
  (void)start_detached(interpreter, std::move(command_line), system.system,
                       system_environment(system, machine_temp_folder(system)));
}

}  // namespace

void schedule_self_removal(const fs::path& install_dir) {
  schedule_self_removal_for(install_dir, is_elevated());
}

void schedule_self_removal_for(const fs::path& install_dir, bool elevated) {
  if (const std::optional<SystemFolders> system = read_system_folders()) {
    schedule_with(install_dir, *system, elevated);
  }
}

}  // namespace vantiro
