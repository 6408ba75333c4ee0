// The broken-down form of an instant: calendar fields plus the zone they are read in.
#pragma once

#include "time/time_zone.h"

namespace Quorin {

struct DateTimeParts {
  int year = 1970;
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int weekday = 0;  // 0 = Monday ... 6 = Sunday
  int hour = 0;     // 0-23
  int minute = 0;   // 0-59
  int second = 0;   // 0-59
  // When `zone.isSet()` the fields are local time in that zone, otherwise they are UTC.
  TimeZone zone;
};

}  // namespace Quorin
