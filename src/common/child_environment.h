// The environment every program this one starts receives. An elevated
// process takes part of its own environment from the user's
// HKCU\Environment, which any program of that user can write: a PATH or
// PATHEXT from there decides which program "ping" is, a TEMP from there
// where a child writes. So children never inherit it; their block is
// built from the system's own values alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/system_folders.h"

namespace vantiro {

class ChildEnvironment {
 public:
  // Sets or replaces a variable (names compare without regard to case).
  void set(std::string_view name, std::string_view value);
  std::optional<std::string> get(std::string_view name) const;

  // What CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT: each
  // "name=value" ended by a NUL, sorted by name without regard to case,
  // then one more NUL.
  std::wstring block() const;

 private:
  std::vector<std::pair<std::wstring, std::wstring>> variables_;
};

// The machine's own temporary folder, found from the Windows folder and
// never from TEMP or TMP: "SystemTemp" where Windows has it (only the
// system and the administrators may write there), else "Temp", where
// users may create entries of their own but not open anyone else's. (It
// lives here, not beside the folder reading, which imports shell32: a
// program that only starts children need not load that.)
std::filesystem::path machine_temp_folder(const SystemFolders& folders);

// The standard PATHEXT of Windows.
inline constexpr std::string_view STANDARD_PATHEXT =
    ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC";

// The environment a Windows program ordinarily finds, from `system` and
// the system's own answers: SystemRoot and windir, SystemDrive, ComSpec
// (System32's cmd.exe), a PATH of the system folders only (System32, the
// Windows folder, System32\Wbem, System32\WindowsPowerShell\v1.0), the
// standard PATHEXT, TEMP and TMP set to `temp`, the Program Files and
// ProgramData folders (with ALLUSERSPROFILE), the account's profile and
// application data folders, OS, the processor's architecture and count,
// the computer's and the user's names. Nothing is taken from this
// process's own environment.
ChildEnvironment system_environment(const SystemFolders& system,
                                    const std::filesystem::path& temp);

}  // namespace vantiro
