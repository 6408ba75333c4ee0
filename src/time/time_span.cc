/*
 * Builds durations as signed second counts from day, hour, minute and second fields. The plain
 * constructor clamps silently, while the Checked one throws TimeException for out-of-range fields.
 * parseDuration only extracts fields from a 'P' text; the DurationRecord constructor then sums
 * them and applies the sign.
 */
#include "time/time_span.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/strings.h"
#include "time/time_exception.h"

namespace Quorin {

namespace {

constexpr char kExpectedP[] = "Expected 'P' in beginning of time span.";

int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int64_t sum(int64_t days, int64_t hours, int64_t minutes, int64_t seconds) {
  // Summed in 64 bits, so int32 fields times 86400 cannot overflow before saturate clamps the
  // total.
  return days * 86400 + hours * 3600 + minutes * 60 + seconds;
}

// The run of decimal digits that ends right before the first `letter`; 0 without one.
int32_t fieldBefore(std::string_view text, char letter) {
  const size_t pos = text.find(letter);
  if (pos == std::string_view::npos) return 0;
  size_t begin = pos;
  while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
  return saturate(parseLong(text.substr(begin, pos - begin)));
}

}  // namespace

TimeSpan::TimeSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds)
    : TimeBase(saturate(sum(days, hours, minutes, seconds))) {}

TimeSpan::TimeSpan(Checked, int32_t days, int32_t hours, int32_t minutes, int32_t seconds) {
  // 24855 days is 2,147,472,000 seconds, just under the int32 maximum; adding 23:59:59 passes it,
  // so the total is still saturated.
  if (days < -24855 || days > 24855) QUORIN_THROW(TimeException, TM_DAYS, std::to_string(days));
  if (hours < 0 || hours > 23) QUORIN_THROW(TimeException, TM_HOURS, std::to_string(hours));
  if (minutes < 0 || minutes > 59) {
    QUORIN_THROW(TimeException, TM_MINUTES, std::to_string(minutes));
  }
  if (seconds < 0 || seconds > 59) {
    QUORIN_THROW(TimeException, TM_SECONDS, std::to_string(seconds));
  }
  seconds_ = saturate(sum(days, hours, minutes, seconds));
}

TimeSpan::TimeSpan(const DurationRecord& r) {
  const int64_t total = sum(r.days, r.hours, r.minutes, r.seconds);
  seconds_ = saturate(r.negative ? -total : total);
}

DurationRecord TimeSpan::parseDuration(std::string_view text) {
  DurationRecord r;
  if (text.empty()) return r;
  if (text[0] != 'P') QUORIN_THROW(TimeException, TM_INPUT, kExpectedP);
  // Only a '-' right after 'P' makes the span negative; the fields are read as unsigned digit
  // runs.
  r.negative = text.size() > 1 && text[1] == '-';
  r.days = fieldBefore(text, 'D');
  r.hours = fieldBefore(text, 'H');
  r.minutes = fieldBefore(text, 'M');
  r.seconds = fieldBefore(text, 'S');
  return r;
}

}  // namespace Quorin
