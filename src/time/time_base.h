// The common base of instants (DateTime) and durations (TimeSpan): one signed 32-bit
// count of seconds. Arithmetic between the two works on this count alone.
#pragma once

#include <cstdint>

namespace Quorin {

class TimeBase {
 public:
  TimeBase() = default;
  explicit TimeBase(int32_t seconds) : seconds_(seconds) {}
  virtual ~TimeBase() = default;
  TimeBase(const TimeBase&) = default;
  TimeBase& operator=(const TimeBase&) = default;

  // The count of seconds (since 1970-01-01 00:00:00 UTC for an instant, signed length
  // for a duration).
  virtual int32_t seconds() const { return seconds_; }

 protected:
  int32_t seconds_ = 0;
};

}  // namespace Quorin
