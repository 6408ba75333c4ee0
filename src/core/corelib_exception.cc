/*
 * Builds the exception's readable text from its name, filled message and context texts, and caches
 * it for what().
 */
#include "core/corelib_exception.h"

namespace QuorinCorelib {

std::string Exception::text() const {
  if (message_.empty()) {
    return name_ + (nested_.empty() ? ": <NO MESSAGE>" : ": Container for above exceptions");
  }
  std::string out = name_ + ": " + fillPlaceholders(message_, params_);
  for (const auto& c : contexts_) out += c;
  return out;
}

const char* Exception::what() const noexcept {
  try {
    // Every setter clears what_, so an empty cache means the text must be rebuilt; text() itself
    // never returns empty because it always contains ": ".
    if (what_.empty()) what_ = text();
    return what_.c_str();
  } catch (...) {
    return "QuorinCorelib::Exception";
  }
}

}  // namespace QuorinCorelib
