// The system's local time: the offset from UTC and the daylight flag its zone settings
// give for an instant. The time library reads the zone's history through this, once per
// process, into a table of transitions.
#pragma once

#include <cstdint>

namespace Quorin {

struct LocalTimeInfo {
  int32_t offset = 0;  // local wall time minus UTC, seconds
  bool dst = false;    // daylight time in force
};

// Runs the C run-time's zone set-up again, so a changed TZ (or system zone) takes effect.
void reloadLocalTimeZone();

// The local offset and daylight flag at the UTC instant `seconds` (1970 to 2038). False
// when the system cannot convert the instant; `out` is then left as it was.
bool localTimeAt(int64_t seconds, LocalTimeInfo& out);

}  // namespace Quorin
