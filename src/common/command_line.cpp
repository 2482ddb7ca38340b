#include "common/command_line.h"

#include <cstddef>

namespace vantiro {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

class Splitter {
 public:
  explicit Splitter(std::wstring_view line) : line_(line) {}

  std::vector<std::wstring> arguments() {
    skip_program_name();
    std::vector<std::wstring> arguments;
    for (skip_blanks(); at_ < line_.size(); skip_blanks()) arguments.push_back(next_argument());
    return arguments;
  }

 private:
  void skip_program_name() {
    if (at_ < line_.size() && line_[at_] == L'"') {
      const std::size_t close = line_.find(L'"', at_ + 1);
      at_ = close == std::wstring_view::npos ? line_.size() : close + 1;
      return;
    }
    while (at_ < line_.size() && !is_blank(line_[at_])) ++at_;
  }

  void skip_blanks() {
    while (at_ < line_.size() && is_blank(line_[at_])) ++at_;
  }

  std::wstring next_argument() {
    std::wstring argument;
    bool quoted = false;
    while (at_ < line_.size() && (quoted || !is_blank(line_[at_]))) {
      const wchar_t c = line_[at_];
      if (c == L'\\') {
        take_backslashes(argument);
      } else if (c == L'"') {
        quoted = take_quotes(argument, quoted);
      } else {
        argument += c;
        ++at_;
      }
    }
    return argument;
  }

  // Backslashes count only before a double quote; an escaped quote is
  // taken here, an unescaped one is left for take_quotes.
  void take_backslashes(std::wstring& argument) {
    const std::size_t first = at_;
    while (at_ < line_.size() && line_[at_] == L'\\') ++at_;
    const std::size_t count = at_ - first;
    if (at_ == line_.size() || line_[at_] != L'"') {
      argument.append(count, L'\\');
      return;
    }
    argument.append(count / 2, L'\\');
    if (count % 2 == 1) {
      argument += L'"';
      ++at_;
    }
  }

  // A run of unescaped double quotes: each third one of the run (counting
  // an open quoted part as one) is a literal quote. Returns whether the
  // run leaves the argument inside a quoted part.
  bool take_quotes(std::wstring& argument, bool quoted) {
    int count = quoted ? 1 : 0;
    for (; at_ < line_.size() && line_[at_] == L'"'; ++at_) {
      if (++count == 3) {
        argument += L'"';
        count = 0;
      }
    }
    return count == 1;
  }

  std::wstring_view line_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view command_line) {
  return Splitter(command_line).arguments();
}

}  // namespace vantiro
