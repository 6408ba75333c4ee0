// The process default zone: from QUORIN_TZ, or derived from the C run-time's local time.
// This file is the one place where the time library consults the C run-time's zone.

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include "core/strings.h"
#include "time/civil.h"
#include "time/time_zone.h"

namespace QuorinCorelib {

namespace civil = Quorin::civil;

namespace {

constexpr char kZoneVariable[] = "QUORIN_TZ";
constexpr int64_t kRenewSeconds = 3600;

struct SharedState {
  std::mutex mutex;
  std::atomic<bool> initialised{false};
  bool fromVariable = false;  // guarded by mutex
  TimeZone variableZone;      // guarded by mutex
  // Raised by resetDefaultForTests so that every thread's copy is renewed.
  std::atomic<uint64_t> generation{1};
};

SharedState& shared() {
  static SharedState state;
  return state;
}

// Each thread keeps its own copy, so reading the default zone needs no lock.
struct ThreadCopy {
  uint64_t generation = 0;
  bool fromVariable = false;
  int64_t derivedAt = 0;
  TimeZone zone;
};
thread_local ThreadCopy threadCopy;

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// Local wall time minus UTC at instant `t`, in seconds, per the C run-time.
int64_t systemOffsetAt(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return 0;
  const int64_t local =
      civil::daysFromCivil(int64_t{tm.tm_year} + 1900, tm.tm_mon + 1, tm.tm_mday) *
          civil::kSecondsPerDay +
      tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return local - t;
}

struct Transition {
  int64_t at;      // first second with the new offset
  int64_t before;  // offset before
  int64_t after;   // offset from `at` on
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

// Scans the current local year of the C run-time for its offset changes: a rise is the
// start of daylight time, a fall its end. Day steps find the day of each change, and a
// bisection its exact second, so transitions at any minute and shifts of any size are
// found. Zones without both a rise and a fall get their offset of now and no rules.
TimeZone deriveSystemZone(int64_t at) {
  tzset();
  const int64_t year =
      civil::civilFromDays(civil::floorDiv(at + systemOffsetAt(at), civil::kSecondsPerDay)).year;
  const int64_t jan1 = civil::daysFromCivil(year, 1, 1) * civil::kSecondsPerDay;
  const int64_t nextJan1 = civil::daysFromCivil(year + 1, 1, 1) * civil::kSecondsPerDay;
  const int64_t first = jan1 - systemOffsetAt(jan1);
  const int64_t last = nextJan1 - systemOffsetAt(nextJan1);

  std::optional<Transition> rise;
  std::optional<Transition> fall;
  int64_t prevT = first;
  int64_t prevOffset = systemOffsetAt(first);
  while (prevT < last && !(rise && fall)) {
    const int64_t t = std::min(prevT + civil::kSecondsPerDay, last);
    const int64_t offset = systemOffsetAt(t);
    if (offset != prevOffset) {
      int64_t lo = prevT;
      int64_t hi = t;
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (systemOffsetAt(mid) == prevOffset ? lo : hi) = mid;
      }
      const Transition tr{hi, prevOffset, systemOffsetAt(hi)};
      if (tr.after > tr.before && !rise) rise = tr;
      if (tr.after < tr.before && !fall) fall = tr;
    }
    prevT = t;
    prevOffset = offset;
  }

  TimeZone zone;
  zone.setSet(true);
  if (rise && fall) {
    const int64_t standard = rise->before;
    const int64_t shift = rise->after - rise->before;
    zone.setStandardOffset(static_cast<int32_t>(standard));
    zone.setDstShift(static_cast<int32_t>(shift));
    // The start hour is standard time, the end hour daylight time.
    zone.setRules(ruleAt(rise->at + standard), ruleAt(fall->at + standard + shift));
  } else {
    zone.setStandardOffset(static_cast<int32_t>(systemOffsetAt(at)));
  }
  return zone;
}

}  // namespace

void TimeZone::initialiseDefault() {
  SharedState& s = shared();
  if (s.initialised.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.initialised.load(std::memory_order_relaxed)) return;
  const char* value = std::getenv(kZoneVariable);
  const std::string text = value ? Quorin::trim(value) : std::string();
  s.fromVariable = !text.empty();
  s.variableZone = TimeZone();
  if (s.fromVariable) {
    s.variableZone.parseRules(text);
  } else {
    tzset();
  }
  s.initialised.store(true, std::memory_order_release);
}

const TimeZone& TimeZone::defaultZone() {
  initialiseDefault();
  SharedState& s = shared();
  ThreadCopy& copy = threadCopy;
  const uint64_t generation = s.generation.load(std::memory_order_acquire);
  const int64_t t = now();
  if (copy.generation == generation) {
    // A clock set back also renews, so a derivation is never kept for long by mistake.
    if (copy.fromVariable || (t >= copy.derivedAt && t - copy.derivedAt < kRenewSeconds)) {
      return copy.zone;
    }
  }
  bool fromVariable;
  TimeZone variableZone;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    fromVariable = s.fromVariable;
    variableZone = s.variableZone;
  }
  copy.zone = fromVariable ? variableZone : deriveSystemZone(t);
  copy.fromVariable = fromVariable;
  copy.derivedAt = t;
  copy.generation = generation;
  return copy.zone;
}

void TimeZone::resetDefaultForTests() {
  SharedState& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.initialised.store(false, std::memory_order_release);
  s.fromVariable = false;
  s.variableZone = TimeZone();
  s.generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace QuorinCorelib
