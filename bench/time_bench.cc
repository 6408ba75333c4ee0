// The time library's per-line work in the debug-log reader: building a record time from
// wall-clock fields with daylight adjustment, then its UTC and local fields, on
// consecutive times of one day.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "platform/local_time.h"
#include "time/date_time.h"
#include "time/zone_history.h"

namespace {

using Quorin::DateTime;
using Quorin::DateTimeParts;
using Quorin::TimeZone;

TimeZone centralEurope() {
  TimeZone z;
  z.parseRules("+01:00 (+01:00 3M5W6D2H-10M5W6D3H)");
  return z;
}

// One line: fromParts (daylight adjustment), utcParts, localParts.
void lineWork(benchmark::State& state, const TimeZone& zone) {
  int second = 0;
  DateTime t(int64_t{0});
  for (auto _ : state) {
    t.fromParts(2015, 7, 1, second / 3600, second / 60 % 60, second % 60, zone, true);
    DateTimeParts u = t.utcParts();
    DateTimeParts l = t.localParts();
    benchmark::DoNotOptimize(u);
    benchmark::DoNotOptimize(l);
    second = (second + 7) % 86400;
  }
}

void BM_LineTimeExplicitZone(benchmark::State& state) { lineWork(state, centralEurope()); }
BENCHMARK(BM_LineTimeExplicitZone);

// The same through the default zone derived from the system (TZ=Europe/Oslo).
void BM_LineTimeDefaultZone(benchmark::State& state) {
  setenv("TZ", "Europe/Oslo", 1);
  unsetenv("QUORIN_TZ");
  TimeZone::resetDefaultForTests();
  DateTime warm;
  lineWork(state, TimeZone::defaultZone());
}
BENCHMARK(BM_LineTimeDefaultZone);

void BM_FromParts(benchmark::State& state) {
  const TimeZone zone = centralEurope();
  int second = 0;
  DateTime t(int64_t{0});
  for (auto _ : state) {
    t.fromParts(2015, 7, 1, second / 3600, second / 60 % 60, second % 60, zone, true);
    benchmark::DoNotOptimize(t);
    second = (second + 7) % 86400;
  }
}
BENCHMARK(BM_FromParts);

void BM_UtcParts(benchmark::State& state) {
  DateTime t(int64_t{1435708800});  // 2015-07-01 00:00:00 UTC
  t.setZone(centralEurope());
  for (auto _ : state) {
    DateTimeParts p = t.utcParts();
    benchmark::DoNotOptimize(p);
    t += Quorin::TimeSpan(1);
  }
}
BENCHMARK(BM_UtcParts);

void BM_LocalParts(benchmark::State& state) {
  DateTime t(int64_t{1435708800});
  t.setZone(centralEurope());
  for (auto _ : state) {
    DateTimeParts p = t.localParts();
    benchmark::DoNotOptimize(p);
    t += Quorin::TimeSpan(1);
  }
}
BENCHMARK(BM_LocalParts);

// Reading the system's zone with its history, 1970 to 2038: once per process.
void BM_ReadZoneHistory(benchmark::State& state) {
  setenv("TZ", "Europe/Oslo", 1);
  Quorin::reloadLocalTimeZone();
  for (auto _ : state) {
    Quorin::ZoneHistory table = Quorin::ZoneHistory::read([](int64_t t, int32_t& offset, bool& dst) {
      Quorin::LocalTimeInfo info;
      if (!Quorin::localTimeAt(t, info)) return false;
      offset = info.offset;
      dst = info.dst;
      return true;
    });
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_ReadZoneHistory)->Unit(benchmark::kMillisecond);

// Deriving the default zone's one-rule form of the current year: done at most once an
// hour.
void BM_DeriveDefaultZone(benchmark::State& state) {
  setenv("TZ", "Europe/Oslo", 1);
  unsetenv("QUORIN_TZ");
  for (auto _ : state) {
    TimeZone::resetDefaultForTests();
    benchmark::DoNotOptimize(TimeZone::defaultZone());
  }
}
BENCHMARK(BM_DeriveDefaultZone);

}  // namespace

BENCHMARK_MAIN();
