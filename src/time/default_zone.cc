// The process default zone: from QUORIN_TZ, or the system's zone with its history.
// This file is the one place where the time library consults the system's zone.

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/strings.h"
#include "platform/local_time.h"
#include "time/time_zone.h"
#include "time/zone_history.h"

namespace QuorinCorelib {

namespace {

constexpr char kZoneVariable[] = "QUORIN_TZ";
constexpr int64_t kRenewSeconds = 3600;

struct SharedState {
  std::mutex mutex;
  std::atomic<bool> initialised{false};
  bool fromVariable = false;  // guarded by mutex
  TimeZone variableZone;      // guarded by mutex
  const ZoneHistory* history = nullptr;  // guarded by mutex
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

// The system's zone with its history: read once per process for each TZ setting (tests
// switch TZ between cases), and kept for the rest of the process, as zones copied from the
// default zone point at it.
const ZoneHistory* systemHistory() {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<ZoneHistory>> tables;
  const char* tz = std::getenv("TZ");
  const std::string key = tz ? std::string("=") + tz : std::string();
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<ZoneHistory>& table = tables[key];
  if (!table) {
    Quorin::reloadLocalTimeZone();
    table = std::make_unique<ZoneHistory>(
        ZoneHistory::read([](int64_t t, int32_t& offset, bool& dst) {
          Quorin::LocalTimeInfo info;
          if (!Quorin::localTimeAt(t, info)) return false;
          offset = info.offset;
          dst = info.dst;
          return true;
        }));
  }
  return table.get();
}

// The default zone at `at`: the history, with this year's rules in the one-rule form.
TimeZone deriveSystemZone(const ZoneHistory* history, int64_t at) {
  TimeZone zone = history->rulesAt(at);
  zone.setSet(true);
  zone.setHistory(history);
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
  s.history = nullptr;
  if (s.fromVariable) {
    s.variableZone.parseRules(text);
  } else {
    s.history = systemHistory();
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
  const ZoneHistory* history;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    fromVariable = s.fromVariable;
    variableZone = s.variableZone;
    history = s.history;
  }
  copy.zone = fromVariable || !history ? variableZone : deriveSystemZone(history, t);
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
