// TimeSpan, a signed duration in whole seconds, and the reader of the ISO 8601-like
// duration texts ("PT1H30M", "P1DT2H", "P-T5H") used in configuration values.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "time/time_base.h"

namespace Quorin {

// The fields of a duration text, not limited to any range.
struct DurationRecord {
  int32_t days = 0;
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  bool negative = false;
};

// A plain value; safe to use from any thread on distinct objects.
class TimeSpan : public TimeBase {
 public:
  // Selects the range-tested constructor.
  struct Checked {};
  static constexpr Checked kChecked{};

  TimeSpan() = default;
  explicit TimeSpan(int32_t seconds) : TimeBase(seconds) {}
  // days * 86400 + hours * 3600 + minutes * 60 + seconds, without range tests (a sum
  // beyond the 32-bit range saturates).
  TimeSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds);
  // The same sum; throws TimeException TM_DAYS, TM_HOURS, TM_MINUTES or TM_SECONDS
  // (tested in that order) when days lie outside -24855..24855, hours outside 0..23,
  // minutes or seconds outside 0..59.
  TimeSpan(Checked, int32_t days, int32_t hours, int32_t minutes, int32_t seconds);
  // The record's sum, negated when its negative flag is set (saturating).
  explicit TimeSpan(const DurationRecord& record);

  // Reads "P[-][nD][T][nH][nM][nS]": each field is the digit run right before the first
  // occurrence of its letter; "M" is minutes. An empty text gives all zero. Throws
  // TimeException TM_INPUT when the text does not begin with "P".
  static DurationRecord parseDuration(std::string_view text);

  friend bool operator==(const TimeSpan& a, const TimeSpan& b) { return a.seconds_ == b.seconds_; }
  friend std::strong_ordering operator<=>(const TimeSpan& a, const TimeSpan& b) {
    return a.seconds_ <=> b.seconds_;
  }
};

}  // namespace Quorin
