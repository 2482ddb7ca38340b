// The log channel of the install and uninstall sequences: one line at a
// time, each with the overall percentage fixed by the step that reports it
// (so percentages may step back).
#pragma once

#include <string_view>

namespace vantiro {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // `percent` is 0..100; `line` is UTF-8, normally without a line break.
  virtual void report(int percent, std::string_view line) = 0;
};

// Prints "[{percent}%] {line}" to standard output, the percentage
// right-aligned in three characters. Without a usable standard output the
// lines are dropped.
class ConsoleProgressSink final : public ProgressSink {
 public:
  void report(int percent, std::string_view line) override;
};

}  // namespace vantiro
