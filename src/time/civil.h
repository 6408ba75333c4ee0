// Calendar arithmetic shared by the time library's own files: day numbers since
// 1970-01-01 and back, month lengths, a small per-thread cache of the last days broken
// down, which makes converting consecutive times of one day cheap, and the text of an
// offset.
#pragma once

#include <cstdint>
#include <string>

namespace Quorin::civil {

inline constexpr int64_t kSecondsPerDay = 86400;

// Division and remainder rounding towards minus infinity.
constexpr int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

constexpr bool isLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr int monthLength(int64_t year, int month) {
  constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kLengths[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar. `month`
// must be 1-12; `day` may run past the month, which counts on into the next one.
constexpr int64_t daysFromCivil(int64_t year, int month, int day) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// 0 = Monday ... 6 = Sunday; day 0 (1970-01-01) was a Thursday.
constexpr int weekdayOfDays(int64_t days) { return static_cast<int>(floorMod(days + 3, 7)); }

struct Date {
  int64_t year = 1970;
  int month = 1;
  int day = 1;
  int weekday = 3;
};

// The date of a day number; no cache.
Date civilFromDays(int64_t days);

// The date of a day number through a per-thread cache of the last few days converted.
const Date& cachedDate(int64_t days);

// An offset from UTC as "+hh:mm", compact "+hhmm": "+" for zero and east of UTC.
std::string offsetText(int64_t seconds, bool compact);

}  // namespace Quorin::civil
