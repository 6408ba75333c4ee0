// A time zone as the program models it: a standard UTC offset and at most one pair of
// daylight-saving rules ("n-th weekday of a month at an hour"), plus the process default
// zone, which comes from QUORIN_TZ or from the system's zone. The system's zone also
// carries its history, a table of every transition, and then answers every question by
// the rules in force at the instant asked about. Every record time of the collector is
// resolved through this class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Quorin {
class TimeBase;
struct DateTimeParts;
}  // namespace Quorin

namespace QuorinCorelib {

class ZoneHistory;

// One daylight-saving transition rule. `week` 1-4 is the n-th occurrence of `weekday`
// in `month`, 5 the last one; `hour` is local standard time for a start rule and local
// daylight time for an end rule. A month of 0 means "no rule".
struct DstRule {
  int month = 0;    // 1-12
  int week = 0;     // 1-5
  int weekday = 0;  // 0 = Monday ... 6 = Sunday
  int hour = 0;     // 0-23

  // True when every field lies in its range.
  bool isValid() const;
  bool operator==(const DstRule&) const = default;
};

// A plain value; copies are independent. All members are safe to call from any thread
// on distinct objects; the static default-zone functions are safe from any thread.
class TimeZone {
 public:
  // Results of classify().
  enum Classification : int {
    kDaylight = 1,
    kStandard = 2,
    kAmbiguousNearStart = 3,
    kAmbiguousNearEnd = 4,
  };

  // A zone that is not set: it stands for the process default zone.
  TimeZone() = default;
  // A set zone with the given offset (seconds east of UTC), shift and rules.
  TimeZone(int32_t standardOffset, int32_t dstShift, const DstRule& start, const DstRule& end);

  bool isSet() const { return set_; }
  void setSet(bool set) { set_ = set; }
  // With a history these are this year's rules in the one-rule form (what toText shows);
  // changing any of them leaves a one-rule zone without the history.
  int32_t standardOffset() const { return standardOffset_; }
  void setStandardOffset(int32_t seconds) {
    standardOffset_ = seconds;
    history_ = nullptr;
  }
  // The extra offset during daylight time; 0 means no daylight time.
  int32_t dstShift() const { return dstShift_; }
  void setDstShift(int32_t seconds) {
    dstShift_ = seconds;
    history_ = nullptr;
  }
  const DstRule& startRule() const { return start_; }
  const DstRule& endRule() const { return end_; }
  void setRules(const DstRule& start, const DstRule& end) {
    start_ = start;
    end_ = end;
    history_ = nullptr;
  }

  // The zone's history, or null for a one-rule zone. The tables live as long as the
  // process.
  const ZoneHistory* history() const { return history_; }
  void setHistory(const ZoneHistory* history) { history_ = history; }
  // Whether the zone has daylight time in some year: rules, or a history with any.
  bool hasDaylightTime() const;

  bool operator==(const TimeZone&) const = default;

  // Reads a full zone text, "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)" (the form toText
  // writes), and marks the zone set. Never throws: unreadable numbers count as 0, and
  // when either rule is out of range the zone keeps only its standard offset.
  void parseRules(std::string_view text);

  // "+hh:mm", "-hh:mm", "+hhmm" or "-hhmm" as seconds; any other text gives 0.
  static int32_t parseOffset(std::string_view text);

  // The standard offset as "+hh:mm"; with daylight time followed by
  // " (" shift " " start rule "-" end rule ")", rules written as "3M5W6D2H".
  std::string toText() const;

  // The UTC second counts at which daylight time begins / ends in `year`. 0 when the zone
  // has neither offset nor shift, or the rule cannot be resolved within the range of an
  // instant. Results are cached per thread while the year and the rules stay the same.
  // With a history: the first beginning / end in the UTC year, 0 when there is none.
  int32_t dstStart(int year) const;
  int32_t dstEnd(int year) const;

  // Whether daylight time is in force at the instant `seconds` (UTC count).
  bool isDst(int64_t seconds) const;
  bool isDst(const Quorin::TimeBase& value) const;

  // Standard offset plus, in daylight time, the shift, at the instant.
  int32_t utcOffset(int64_t seconds) const;
  int32_t utcOffset(const Quorin::TimeBase& value) const;

  // The daylight shift around the instant: in daylight time the part of the offset that
  // its end takes away; in standard time that of the daylight time before it. Without a
  // history, dstShift().
  int32_t dstShiftAt(int64_t seconds) const;

  // When the instant lies in a stretch of wall time that the clocks repeat when they go
  // back (the end of daylight time, or any lowering of the offset in a history), the
  // stretch's length, with `second` telling whether this is its second occurrence; else 0.
  int32_t repeatedStretch(int64_t seconds, bool& second) const;

  // The UTC count of the local wall time `wall` (local fields counted as if they were
  // UTC). With `dstAdjust` a repeated wall time is its first occurrence and a skipped one
  // lands one shift earlier; without it only the standard offset is subtracted.
  int64_t wallToUtc(int64_t wall, bool dstAdjust) const;

  // The zone's rules in force at the instant in the one-rule form: for a history, the
  // rules derived from the transitions of the instant's local year (as the default zone
  // is derived for the current year); else the zone itself.
  TimeZone rulesAt(int64_t seconds) const;

  // Decides whether a candidate count (local wall time minus the standard offset) is
  // daylight time, standard time, or lies in a stretch that the transitions make
  // ambiguous (skipped or repeated wall time), nearer the start or the end. With a
  // history: daylight or standard as the period the wall time is read into, ambiguous
  // nearer the end in a repeated stretch and nearer the start in a skipped one.
  Classification classify(int64_t candidate) const;

  // Reads the zone part of a date/time text ("+01:00", "-0500", "+60" minutes, or a full
  // zone text). An offset gives the full offset in force at `reference` (local fields);
  // the zone keeps the default zone's rules, so the standard offset is derived from it.
  void setFromDesignation(std::string_view text, const Quorin::DateTimeParts& reference);

  // The process default zone: parsed from QUORIN_TZ on first use if that is set and not
  // empty (then fixed for the process), else the system's zone with its history (read
  // once per process), whose one-rule fields are those of the current year, derived
  // again when the last derivation is an hour old. The reference stays valid
  // for the calling thread; its content may change on renewal.
  static const TimeZone& defaultZone();
  // `own` when it is set, else the default zone.
  static const TimeZone& zoneOf(const TimeZone& own) { return own.isSet() ? own : defaultZone(); }
  // Reads QUORIN_TZ if no DateTime has done so yet in this process. Cheap after the
  // first call; every DateTime constructor calls it.
  static void initialiseDefault();
  // For tests only: forgets the default zone, so that the next use reads QUORIN_TZ
  // again (and re-runs the C run-time's zone set-up, so a changed TZ takes effect).
  static void resetDefaultForTests();

 private:
  bool set_ = false;
  int32_t standardOffset_ = 0;
  int32_t dstShift_ = 0;
  DstRule start_;
  DstRule end_;
  const ZoneHistory* history_ = nullptr;
};

}  // namespace QuorinCorelib

namespace Quorin {
using QuorinCorelib::DstRule;
using QuorinCorelib::TimeZone;
}  // namespace Quorin
