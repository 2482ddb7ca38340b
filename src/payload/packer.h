// The build-time packer behind "--pack-payload": writes a payload container
// file from the renderer, the plugin archive and, optionally, the Vulkan
// runtime installer.
#pragma once

#include <string>
#include <vector>

namespace vantiro {

// `operands` are the arguments after "--pack-payload": output file,
// renderer, plugin archive, [Vulkan runtime installer]. Prints one line on
// standard output on success, one on standard error otherwise; returns the
// exit code (0 written, 1 usage error or failure).
int pack_payload(const std::vector<std::string>& operands);

}  // namespace vantiro
