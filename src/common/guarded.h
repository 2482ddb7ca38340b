// The last line of defence against an exception that a step lets escape
// (the standard library's allocation failure, above all): it becomes the
// run's failure text, so that the run ends with its message, its log
// finished and exit code 1, and the stack is unwound on the way, which
// removes the files the run had staged. Nothing is meant to throw; this
// only turns what would abort the process into an orderly failure.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "common/result.h"

namespace vantiro {

// The text of the exception being handled; call only inside a catch.
inline std::string escaped_exception_text() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "Not enough memory to go on";
  } catch (const std::exception& error) {
    return std::string("Unexpected error: ") + error.what();
  } catch (...) {
    return "Unexpected error";
  }
}

// `run()`'s result, or the escaped exception's text as its failure.
template <class Run>
auto guarded(Run&& run) -> decltype(run()) {
  try {
    return std::forward<Run>(run)();
  } catch (...) {
    return fail(escaped_exception_text());
  }
}

}  // namespace vantiro
