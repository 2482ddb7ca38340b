// Removal of the uninstaller's own file and of its emptied installation
// folder after the uninstaller has exited: a running program cannot delete
// itself, so a hidden command interpreter does it after a short delay.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/system_folders.h"

namespace vantiro {

// The text the interpreter runs: about one second of delay through the
// ping.exe of `system_folder`, named by its full path (a bare "ping" is
// looked up through PATH and PATHEXT), a forced quiet delete of `program`,
// and the removal of `install_dir` when it is empty by then (never its
// contents). The delete is left out when the program is unknown or does
// not lie directly in `install_dir` (a setup program run from elsewhere is
// the user's file, not the installation's). Nothing when a path placed in
// the text holds a character the interpreter would still act on between
// double quotes ("%") or that ends the quoting (a double quote, a line
// break), or cannot be written as text unchanged, or when the system
// folder is not a plain word to the interpreter (a blank or a character
// it acts on): such a command could run or delete something else.
std::optional<std::string> self_removal_command(const std::optional<std::filesystem::path>& program,
                                                const std::filesystem::path& install_dir,
                                                const std::filesystem::path& system_folder);

// Whether the command may name `install_dir` at all: the interpreter
// deletes by path once this process has ended, when nothing holds the
// folder any more. As the user that is the user's own business; elevated,
// a user who can rename a folder on the way could swap it for a link and
// have the administrator's interpreter delete another program's file or
// folder. So, elevated, only a folder below the system's Program Files
// folders, which only administrators change, reached without a link, is
// named; elsewhere the uninstaller and its folder stay.
bool may_remove_by_path(const std::filesystem::path& install_dir, const SystemFolders& system,
                        bool elevated);

// Starts the system's cmd.exe by its full path, hidden and detached, with
// the system's own environment (common/child_environment.h) and the
// folders read from the system, on the command for the running program and
// `install_dir`, and returns at once; the caller is expected to end its
// process right away. Nothing is started when may_remove_by_path refuses
// the folder. Every failure is silent.
void schedule_self_removal(const std::filesystem::path& install_dir);

// The same for a process that is (or is not) elevated.
void schedule_self_removal_for(const std::filesystem::path& install_dir, bool elevated);

}  // namespace vantiro
