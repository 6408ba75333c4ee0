#include "time/date_time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "core/strings.h"
#include "time/civil.h"
#include "time/time_exception.h"
#include "time/zone_history.h"

namespace Quorin {

namespace {

int64_t clampCount(int64_t seconds) {
  return std::clamp<int64_t>(seconds, 0, DateTime::kMaxSeconds);
}

int64_t systemNow() { return static_cast<int64_t>(std::time(nullptr)); }

// Breaks a count down into calendar fields (zone left as it is).
void breakDown(int64_t seconds, DateTimeParts& p) {
  const int64_t days = civil::floorDiv(seconds, civil::kSecondsPerDay);
  const int64_t secOfDay = seconds - days * civil::kSecondsPerDay;
  const civil::Date& d = civil::cachedDate(days);
  p.year = static_cast<int>(d.year);
  p.month = d.month;
  p.day = d.day;
  p.weekday = d.weekday;
  p.hour = static_cast<int>(secOfDay / 3600);
  p.minute = static_cast<int>(secOfDay / 60 % 60);
  p.second = static_cast<int>(secOfDay % 60);
}

std::string fieldsText(const DateTimeParts& p, bool compact) {
  char buf[64];
  std::snprintf(buf, sizeof buf,
                compact ? "%d%02d%02dT%02d%02d%02d" : "%d-%02d-%02dT%02d:%02d:%02d", p.year,
                p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view withoutTrailingLetters(std::string_view s) {
  while (!s.empty() &&
         ((s.back() >= 'A' && s.back() <= 'Z') || (s.back() >= 'a' && s.back() <= 'z'))) {
    s.remove_suffix(1);
  }
  return s;
}

// Two decimal digits at `pos` of `s`, or -1.
int twoDigits(std::string_view s, size_t pos) {
  if (pos + 2 > s.size()) return -1;
  const char a = s[pos];
  const char b = s[pos + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

// "+hh:mm", "-hh:mm", "+hhmm" or "-hhmm" with digits.
bool isOffsetText(std::string_view s) {
  if (s.size() != 5 && s.size() != 6) return false;
  if (s[0] != '+' && s[0] != '-') return false;
  if (s.size() == 6 && s[3] != ':') return false;
  return twoDigits(s, 1) >= 0 && twoDigits(s, s.size() == 6 ? 4 : 3) >= 0;
}

// The C library's decimal reading, kept within int so later arithmetic cannot overflow.
int readInt(std::string_view s) {
  return static_cast<int>(std::clamp<long>(parseLong(s), -1000000000L, 1000000000L));
}

}  // namespace

DateTime::DateTime() {
  TimeZone::initialiseDefault();
  int64_t now = systemNow();
  // The largest count is what a clock stuck at its limit returns; one more reading tells.
  if (now == kMaxSeconds) now = systemNow();
  setClamped(now);
}

DateTime::DateTime(int64_t seconds) {
  TimeZone::initialiseDefault();
  setClamped(seconds);
}

DateTime::DateTime(const DateTimeParts& parts) {
  TimeZone::initialiseDefault();
  fromParts(parts, true);
}

DateTime::DateTime(std::string_view text) {
  TimeZone::initialiseDefault();
  parse(text);
}

void DateTime::setClamped(int64_t seconds) { seconds_ = static_cast<int32_t>(clampCount(seconds)); }

void DateTime::fromParts(int year, int month, int day, int hour, int minute, int second,
                         const TimeZone& zone, bool dstAdjust) {
  assignFields(year, month, day, hour, minute, second, zone, dstAdjust);
}

bool DateTime::assignFields(int year, int month, int day, int hour, int minute, int second,
                            const TimeZone& zone, bool dstAdjust) {
  year = std::max(year, 1970);
  month = std::clamp(month, 1, 12);
  day = std::clamp(day, 1, civil::monthLength(year, month));
  hour = std::clamp(hour, 0, 23);
  minute = std::clamp(minute, 0, 59);
  second = std::clamp(second, 0, 59);

  // Beyond the last representable year the fields are lowered towards the largest
  // instant, each one only when the field before it had to be lowered.
  if (year > 2038) {
    year = 2038;
    const bool monthLowered = month > 1;
    if (monthLowered) month = 1;
    const bool dayLowered = monthLowered && day > 19;
    if (dayLowered) day = 19;
    const bool hourLowered = dayLowered && hour > 3;
    if (hourLowered) hour = 3;
    const bool minuteLowered = hourLowered && minute > 14;
    if (minuteLowered) minute = 14;
    if (minuteLowered && second > 7) second = 7;
  }

  int64_t count = civil::daysFromCivil(year, month, day) * civil::kSecondsPerDay + hour * 3600 +
                  minute * 60 + second;
  if (count > kMaxSeconds) return false;  // no such instant: the value stays as it was

  zone_ = zone;
  if (!zone.isSet()) {
    seconds_ = static_cast<int32_t>(count);
    return true;
  }
  count = zone.wallToUtc(count, dstAdjust);
  // Local fields near either end of the range can lie outside it once the offset is
  // applied; the value keeps to the range instead of wrapping.
  setClamped(count);
  return true;
}

void DateTime::fromParts(const DateTimeParts& p, bool dstAdjust) {
  fromParts(p.year, p.month, p.day, p.hour, p.minute, p.second, p.zone, dstAdjust);
}

DateTimeParts DateTime::utcParts() const {
  DateTimeParts p;
  breakDown(seconds_, p);
  p.zone = effectiveZone();
  p.zone.setSet(false);
  return p;
}

DateTimeParts DateTime::localParts() const {
  DateTimeParts p;
  const TimeZone& z = effectiveZone();
  breakDown(clampCount(int64_t{seconds_} + z.utcOffset(seconds_)), p);
  p.zone = z;
  p.zone.setSet(true);
  return p;
}

std::string DateTime::toUtcText(bool compact, bool withOffset) const {
  std::string text = fieldsText(utcParts(), compact) + "Z";
  if (withOffset) text += civil::offsetText(effectiveZone().utcOffset(seconds_), compact);
  return text;
}

std::string DateTime::toLocalText(bool compact, bool withOffset) const {
  std::string text = fieldsText(localParts(), compact);
  if (withOffset) text += civil::offsetText(effectiveZone().utcOffset(seconds_), compact);
  return text;
}

DateTime& DateTime::operator+=(const TimeBase& other) {
  seconds_ = static_cast<int32_t>(static_cast<uint32_t>(seconds_) +
                                  static_cast<uint32_t>(other.seconds()));
  return *this;
}

DateTime& DateTime::operator-=(const TimeBase& other) {
  seconds_ = static_cast<int32_t>(static_cast<uint32_t>(seconds_) -
                                  static_cast<uint32_t>(other.seconds()));
  return *this;
}

void DateTime::addCalendar(int years, int months, int days) {
  const DateTimeParts p = utcParts();
  // Carrying days through months one by one is the same as moving the day number; the
  // day number also keeps huge inputs from looping.
  const civil::Date d =
      civil::civilFromDays(civil::daysFromCivil(p.year, p.month, p.day) + int64_t{days});
  int64_t month = int64_t{d.month} + months;
  const int64_t year = d.year + civil::floorDiv(month - 1, 12) + years;
  month = civil::floorMod(month - 1, 12) + 1;
  const int day = std::min(d.day, civil::monthLength(year, static_cast<int>(month)));
  const int64_t target =
      civil::daysFromCivil(year, static_cast<int>(month), day) * civil::kSecondsPerDay +
      p.hour * 3600 + p.minute * 60 + p.second;
  // A date outside the range ends at its nearer limit; clamping the fields one by one
  // would move a date before 1970 forward into 1970.
  if (target < 0 || target > kMaxSeconds) {
    setClamped(target);
  } else {
    fromParts(static_cast<int>(year), static_cast<int>(month), day, p.hour, p.minute, p.second,
              p.zone, false);
  }
  // The value keeps the zone it was read in, now as its own.
  zone_ = p.zone;
  zone_.setSet(true);
}

void DateTime::shiftDst() {
  // The second occurrence of a repeated wall time is one shift after the first in every
  // zone, east or west of UTC; in a history the shift is the length of the stretch that
  // is repeated there.
  const TimeZone& zone = effectiveZone();
  bool second = false;
  const int32_t stretch = zone.history() ? zone.repeatedStretch(seconds_, second) : 0;
  setClamped(int64_t{seconds_} + (stretch > 0 && !second ? stretch : zone.dstShift()));
}

void DateTime::alignDown(const TimeSpan& span) {
  const TimeZone zone = effectiveZone();
  alignDown(span, zone);
}

void DateTime::alignDown(const TimeSpan& span, const TimeZone& zoneIn) {
  const int64_t s = span.seconds();
  if (s <= 1) return;
  const TimeZone& zone = TimeZone::zoneOf(zoneIn);
  const TimeSpan day(static_cast<int32_t>(civil::kSecondsPerDay));
  if (s == 7 * civil::kSecondsPerDay) {
    // Weeks begin on Monday 00:00 local time. The first instant of the value's local day
    // (which may be 01:00 where the clocks skip midnight), back by its local weekday, lies
    // in that Monday or, across a daylight change, a shift beside it; aligning to the day
    // from the middle of that Monday gives the Monday's first instant.
    alignDown(day, zone);
    const int64_t local = int64_t{seconds_} + zone.utcOffset(seconds_);
    const int64_t weekday = civil::weekdayOfDays(civil::floorDiv(local, civil::kSecondsPerDay));
    setClamped(seconds_ - weekday * civil::kSecondsPerDay + civil::kSecondsPerDay / 2);
    alignDown(day, zone);
    return;
  }
  const int64_t from = seconds_;
  if (const QuorinCorelib::ZoneHistory* history = zone.history()) {
    // The aligned wall time, read back through the transitions: where the clocks skip it
    // the change itself, where they repeat it the occurrence not after the value.
    const int64_t wall = from + history->offsetAt(from);
    setClamped(history->wallToUtc(wall - civil::floorMod(wall, s),
                                  QuorinCorelib::ZoneHistory::Wall::kDayStart, from));
    return;
  }
  int64_t v = from - civil::floorMod(from + zone.utcOffset(from), s);
  // A transition between the value and the aligned one changes the offset in between.
  const bool dstBefore = zone.isDst(from);
  const bool dstAfter = zone.isDst(v);
  if (dstBefore && !dstAfter) v += zone.dstShift();
  if (!dstBefore && dstAfter) v -= zone.dstShift();
  setClamped(v);
}

void DateTime::wait(int seconds) {
  if (seconds <= 0) return;
  const int64_t until = systemNow() + seconds;
  // The clock counts whole seconds and `now` may be read at the very end of one: only
  // once the clock has moved past `until` have `seconds` whole seconds surely gone by.
  while (systemNow() <= until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

DateTime DateTime::fromUtcText(std::string_view text) {
  // Positions of year, month, day, hour, minute, second and "Z" in the two forms.
  static constexpr size_t kFull[] = {0, 5, 8, 11, 14, 17, 19};
  static constexpr size_t kCompact[] = {0, 4, 6, 9, 11, 13, 15};
  const bool full = text.size() > 4 && text[4] == '-';
  const size_t* at = full ? kFull : kCompact;
  const std::string_view layout = full ? "dddd-dd-ddTdd:dd:ddZ" : "ddddddddTddddddZ";
  bool ok = text.size() >= layout.size();
  for (size_t i = 0; ok && i < layout.size(); ++i) {
    ok = layout[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == layout[i];
  }
  // An offset may follow the "Z"; the UTC fields alone fix the instant.
  const std::string_view rest = ok ? text.substr(layout.size()) : std::string_view();
  ok = ok && (rest.empty() || isOffsetText(rest));
  if (!ok) {
    QUORIN_THROW(TimeException, TM_INPUT, "not a UTC time text: \"" + std::string(text) + "\"");
  }

  const int year = twoDigits(text, at[0]) * 100 + twoDigits(text, at[0] + 2);
  const int month = twoDigits(text, at[1]);
  const int day = twoDigits(text, at[2]);
  const int hour = twoDigits(text, at[3]);
  const int minute = twoDigits(text, at[4]);
  const int second = twoDigits(text, at[5]);
  const int64_t count =
      civil::daysFromCivil(year, std::clamp(month, 1, 12), day) * civil::kSecondsPerDay +
      hour * 3600 + minute * 60 + second;
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > civil::monthLength(year, month) ||
      hour > 23 || minute > 59 || second > 59 || count > kMaxSeconds) {
    QUORIN_THROW(TimeException, TM_DATETIME, "\"" + std::string(text) + "\"");
  }
  return DateTime(count);
}

void DateTime::parse(std::string_view text) {
  if (text.empty()) {
    seconds_ = 0;
    return;
  }
  size_t sep = text.find('T');
  if (sep == std::string_view::npos) sep = text.find(' ');
  std::string_view date = text;
  std::string_view rest;
  const bool hasTime = sep != std::string_view::npos && sep != 0;
  if (hasTime) {
    date = text.substr(0, sep);
    rest = text.substr(sep + 1);
  }

  DateTimeParts f;
  if (date.find('-') != std::string_view::npos) {
    const std::vector<std::string> d = split(date, '-');
    f.year = readInt(d[0]);
    if (d.size() > 1) f.month = readInt(d[1]);
    if (d.size() > 2) f.day = readInt(d[2]);
  } else if (allDigits(date)) {
    f.year = readInt(date.substr(0, 4));
    if (date.size() > 4) f.month = readInt(date.substr(4, 2));
    if (date.size() > 6) f.day = readInt(date.substr(6, 2));
  }

  std::string_view zoneText;
  if (hasTime) {
    const size_t signPos = rest.find_first_of("+-");
    const std::string_view time = rest.substr(0, signPos);
    if (signPos != std::string_view::npos) zoneText = rest.substr(signPos);
    if (time.find(':') != std::string_view::npos) {
      const std::vector<std::string> t = split(time, ':');
      f.hour = readInt(t[0]);
      if (t.size() > 1) f.minute = readInt(t[1]);
      if (t.size() > 2) f.second = readInt(t[2]);
    } else if (allDigits(withoutTrailingLetters(time))) {
      // Trailing letters ("Z" of a compact UTC text) are ignored here as in the form with
      // colons, so the time of day is not lost.
      f.hour = readInt(time.substr(0, 2));
      if (time.size() > 2) f.minute = readInt(time.substr(2, 2));
      if (time.size() > 4) f.second = readInt(time.substr(4, 2));
    }
  }

  if (!zoneText.empty()) {
    TimeZone zone;
    zone.setFromDesignation(zoneText, f);
    fromParts(f.year, f.month, f.day, f.hour, f.minute, f.second, zone, true);
    return;
  }
  // Without a zone the fields are local time in the default zone, and the value keeps
  // following the default zone.
  if (assignFields(f.year, f.month, f.day, f.hour, f.minute, f.second, TimeZone::defaultZone(),
                   true)) {
    zone_ = TimeZone();
  }
}

}  // namespace Quorin
