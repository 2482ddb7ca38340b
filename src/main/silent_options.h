// What the two silent modes ("--silent", "--silent-uninstall") share: the
// way they read the arguments after the mode, the lock and log they hold
// while they run, and the year list of their summary lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/setup_lock.h"
#include "run_log/run_log.h"

namespace vantiro {

// One option of a silent mode that fills an `Options` record: a switch
// (`on_switch`), or an option that takes the next argument as its value
// (`on_value`). Exactly one of the two is set.
template <class Options>
struct SilentOption {
  std::string_view spelling;
  void (*on_switch)(Options& options) = nullptr;
  void (*on_value)(Options& options, const std::string& value) = nullptr;
};

// Walks the arguments from the first to the last. A switch applies where it
// stands. A value option takes the next argument whatever it looks like (an
// option spelling included) and the walk goes on after that value; as the
// last argument it is ignored. Every occurrence applies in turn, so the last
// one wins. An argument that spells no option is skipped without a word.
// Spellings are compared byte for byte.
template <class Options>
void read_silent_options(const std::vector<std::string>& arguments,
                         std::initializer_list<SilentOption<Options>> known, Options& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    for (const SilentOption<Options>& option : known) {
      if (option.spelling != arguments[i]) continue;
      if (option.on_switch != nullptr) {
        option.on_switch(options);
      } else if (i + 1 < arguments.size()) {
        option.on_value(options, arguments[++i]);
      }
      break;
    }
  }
}

// What a silent run holds while it runs: the one-setup-at-a-time lock and
// its log (none when the default one could not be made).
struct SilentRun {
  SetupRunLock lock;
  std::shared_ptr<RunLog> log;
};

// Takes the lock, then opens the log ("--log FILE" or the default one).
// The error is the text for standard error: ANOTHER_SETUP_RUNNING as it
// is, a log file that cannot be written after `failed_prefix`.
Result<SilentRun> begin_silent_run(const std::optional<std::filesystem::path>& log_file,
                                   std::string_view failed_prefix);

// "[2024, 2021]" ("[]" when empty).
std::string bracketed_years(const std::vector<std::uint32_t>& years);

}  // namespace vantiro
