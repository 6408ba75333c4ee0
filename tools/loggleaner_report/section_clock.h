// Gives each line of a data-log section its UTC instant. A debug-log line states only its
// local time of day; the data log adds what fixes the rest: the file's UTC day (every line
// of a file belongs to it), the zone of the full header ("TZ="), the section's "Start="
// (the time of the line before its first) and the "@DST-end before <UTC>" marker that
// stands before the first line after daylight time ended.
#pragma once

#include <cstdint>
#include <string_view>

#include "time/time_zone.h"

namespace Quorin::report {

// Not thread-safe; one per section.
class SectionClock {
 public:
  // `zone` as read from "TZ="; `day` is the file's UTC day (days since 1970-01-01);
  // `start` the section's "Start=" seconds.
  SectionClock(const TimeZone& zone, std::int64_t day, std::int64_t start);

  // Whether the line is an "@DST-end before " marker; a marker is taken in and
  // moves the clock to its instant.
  bool takeMarker(std::string_view line);

  // The instant of a line, in the order of the section. A line whose first word is a
  // time of day gets the first instant at or after the previous line's at which the zone
  // shows that wall time on the file's day (so the hour that repeats when daylight time
  // ends, and midnight, come out right); failing that the nearest one before it. A line
  // without a time of day takes the previous line's instant.
  std::int64_t instantOf(std::string_view line);
  // The same for a line whose time of day is known; an hour below 0 means it has none.
  std::int64_t instantAt(int hour, int minute, int second);

 private:
  TimeZone zone_;
  std::int64_t dayStart_;
  std::int64_t previous_;
  // The zone's offset when it holds for the whole UTC day (no change of daylight time in
  // it), which makes every wall time one instant; else dayHasChange_.
  std::int32_t dayOffset_ = 0;
  bool dayHasChange_ = true;
};

}  // namespace Quorin::report
