// Process environment: variables, the running program's own path, and
// joining folder names the way every path of the program is built.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantiro {

// The variable's value, or nothing when it is not set. (A variable set to
// the empty string is set.)
std::optional<std::string> env_var(std::string_view name);

// The full path of the running program, or nothing when it cannot be had.
std::optional<std::filesystem::path> current_exe_path();

// `folder` + one backslash + `name`, without the backslash when the folder
// already ends with a separator. Unlike path::operator/, a drive-relative or
// absolute `name` never replaces the folder.
std::filesystem::path join(const std::filesystem::path& folder, std::string_view name);

// join() for several names in turn.
std::filesystem::path join_all(std::filesystem::path folder,
                               std::initializer_list<std::string_view> names);

}  // namespace vantiro
