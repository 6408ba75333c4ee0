#include "time/zone_history.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "time/civil.h"

namespace QuorinCorelib {

namespace civil = Quorin::civil;

namespace {

// The probe runs a little beyond the span of an instant on both sides, so local wall times
// at either end of the span are read with the right offset too.
constexpr int64_t kProbeFrom = -2 * civil::kSecondsPerDay;
constexpr int64_t kProbeTo = int64_t{2147483647} + 2 * civil::kSecondsPerDay;

// The probe's step. Two changes of any zone of the zone database since 1970 lie more than
// six days apart, so a step of four days sees each change on its own; a pair of changes
// within one step that cancel out would go unseen.
constexpr int64_t kProbeStep = 4 * civil::kSecondsPerDay;

struct Sample {
  int32_t offset = 0;
  bool dst = false;
  bool operator==(const Sample&) const = default;
};

// The rule that names local wall time `local` (a count read as local fields).
DstRule ruleAt(int64_t local) {
  const civil::Date d = civil::civilFromDays(civil::floorDiv(local, civil::kSecondsPerDay));
  DstRule r;
  r.month = d.month;
  // A transition in the fourth week is taken to be "the last" one: rules of that kind
  // fall in the fourth or fifth week depending on the year.
  r.week = (d.day - 1) / 7 + 1;
  if (r.week == 4) r.week = 5;
  r.weekday = d.weekday;
  r.hour = static_cast<int>(civil::floorMod(local, civil::kSecondsPerDay) / 3600);
  return r;
}

int32_t positive(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 86400)); }

}  // namespace

ZoneHistory ZoneHistory::read(const Probe& probe) {
  auto sample = [&](int64_t t, Sample& out) {
    int32_t offset = 0;
    bool dst = false;
    if (!probe(t, offset, dst)) return false;
    out = Sample{offset, dst};
    return true;
  };
  std::vector<Period> raw;
  Sample prev;
  int64_t prevT = kProbeFrom;
  // The first instant the system can convert; a system that converts none gives UTC.
  while (prevT < kProbeTo && !sample(prevT, prev)) prevT += kProbeStep;
  raw.push_back(Period{std::numeric_limits<int64_t>::min(), prev.offset, 0, prev.dst});
  while (prevT < kProbeTo) {
    const int64_t t = std::min(prevT + kProbeStep, kProbeTo);
    Sample now;
    if (!sample(t, now)) now = prev;
    if (!(now == prev)) {
      // The change lies in (prevT, t]: bisect for its first second.
      int64_t lo = prevT;
      int64_t hi = t;
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        Sample m;
        if (!sample(mid, m)) m = prev;
        (m == prev ? lo : hi) = mid;
      }
      Sample after;
      if (!sample(hi, after)) after = now;
      raw.push_back(Period{hi, after.offset, 0, after.dst});
      prev = after;
      // A second change within the same step is found from the changed value on.
      prevT = hi;
      if (!(after == now)) continue;
    }
    prevT = t;
    prev = now;
  }
  return ZoneHistory(std::move(raw));
}

ZoneHistory::ZoneHistory(std::vector<Period> periods) : periods_(std::move(periods)) {
  if (periods_.empty()) periods_.push_back(Period{std::numeric_limits<int64_t>::min(), 0, 0, false});
  periods_.front().from = std::numeric_limits<int64_t>::min();
  const size_t n = periods_.size();
  // Some zones mark their winter time as daylight time with a negative shift; the program
  // knows daylight time only as the later, higher offset, so such a pair is turned round.
  std::vector<bool> dst(n);
  for (size_t i = 0; i < n; ++i) dst[i] = periods_[i].dst;
  // That is a daylight period whose standard neighbours all lie above it.
  for (size_t i = 0; i < n; ++i) {
    if (!periods_[i].dst) continue;
    bool higher = false;
    bool lower = false;
    for (size_t j : {i - 1, i + 1}) {
      if (j >= n || periods_[j].dst) continue;
      (periods_[j].offset > periods_[i].offset ? higher : lower) = true;
    }
    if (!higher || lower) continue;
    dst[i] = false;
    for (size_t j : {i - 1, i + 1}) {
      if (j < n && !periods_[j].dst) dst[j] = true;
    }
  }
  for (size_t i = 0; i < n; ++i) periods_[i].dst = dst[i];
  // The daylight part of each daylight period: what its end (else its start) takes away.
  for (size_t i = 0; i < n; ++i) {
    Period& p = periods_[i];
    p.shift = 0;
    if (!p.dst) continue;
    if (i + 1 < n && !periods_[i + 1].dst) {
      p.shift = positive(int64_t{p.offset} - periods_[i + 1].offset);
    } else if (i > 0 && !periods_[i - 1].dst) {
      p.shift = positive(int64_t{p.offset} - periods_[i - 1].offset);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    Period& p = periods_[i];
    if (p.dst) continue;
    if (i > 0 && periods_[i - 1].dst) {
      p.shift = periods_[i - 1].shift;
    } else if (i + 1 < n && periods_[i + 1].dst) {
      p.shift = periods_[i + 1].shift;
    }
  }
  starts_.reserve(n);
  wallKeys_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    starts_.push_back(periods_[i].from);
    wallKeys_.push_back(i == 0 ? std::numeric_limits<int64_t>::min()
                               : periods_[i].from + std::min(periods_[i - 1].offset,
                                                             periods_[i].offset));
  }
}

