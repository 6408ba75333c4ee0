// The clock and the time text of log lines, kept apart so the line format does not
// depend on how instants are represented.
#include "logging/log_messenger.h"
#include "logging/logger_unit.h"
#include "time/date_time.h"

namespace Quorin {

std::int32_t logNow() { return DateTime().seconds(); }

std::string logTimeText(std::int32_t seconds, bool& ok) {
  ok = seconds >= 0;
  if (!ok) return {};
  return DateTime(static_cast<int64_t>(seconds)).toLocalText(false, false);
}

}  // namespace Quorin
