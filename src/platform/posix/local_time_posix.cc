// Local time from the C run-time under TZ (or /etc/localtime): its zone database knows
// every past and planned change of the zone.
#include <time.h>

#include "platform/local_time.h"

namespace Quorin {

void reloadLocalTimeZone() { tzset(); }

bool localTimeAt(int64_t seconds, LocalTimeInfo& out) {
  const time_t t = static_cast<time_t>(seconds);
  tm fields{};
  if (!localtime_r(&t, &fields)) return false;
  out.offset = static_cast<int32_t>(fields.tm_gmtoff);
  out.dst = fields.tm_isdst > 0;
  return true;
}

}  // namespace Quorin
