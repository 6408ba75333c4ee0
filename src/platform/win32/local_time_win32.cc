// Local time on Windows. With TZ set, the C run-time's conversion follows it (one rule
// for every year, as the run-time knows no history). Without it, the system's dynamic
// time-zone information gives the rules of each year: its bias and its pair of daylight
// changes, which Windows keeps per year where the zone's rules changed.
#include <windows.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/local_time.h"

namespace Quorin {

namespace {

constexpr int kFirstYear = 1969;
constexpr int kLastYear = 2039;

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int yearOfDays(int64_t days) {
  int year = static_cast<int>(1970 + days / 366);
  while (daysFromCivil(year + 1, 1, 1) <= days) ++year;
  return year;
}

int monthLength(int year, unsigned month) {
  return static_cast<int>(daysFromCivil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) -
                          daysFromCivil(year, month, 1));
}

// A change date of the zone information as local seconds of `year`: either a fixed date
// (wYear set) or the n-th (5 = last) weekday of a month, Sunday = 0.
int64_t changeLocal(const SYSTEMTIME& s, int year) {
  int day = s.wDay;
  if (s.wYear == 0) {
    const int64_t first = daysFromCivil(year, s.wMonth, 1);
    const int firstWeekday = static_cast<int>((first % 7 + 11) % 7);  // 1970-01-01 was a Thursday
    day = 1 + (s.wDayOfWeek - firstWeekday + 7) % 7 + (s.wDay - 1) * 7;
    while (day > monthLength(year, s.wMonth)) day -= 7;
  }
  return daysFromCivil(year, s.wMonth, static_cast<unsigned>(day)) * 86400 + s.wHour * 3600 +
         s.wMinute * 60 + s.wSecond;
}

struct YearRules {
  bool known = false;
  bool ok = false;
  int32_t standard = 0;  // offsets east of UTC, seconds
  int32_t daylight = 0;
  bool hasDst = false;
  int64_t start = 0;  // UTC instants of this year's changes
  int64_t end = 0;
};

std::mutex yearsMutex;
std::array<YearRules, kLastYear - kFirstYear + 1> years;
bool haveDynamic = false;
DYNAMIC_TIME_ZONE_INFORMATION dynamicZone{};

const YearRules& rulesOf(int year) {
  YearRules& r = years[static_cast<size_t>(year - kFirstYear)];
  if (r.known) return r;
  r.known = true;
  TIME_ZONE_INFORMATION info{};
  if (haveDynamic) {
    r.ok = GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamicZone, &info) != FALSE;
  }
  if (!r.ok) r.ok = GetTimeZoneInformation(&info) != TIME_ZONE_ID_INVALID;
  if (!r.ok) return r;
  r.standard = static_cast<int32_t>(-(info.Bias + info.StandardBias) * 60);
  r.daylight = static_cast<int32_t>(-(info.Bias + info.DaylightBias) * 60);
  r.hasDst = info.DaylightDate.wMonth != 0 && info.StandardDate.wMonth != 0 &&
             r.daylight != r.standard;
  if (r.hasDst) {
    // The change to daylight time is given in standard time, the change back in daylight time.
    r.start = changeLocal(info.DaylightDate, year) - r.standard;
    r.end = changeLocal(info.StandardDate, year) - r.daylight;
  }
  return r;
}

bool useRunTime() {
  const char* tz = std::getenv("TZ");
  return tz != nullptr && *tz != '\0';
}

}  // namespace

void reloadLocalTimeZone() {
  std::lock_guard<std::mutex> lock(yearsMutex);
  _tzset();
  years = {};
  dynamicZone = {};
  haveDynamic = GetDynamicTimeZoneInformation(&dynamicZone) != TIME_ZONE_ID_INVALID;
}

bool localTimeAt(int64_t seconds, LocalTimeInfo& out) {
  if (useRunTime()) {
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    if (!localtime_r(&t, &local)) return false;
    const int64_t wall = daysFromCivil(int64_t{local.tm_year} + 1900,
                                       static_cast<unsigned>(local.tm_mon + 1),
                                       static_cast<unsigned>(local.tm_mday)) *
                             86400 +
                         local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    out.offset = static_cast<int32_t>(wall - seconds);
    out.dst = local.tm_isdst > 0;
    return true;
  }
  std::lock_guard<std::mutex> lock(yearsMutex);
  // The local year decides which year's rules apply; the standard offset of the UTC
  // year is near enough to find it.
  const int utcYear = yearOfDays(seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400);
  if (utcYear < kFirstYear || utcYear > kLastYear) return false;
  const YearRules& approx = rulesOf(utcYear);
  if (!approx.ok) return false;
  const int64_t local = seconds + approx.standard;
  int year = yearOfDays(local >= 0 ? local / 86400 : (local - 86399) / 86400);
  if (year < kFirstYear || year > kLastYear) year = utcYear;
  const YearRules& r = rulesOf(year);
  if (!r.ok) return false;
  bool dst = false;
  if (r.hasDst) {
    dst = r.start < r.end ? (r.start <= seconds && seconds < r.end)
                          : (seconds >= r.start || seconds < r.end);
  }
  out.offset = dst ? r.daylight : r.standard;
  out.dst = dst;
  return true;
}

}  // namespace Quorin
