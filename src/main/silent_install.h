// "--silent": an install without any window, for scripts.
#pragma once

#include <string>
#include <vector>

namespace vantiro {

// `arguments` are those after "--silent". Prints progress and the summary
// line; returns 0 on success, 1 on failure.
int run_silent_install(const std::vector<std::string>& arguments);

}  // namespace vantiro
