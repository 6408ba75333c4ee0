/*
 * Turns day numbers since 1970-01-01 into calendar dates, puts a two-slot per-thread cache in
 * front of that conversion, and writes UTC offsets as text.
 */
#include "time/civil.h"

#include <cstdio>

namespace Quorin::civil {

Date civilFromDays(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Date d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // The year counted here begins in March, so mp 10 and 11 are January and February, which belong
  // to the following civil year; that is why 1 is added to the year below.
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = yoe + era * 400 + (d.month <= 2 ? 1 : 0);
  d.weekday = weekdayOfDays(days);
  return d;
}

const Date& cachedDate(int64_t days) {
  // Two entries: a reader converts both the UTC day and the local day of each line, and
  // these differ for part of every day.
  struct Entry {
    int64_t days = INT64_MIN;
    Date date;
  };
  thread_local Entry entries[2];
  thread_local int next = 0;
  if (entries[0].days == days) return entries[0].date;
  if (entries[1].days == days) return entries[1].date;
  Entry& e = entries[next];
  // Slots are refilled alternately; a returned reference stays valid until a later miss refills
  // its slot.
  next ^= 1;
  e.days = days;
  e.date = civilFromDays(days);
  return e.date;
}

std::string offsetText(int64_t seconds, bool compact) {
  const char sign = seconds < 0 ? '-' : '+';
  const int64_t a = seconds < 0 ? -seconds : seconds;
  char buf[48];
  std::snprintf(buf, sizeof buf, compact ? "%c%02lld%02lld" : "%c%02lld:%02lld", sign,
                static_cast<long long>(a / 3600), static_cast<long long>(a / 60 % 60));
  return buf;
}

}  // namespace Quorin::civil
