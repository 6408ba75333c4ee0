#include "time/time_zone.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/strings.h"
#include "time/civil.h"
#include "time/date_time.h"
#include "time/time_base.h"
#include "time/zone_history.h"
#include "wildcard/wildcard.h"

namespace QuorinCorelib {

namespace civil = Quorin::civil;

namespace {

constexpr char kFullZonePattern[] = "???:?? (???:?? *M*W*D*H-*M*W*D*H)";
constexpr int64_t kMaxInstant = Quorin::DateTime::kMaxSeconds;

// Takes the text before the first `c` and removes it, with `c`, from `rest`; without a
// `c` the whole rest is taken.
std::string_view cut(std::string_view& rest, char c) {
  const size_t pos = rest.find(c);
  std::string_view piece = rest.substr(0, pos);
  rest = pos == std::string_view::npos ? std::string_view() : rest.substr(pos + 1);
  return piece;
}

// Reads a rule such as "3M5W6D2H": the characters before each of the letters M, W, D, H
// are that field in decimal. False when a field is out of range.
bool readRule(std::string_view text, DstRule& out) {
  long fields[4] = {0, 0, 0, 0};
  std::string collected;
  constexpr std::string_view kLetters = "MWDH";
  for (char ch : text) {
    const size_t field = kLetters.find(ch);
    if (field != std::string_view::npos) {
      fields[field] = Quorin::parseLong(collected);
      collected.clear();
    } else {
      collected += ch;
    }
  }
  // Checked before narrowing, so a huge number cannot wrap into the range.
  if (fields[0] < 1 || fields[0] > 12 || fields[1] < 1 || fields[1] > 5 || fields[2] < 0 ||
      fields[2] > 6 || fields[3] < 0 || fields[3] > 23) {
    return false;
  }
  out = DstRule{static_cast<int>(fields[0]), static_cast<int>(fields[1]),
                static_cast<int>(fields[2]), static_cast<int>(fields[3])};
  return true;
}

std::string ruleText(const DstRule& r) {
  return std::to_string(r.month) + "M" + std::to_string(r.week) + "W" + std::to_string(r.weekday) +
         "D" + std::to_string(r.hour) + "H";
}

// The UTC count of a rule's moment in `year`, unclamped; nullopt-like `ok` = false when
// the rule's fields cannot name a day.
int64_t resolveRule(const DstRule& r, int64_t year, int32_t offset, int32_t shift, bool isEnd,
                    bool& ok) {
  ok = false;
  if (r.month < 1 || r.month > 12 || r.weekday < 0 || r.weekday > 6) return 0;
  const int64_t firstDay = civil::daysFromCivil(year, r.month, 1);
  const int firstWeekday = civil::weekdayOfDays(firstDay);
  const int length = civil::monthLength(year, r.month);
  // Week 5 is the last occurrence of the weekday, which a month holds four or five times:
  // a derived "last Friday" rule needs this as much as a "last Sunday" one.
  int day = 1;
  if (r.week > 0) {
    day = 1 + (r.weekday - firstWeekday + 7) % 7 + (std::min(r.week, 5) - 1) * 7;
    while (day > length) day -= 7;
  }
  const int hour = std::clamp(r.hour, 0, 23);
  int64_t count = (firstDay + day - 1) * civil::kSecondsPerDay + hour * 3600 - offset;
  // The end hour is daylight time.
  if (isEnd) count -= shift;
  ok = true;
  return count;
}

struct Bounds {
  int64_t start = 0;
  int64_t end = 0;
  bool startOk = false;
  bool endOk = false;
};

// Rule resolution for one year, through a small per-thread cache: the reader asks for
// the same zone and year on nearly every line.
const Bounds& boundsFor(const TimeZone& z, int64_t year) {
  struct Entry {
    bool used = false;
    int64_t year = 0;
    int32_t offset = 0;
    int32_t shift = 0;
    DstRule start;
    DstRule end;
    Bounds bounds;
  };
  thread_local Entry entries[2];
  thread_local int next = 0;
  for (const Entry& e : entries) {
    if (e.used && e.year == year && e.offset == z.standardOffset() && e.shift == z.dstShift() &&
        e.start == z.startRule() && e.end == z.endRule()) {
      return e.bounds;
    }
  }
  Entry& e = entries[next];
  next ^= 1;
  e = Entry{true, year, z.standardOffset(), z.dstShift(), z.startRule(), z.endRule(), {}};
  if (z.standardOffset() == 0 && z.dstShift() == 0) {
    e.bounds = Bounds{0, 0, true, true};
  } else {
    e.bounds.start =
        resolveRule(z.startRule(), year, z.standardOffset(), z.dstShift(), false, e.bounds.startOk);
    e.bounds.end =
        resolveRule(z.endRule(), year, z.standardOffset(), z.dstShift(), true, e.bounds.endOk);
    if (e.bounds.endOk) e.bounds.end = std::max<int64_t>(e.bounds.end, 0);
  }
  return e.bounds;
}

int64_t yearOf(int64_t seconds) {
  return civil::cachedDate(civil::floorDiv(seconds, civil::kSecondsPerDay)).year;
}

// Offsets are any 32-bit counts (a configured offset is not limited to a day); sums of
// two of them saturate instead of wrapping.
int32_t saturatedOffset(int64_t seconds) {
  return static_cast<int32_t>(std::clamp<int64_t>(seconds, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t publicBound(int64_t count, bool ok) {
  return ok && count >= 0 && count <= kMaxInstant ? static_cast<int32_t>(count) : 0;
}

}  // namespace

bool DstRule::isValid() const {
  return month >= 1 && month <= 12 && week >= 1 && week <= 5 && weekday >= 0 && weekday <= 6 &&
         hour >= 0 && hour <= 23;
}

TimeZone::TimeZone(int32_t standardOffset, int32_t dstShift, const DstRule& start,
                   const DstRule& end)
    : set_(true), standardOffset_(standardOffset), dstShift_(dstShift), start_(start), end_(end) {}

bool TimeZone::hasDaylightTime() const {
  if (history_) {
    for (const ZoneHistory::Period& p : history_->periods()) {
      if (p.dst) return true;
    }
    return false;
  }
  return start_.month != 0 && end_.month != 0 && dstShift_ != 0;
}

void TimeZone::parseRules(std::string_view text) {
  history_ = nullptr;
  std::string_view rest = text;
  standardOffset_ = parseOffset(cut(rest, ' '));
  cut(rest, '(');
  const int32_t shift = parseOffset(cut(rest, ' '));
  const std::string_view startText = cut(rest, '-');
  const std::string_view endText = cut(rest, ')');
  DstRule start, end;
  const bool startOk = readRule(startText, start);
  const bool endOk = readRule(endText, end);
  if (startOk && endOk) {
    dstShift_ = shift;
    start_ = start;
    end_ = end;
  } else {
    dstShift_ = 0;
    start_ = DstRule();
    end_ = DstRule();
  }
  set_ = true;
}

int32_t TimeZone::parseOffset(std::string_view text) {
  long hours;
  long minutes;
  if (Quorin::matchWildcard("+??:??", text) || Quorin::matchWildcard("-??:??", text)) {
    hours = Quorin::parseLong(text.substr(1, 2));
    minutes = Quorin::parseLong(text.substr(4, 2));
  } else if (Quorin::matchWildcard("+????", text) || Quorin::matchWildcard("-????", text)) {
    hours = Quorin::parseLong(text.substr(1, 2));
    minutes = Quorin::parseLong(text.substr(3, 2));
  } else {
    return 0;
  }
  const int32_t seconds = static_cast<int32_t>(hours * 3600 + minutes * 60);
  return text[0] == '-' ? -seconds : seconds;
}

std::string TimeZone::toText() const {
  std::string text = civil::offsetText(standardOffset_, false);
  if (dstShift_ != 0) {
    text += " (" + civil::offsetText(dstShift_, false) + " " + ruleText(start_) + "-" +
            ruleText(end_) + ")";
  }
  return text;
}

int32_t TimeZone::dstStart(int year) const {
  if (history_) return publicBound(history_->dstStart(std::max(year, 1970)), true);
  const Bounds& b = boundsFor(*this, std::max(year, 1970));
  return publicBound(b.start, b.startOk);
}

int32_t TimeZone::dstEnd(int year) const {
  if (history_) return publicBound(history_->dstEnd(std::max(year, 1970)), true);
  const Bounds& b = boundsFor(*this, std::max(year, 1970));
  return publicBound(b.end, b.endOk);
}

bool TimeZone::isDst(int64_t seconds) const {
  if (history_) return history_->isDstAt(seconds);
  if (start_.month == 0 || end_.month == 0 || dstShift_ == 0) return false;
  const Bounds& b = boundsFor(*this, yearOf(seconds));
  if (!b.startOk || !b.endOk || b.start == b.end) return false;
  if (b.start < b.end) return b.start <= seconds && seconds < b.end;
  return seconds >= b.start || seconds < b.end;
}

bool TimeZone::isDst(const Quorin::TimeBase& value) const { return isDst(value.seconds()); }

int32_t TimeZone::utcOffset(int64_t seconds) const {
  if (history_) return history_->offsetAt(seconds);
  return isDst(seconds) ? saturatedOffset(int64_t{standardOffset_} + dstShift_) : standardOffset_;
}

int32_t TimeZone::utcOffset(const Quorin::TimeBase& value) const {
  return utcOffset(value.seconds());
}

int32_t TimeZone::dstShiftAt(int64_t seconds) const {
  return history_ ? history_->at(seconds).shift : dstShift_;
}

int32_t TimeZone::repeatedStretch(int64_t seconds, bool& second) const {
  if (history_) return history_->repeatedStretch(seconds, second);
  const int32_t shift = dstShift_;
  if (shift <= 0) return 0;
  if (!isDst(seconds) && isDst(seconds - shift)) {
    second = true;
    return shift;
  }
  if (isDst(seconds) && !isDst(seconds + shift)) {
    second = false;
    return shift;
  }
  return 0;
}

int64_t TimeZone::wallToUtc(int64_t wall, bool dstAdjust) const {
  if (history_) {
    const int64_t t = history_->wallToUtc(wall);
    if (dstAdjust) return t;
    const ZoneHistory::Period& p = history_->at(t);
    return wall - (int64_t{p.offset} - (p.dst ? p.shift : 0));
  }
  int64_t count = wall - standardOffset_;
  if (dstAdjust) {
    const Classification k = classify(count);
    if (k == kDaylight || k == kAmbiguousNearEnd) count -= dstShift_;
  }
  return count;
}

TimeZone TimeZone::rulesAt(int64_t seconds) const {
  if (!history_) return *this;
  TimeZone zone = history_->rulesAt(seconds);
  zone.setSet(set_);
  return zone;
}

TimeZone::Classification TimeZone::classify(int64_t c) const {
  if (history_) {
    const int64_t wall = c + standardOffset_;
    const int64_t t = history_->wallToUtc(wall);
    if (t + history_->offsetAt(t) != wall) return kAmbiguousNearStart;  // skipped
    bool second = false;
    if (history_->repeatedStretch(t, second) > 0 && !second) return kAmbiguousNearEnd;
    const ZoneHistory::Period& p = history_->at(t);
    return p.dst ? kDaylight : kStandard;
  }
  if (start_.month == 0 || end_.month == 0) return kStandard;
  const Bounds& b = boundsFor(*this, std::min<int64_t>(yearOf(c), 2037));
  if (!b.startOk || !b.endOk || b.start == b.end) return kStandard;
  const int64_t start = b.start;
  const int64_t end = b.end;
  const int64_t d = dstShift_;
  if (start < end) {
    if (c + d < start) return kStandard;
    if (c >= start && c - d < end) return kDaylight;
    if (c - d >= end) return kStandard;
  } else {
    if (c >= start) return kDaylight;
    if (c + d < end) return kDaylight;
    // Standard time begins at `end` itself, as in the northern case: the first wall time
    // after the repeated hour is not ambiguous.
    if (end <= c - d && c + d < start) return kStandard;
  }
  const int64_t toStart = c > start ? c - start : start - c;
  const int64_t toEnd = c > end ? c - end : end - c;
  return toStart < toEnd ? kAmbiguousNearStart : kAmbiguousNearEnd;
}

void TimeZone::setFromDesignation(std::string_view text, const Quorin::DateTimeParts& reference) {
  if (Quorin::matchWildcard(kFullZonePattern, text)) {
    parseRules(text);
    return;
  }
  *this = defaultZone();
  // The one-rule form of the default zone: the designation's offset replaces its own.
  history_ = nullptr;
  set_ = true;
  if (Quorin::matchWildcard("+????*", text) || Quorin::matchWildcard("-????*", text)) {
    standardOffset_ = parseOffset(text);
  } else {
    // Minutes; kept to a range in which the count of seconds cannot overflow.
    const long minutes = std::clamp<long>(Quorin::parseLong(text), -35791394L, 35791394L);
    standardOffset_ = static_cast<int32_t>(minutes * 60);
  }
  // The text gives the full offset in force at the reference moment; during daylight time
  // that includes the shift, which the zone's rules add again.
  Quorin::DateTime at(int64_t{0});
  at.fromParts(reference.year, reference.month, reference.day, reference.hour, reference.minute,
               reference.second, *this, true);
  if (isDst(at.seconds())) standardOffset_ = saturatedOffset(int64_t{standardOffset_} - dstShift_);
}

}  // namespace QuorinCorelib
