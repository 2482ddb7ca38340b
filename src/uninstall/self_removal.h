// Removal of the uninstaller's own file and of its emptied installation
// folder after the uninstaller has exited: a running program cannot delete
// itself, so a hidden command interpreter does it after a short delay.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

// Starts the system's cmd.exe by its full path, hidden and detached, with
// the system's own environment (common/child_environment.h) and the
// folders read from the system, on the command for the running program and
// `install_dir`, and returns at once; the caller is expected to end its
// process right away. Every failure is silent.
void schedule_self_removal(const std::filesystem::path& install_dir);

}  // namespace vantiro
