// DateTime, the program's one representation of an instant: whole seconds since
// 1970-01-01 00:00:00 UTC (0 to 2147483647) with the zone in which it is read. It never
// throws: out-of-range input is clamped, unparsable numbers read as 0.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "time/date_time_parts.h"
#include "time/time_base.h"
#include "time/time_span.h"
#include "time/time_zone.h"

namespace Quorin {

// Not thread-safe on one object; distinct objects may be used from any thread (the
// conversion caches are per thread).
class DateTime : public TimeBase {
 public:
  static constexpr int32_t kMaxSeconds = 2147483647;  // 2038-01-19 03:14:07 UTC

  // Now, from the system clock; zone not set.
  DateTime();
  // The count clamped to 0 .. kMaxSeconds; zone not set.
  explicit DateTime(int64_t seconds);
  // fromParts with the fields, their zone and daylight adjustment on; starts from 0.
  explicit DateTime(const DateTimeParts& parts);
  // parse(text); starts from 0.
  explicit DateTime(std::string_view text);
  DateTime(const DateTime&) = default;
  DateTime& operator=(const DateTime&) = default;
  ~DateTime() override = default;

  // The value's own zone (possibly not set).
  const TimeZone& zone() const { return zone_; }
  void setZone(const TimeZone& zone) { zone_ = zone; }
  // The zone the value is read in: its own when set, else the default zone.
  const TimeZone& effectiveZone() const { return TimeZone::zoneOf(zone_); }

  // Sets the value from calendar fields. Fields are clamped to their ranges; a year after
  // 2038 is lowered towards the largest instant. A set zone makes the fields local time
  // (with `dstAdjust`, a wall time in the repeated autumn hour is its first, daylight,
  // occurrence, and one in the skipped spring hour lands one hour earlier); a zone that
  // is not set makes them UTC. Fields beyond the largest instant leave the value and its
  // zone unchanged. The zone is copied in.
  void fromParts(int year, int month, int day, int hour, int minute, int second,
                 const TimeZone& zone, bool dstAdjust);
  void fromParts(const DateTimeParts& parts, bool dstAdjust = true);

  // UTC fields; the zone is the effective zone with its "set" flag cleared.
  DateTimeParts utcParts() const;
  // Local fields in the effective zone at this instant; the zone is marked set.
  DateTimeParts localParts() const;

  // "2015-03-02T10:00:00Z"; compact "20150302T100000Z"; with the offset, the value's full
  // offset ("+01:00", compact "+0100") follows the "Z".
  std::string toUtcText(bool compact = false, bool withOffset = false) const;
  // The same from the local fields, without "Z".
  std::string toLocalText(bool compact = false, bool withOffset = false) const;

  // Adds / subtracts the other value's count; the result is not clamped (it wraps like
  // a 32-bit count).
  DateTime& operator+=(const TimeBase& other);
  DateTime& operator-=(const TimeBase& other);
  friend DateTime operator+(DateTime a, const TimeBase& b) { return a += b; }
  friend DateTime operator-(DateTime a, const TimeBase& b) { return a -= b; }

  // Comparisons look at the counts only, never at the zones.
  friend bool operator==(const DateTime& a, const DateTime& b) { return a.seconds_ == b.seconds_; }
  friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
    return a.seconds_ <=> b.seconds_;
  }

  // Calendar arithmetic on the UTC fields: days carry into months and years, months into
  // years, and a day beyond the resulting month's end becomes its last day. Afterwards
  // the value carries its effective zone, marked set.
  void addCalendar(int years, int months, int days);

  // Moves the value one daylight shift of its effective zone later: from the first to the
  // second occurrence of a wall time in the repeated autumn hour.
  void shiftDst();

  // Brings the value down to a multiple of `span` in local time of `zone`, so one day
  // gives local midnight (the day's first instant where the clocks skip it); a week
  // (604800 s) gives Monday 00:00 local time. Without `zone` the effective zone is used:
  // the value's own zone when it has one, so a time built in a source's zone aligns to
  // that zone's midnight, else the default zone. Spans below 2 seconds leave the value.
  void alignDown(const TimeSpan& span);
  void alignDown(const TimeSpan& span, const TimeZone& zone);

  // Blocks until the system clock has passed now plus `seconds`, polling the clock, so at
  // least `seconds` whole seconds go by. Returns at once for 0 or less.
  static void wait(int seconds);

  // Reads back exactly what toUtcText writes ("2015-03-02T10:00:00Z" or
  // "20150302T100000Z", optionally followed by its offset) as UTC; zone not set. Throws
  // TimeException TM_INPUT when the text has another layout, TM_DATETIME when a field is
  // out of range or the instant lies outside 1970-01-01 .. 2038-01-19 03:14:07.
  static DateTime fromUtcText(std::string_view text);

  // Reads "2015-03-02T10:00:00", "20150302T100000", "2015-03-02 10:00", optionally
  // followed by a zone ("+01:00", "-0500", "+60" minutes, or a full zone text); without
  // one the fields are local time in the default zone. An empty text gives 0. Never
  // throws; unreadable numbers count as 0.
  void parse(std::string_view text);

 private:
  void setClamped(int64_t seconds);
  // fromParts; false when the fields lie beyond the largest instant (nothing changed).
  bool assignFields(int year, int month, int day, int hour, int minute, int second,
                    const TimeZone& zone, bool dstAdjust);

  TimeZone zone_;
};

}  // namespace Quorin
