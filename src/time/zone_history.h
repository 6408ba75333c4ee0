// The history of a zone as a table of periods: from each transition on, the zone's UTC
// offset and whether that offset is daylight time. The system's default zone is read
// into one such table per process (every transition of 1970 to 2038), so that every
// instant is dated by the rules in force when it was written, not by this year's rules.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "time/time_zone.h"

namespace QuorinCorelib {

class ZoneHistory {
 public:
  // The zone at one UTC instant: its offset (seconds east of UTC) and daylight flag.
  // False when the instant cannot be converted.
  using Probe = std::function<bool(int64_t seconds, int32_t& offset, bool& dst)>;

  struct Period {
    int64_t from;    // first instant of the period (the first period starts at the minimum)
    int32_t offset;  // full UTC offset
    // During daylight time the daylight part of the offset; in standard time that of the
    // daylight period before it (else after it), 0 when there is none.
    int32_t shift;
    bool dst;
  };

  // How a wall time that the clocks skip or repeat is read.
  enum class Wall {
    kFirst,       // repeated: the first occurrence; skipped: one shift earlier (as ever)
    kDayStart,    // repeated: the occurrence at or before `notAfter`; skipped: the change itself
  };

  // Reads the zone by probing it from a little before 1970 to a little after 2038: every
  // four days, each change pinned to its second by bisection.
  static ZoneHistory read(const Probe& probe);
  // A table of the given periods (sorted, the first one starting at the minimum).
  explicit ZoneHistory(std::vector<Period> periods);

  const std::vector<Period>& periods() const { return periods_; }
  const Period& at(int64_t seconds) const { return periods_[indexAt(seconds)]; }
  int32_t offsetAt(int64_t seconds) const { return at(seconds).offset; }
  bool isDstAt(int64_t seconds) const { return at(seconds).dst; }

  // The UTC count of a local wall time (seconds counted as if local were UTC).
  int64_t wallToUtc(int64_t wall, Wall how = Wall::kFirst, int64_t notAfter = 0) const;

  // The length of the stretch of wall time that the clocks repeat when they go back, when
  // `seconds` lies in its first or second occurrence (`second` tells which); else 0.
  int32_t repeatedStretch(int64_t seconds, bool& second) const;

  // The UTC instants at which daylight time first begins / ends in the UTC year; 0 when it
  // does not.
  int64_t dstStart(int year) const;
  int64_t dstEnd(int year) const;

  // The zone's rules of the local year of `seconds` in the one-rule form: the offset
  // before its first rise and the size of that rise, with the rise and the following fall
  // as rules. A year without both gives its offset at `seconds` and no rules.
  TimeZone rulesAt(int64_t seconds) const;

 private:
  size_t indexAt(int64_t seconds) const;

  std::vector<Period> periods_;
  std::vector<int64_t> starts_;     // periods_[i].from
  // Per transition i (into period i, i >= 1): the first wall time that is ambiguous or
  // later, from[i] + min(offset before, offset after).
  std::vector<int64_t> wallKeys_;
};

}  // namespace QuorinCorelib

namespace Quorin {
using QuorinCorelib::ZoneHistory;
}  // namespace Quorin
