#include "loggleaner_report/section_clock.h"

#include <algorithm>
#include <array>

#include "datalog/line_rules.h"
#include "time/date_time.h"

namespace Quorin::report {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::string_view kMarker = "@DST-end before ";

}  // namespace

SectionClock::SectionClock(const TimeZone& zone, std::int64_t day, std::int64_t start)
    : zone_(zone), dayStart_(day * kDay), previous_(start) {
  // Changes of offset lie weeks apart, so one offset at the day's start, middle and end
  // is the offset of the whole day.
  const std::int32_t first = zone_.utcOffset(dayStart_);
  const bool known = first == zone_.standardOffset() ||
                     first == zone_.standardOffset() + zone_.dstShift();
  dayHasChange_ = !known || zone_.utcOffset(dayStart_ + kDay / 2) != first ||
                  zone_.utcOffset(dayStart_ + kDay - 1) != first;
  dayOffset_ = first;
}

bool SectionClock::takeMarker(std::string_view line) {
  // Most lines start with a time or a blank: the first byte settles them.
  if (line.empty() || line.front() != kMarker.front() || !line.starts_with(kMarker)) return false;
  std::string_view text = line.substr(kMarker.size());
  text = text.substr(0, text.find(' '));
  DateTime at = DateTime::fromUtcText(text);
  if (at.seconds() > 0) previous_ = at.seconds();
  return true;
}

std::int64_t SectionClock::instantOf(std::string_view line) {
  int hour = 0, minute = 0, second = 0;
  if (!timeOfDay(line, hour, minute, second)) return previous_;
  return instantAt(hour, minute, second);
}

std::int64_t SectionClock::instantAt(int hour, int minute, int second) {
  if (hour < 0) return previous_;
  const std::int64_t wall = hour * 3600LL + minute * 60LL + second;
  if (!dayHasChange_) {
    // One offset all day: the wall time is shown once on the file's day, if at all.
    const std::int64_t sinceDayStart = wall - dayOffset_;
    if (sinceDayStart >= -kDay && sinceDayStart < 2 * kDay) {
      previous_ = dayStart_ + (sinceDayStart + kDay) % kDay;
    }
    return previous_;
  }
  // Local dates around the file's UTC day, each wall time read with the offsets the
  // zone can have; a reading counts when the zone really has that offset then.
  std::array<std::int32_t, 2> offsets{zone_.standardOffset(),
                                      zone_.standardOffset() + zone_.dstShift()};
  std::int64_t after = -1, before = -1;
  for (std::int64_t date = -1; date <= 1; ++date) {
    const std::int64_t local = dayStart_ + date * kDay + wall;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      if (i == 1 && offsets[1] == offsets[0]) break;
      const std::int64_t t = local - offsets[i];
      if (t < dayStart_ || t >= dayStart_ + kDay || zone_.utcOffset(t) != offsets[i]) continue;
      if (t >= previous_) {
        if (after < 0 || t < after) after = t;
      } else if (before < 0 || t > before) {
        before = t;
      }
    }
  }
  if (after >= 0) {
    previous_ = after;
  } else if (before >= 0) {
    previous_ = before;
  }
  return previous_;
}

}  // namespace Quorin::report