size_t ZoneHistory::indexAt(int64_t seconds) const {
  const auto it = std::upper_bound(starts_.begin() + 1, starts_.end(), seconds);
  return static_cast<size_t>(it - starts_.begin()) - 1;
}

int64_t ZoneHistory::wallToUtc(int64_t wall, Wall how, int64_t notAfter) const {
  const auto it = std::upper_bound(wallKeys_.begin() + 1, wallKeys_.end(), wall);
  const size_t k = static_cast<size_t>(it - wallKeys_.begin()) - 1;
  const int32_t after = periods_[k].offset;
  if (k == 0) return wall - after;
  const int32_t before = periods_[k - 1].offset;
  const int64_t change = periods_[k].from;
  if (wall >= change + std::max(before, after)) return wall - after;
  if (after > before) {
    // Skipped: read with the offset after the change, that is one shift earlier on the
    // clock; a day's start that is skipped is the change itself.
    return how == Wall::kDayStart ? change : wall - after;
  }
  // Repeated: the first occurrence, or the later one when it is not after `notAfter`.
  if (how == Wall::kDayStart && wall - after <= notAfter) return wall - after;
  return wall - before;
}

int32_t ZoneHistory::repeatedStretch(int64_t seconds, bool& second) const {
  const size_t i = indexAt(seconds);
  if (i > 0) {
    const int64_t length = int64_t{periods_[i - 1].offset} - periods_[i].offset;
    if (length > 0 && seconds < periods_[i].from + length) {
      second = true;
      return static_cast<int32_t>(length);
    }
  }
  if (i + 1 < periods_.size()) {
    const int64_t length = int64_t{periods_[i].offset} - periods_[i + 1].offset;
    if (length > 0 && seconds >= periods_[i + 1].from - length) {
      second = false;
      return static_cast<int32_t>(length);
    }
  }
  return 0;
}

int64_t ZoneHistory::dstStart(int year) const {
  const int64_t from = civil::daysFromCivil(year, 1, 1) * civil::kSecondsPerDay;
  const int64_t to = civil::daysFromCivil(year + 1, 1, 1) * civil::kSecondsPerDay;
  for (size_t i = indexAt(from) + 1; i < periods_.size() && periods_[i].from < to; ++i) {
    if (periods_[i].dst && !periods_[i - 1].dst) return periods_[i].from;
  }
  return 0;
}

int64_t ZoneHistory::dstEnd(int year) const {
  const int64_t from = civil::daysFromCivil(year, 1, 1) * civil::kSecondsPerDay;
  const int64_t to = civil::daysFromCivil(year + 1, 1, 1) * civil::kSecondsPerDay;
  for (size_t i = indexAt(from) + 1; i < periods_.size() && periods_[i].from < to; ++i) {
    if (!periods_[i].dst && periods_[i - 1].dst) return periods_[i].from;
  }
  return 0;
}

TimeZone ZoneHistory::rulesAt(int64_t seconds) const {
  const int64_t year =
      civil::civilFromDays(civil::floorDiv(seconds + offsetAt(seconds), civil::kSecondsPerDay)).year;
  const int64_t jan1 = civil::daysFromCivil(year, 1, 1) * civil::kSecondsPerDay;
  const int64_t nextJan1 = civil::daysFromCivil(year + 1, 1, 1) * civil::kSecondsPerDay;
  const int64_t first = jan1 - offsetAt(jan1);
  const int64_t last = nextJan1 - offsetAt(nextJan1);
  std::optional<size_t> rise;
  std::optional<size_t> fall;
  for (size_t i = indexAt(first) + 1; i < periods_.size() && periods_[i].from < last; ++i) {
    if (periods_[i].offset > periods_[i - 1].offset && !rise) rise = i;
    if (periods_[i].offset < periods_[i - 1].offset && !fall) fall = i;
  }
  TimeZone zone;
  zone.setSet(true);
  if (rise && fall) {
    const int32_t standard = periods_[*rise - 1].offset;
    const int32_t shift = periods_[*rise].offset - standard;
    zone.setStandardOffset(standard);
    zone.setDstShift(shift);
    // The start hour is standard time, the end hour daylight time.
    zone.setRules(ruleAt(periods_[*rise].from + standard),
                  ruleAt(periods_[*fall].from + standard + shift));
  } else {
    zone.setStandardOffset(offsetAt(seconds));
  }
  return zone;
}

}  // namespace QuorinCorelib
