// A progress sink that keeps every reported line, for checking the exact
// lines and percentages of a sequence.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/progress.h"

namespace vantiro::test {

struct RecordingSink final : ProgressSink {
  std::vector<std::pair<int, std::string>> lines;
  void report(int percent, std::string_view line) override { lines.emplace_back(percent, line); }
};

}  // namespace vantiro::test
