// The default zone derived from the C run-time, checked against localtime_r for real
// zones of the system's zone database, hour by hour over whole years.
#include <gtest/gtest.h>
#include <time.h>

#include <iterator>
#include <string>

#include "platform/scoped_env_for_tests.h"
#include "support/test_support.h"
#include "time/date_time.h"
#include "time/time_test_util.h"

namespace Quorin {
namespace {

using testing::ZoneEnvironment;

struct ZoneCase {
  const char* tz;
  const char* derived;  // toText of the derived zone
};

#ifdef _WIN32
// The C run-time there knows zones by TZ texts (with the daylight rules of the United
// States), not by the names of the zone database.
constexpr ZoneCase kZones[] = {
    {"EST5EDT", "-05:00 (+01:00 3M2W6D2H-11M1W6D2H)"},
    {"IST-5:30", "+05:30"},
    {"UTC0", "+00:00"},
};
#else
constexpr ZoneCase kZones[] = {
    {"Europe/Oslo", "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)"},
    {"America/New_York", "-05:00 (+01:00 3M2W6D2H-11M1W6D2H)"},
    {"Australia/Sydney", "+10:00 (+01:00 10M1W6D2H-4M1W6D3H)"},
    // Daylight time from the Friday before the last Sunday of March.
    {"Asia/Jerusalem", "+02:00 (+01:00 3M5W4D2H-10M5W6D2H)"},
    {"Asia/Kolkata", "+05:30"},
    {"UTC", "+00:00"},
};
#endif

constexpr int kYears[] = {2015, 2016, 2026, 2037};

std::string fieldsText(int y, int mo, int d, int h, int mi, int s, int wd) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d wd%d", y, mo, d, h, mi, s, wd);
  return buf;
}

// Checks the default zone that the time library derives from the C run-time's local time
// (with TZ set to `zc.tz`) against its text and, every hour of some years, against
// localtime_r.
void checkDerivedZone(const ZoneCase& zc) {
  DateTime first;  // sets up the default zone
  const TimeZone zone = TimeZone::defaultZone();
  EXPECT_TRUE(zone.isSet());
  EXPECT_EQ(zone.toText(), zc.derived);

  int mismatches = 0;
  int roundTripMismatches = 0;
  for (int year : kYears) {
    tm jan1{};
    jan1.tm_year = year - 1900;
    jan1.tm_mday = 1;
    // From a day before the year to its end, so both new years are crossed locally.
    const int64_t from = testing::utcSeconds(jan1) - 86400;
    const int64_t to = std::min<int64_t>(from + 367 * 86400, DateTime::kMaxSeconds);
    for (int64_t t = from; t < to; t += 3600) {
      const time_t tt = static_cast<time_t>(t);
      tm want{};
      ASSERT_NE(localtime_r(&tt, &want), nullptr);
      const std::string expected =
          fieldsText(want.tm_year + 1900, want.tm_mon + 1, want.tm_mday, want.tm_hour, want.tm_min,
                     want.tm_sec, (want.tm_wday + 6) % 7);
      const DateTimeParts got = DateTime(t).localParts();
      const std::string actual =
          fieldsText(got.year, got.month, got.day, got.hour, got.minute, got.second, got.weekday);
      if (actual != expected && ++mismatches <= 5) {
        ADD_FAILURE() << "at " << t << ": localParts " << actual << ", localtime_r " << expected;
      }

      // Back from wall time: every instant is found again, except the second occurrence
      // of a repeated wall time, which reads as its first, one shift earlier.
      DateTime back(int64_t{0});
      back.fromParts(want.tm_year + 1900, want.tm_mon + 1, want.tm_mday, want.tm_hour, want.tm_min,
                     want.tm_sec, zone, true);
      const time_t earlier = static_cast<time_t>(t - zone.dstShift());
      tm before{};
      localtime_r(&earlier, &before);
      const bool secondOccurrence =
          zone.dstShift() != 0 && before.tm_hour == want.tm_hour && before.tm_mday == want.tm_mday;
      const int64_t expectBack = secondOccurrence ? t - zone.dstShift() : t;
      if (back.seconds() != expectBack && ++roundTripMismatches <= 5) {
        ADD_FAILURE() << "at " << t << ": fromParts(" << expected << ") gave " << back.seconds();
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(roundTripMismatches, 0);
}

TEST(SystemZone, DerivedZoneAgreesWithLocaltimeEveryHour) {
#ifdef _WIN32
  // Wine's C run-time keeps the daylight-time dates of the zone it used first when TZ
  // changes later: each zone is checked in a process of its own that starts with it.
  const std::string mode = testing::childMode();
  if (mode.starts_with("zone-")) {
    const ZoneCase& zc = kZones[std::stoul(mode.substr(5))];
    ZoneEnvironment env(std::string(zc.tz), std::nullopt);
    checkDerivedZone(zc);
    return;
  }
  for (std::size_t i = 0; i < std::size(kZones); ++i) {
    SCOPED_TRACE(kZones[i].tz);
    testing::ScopedEnv tz("TZ", kZones[i].tz);
    EXPECT_TRUE(
        testing::runSelf("zone-" + std::to_string(i),
                         {"--gtest_filter=SystemZone.DerivedZoneAgreesWithLocaltimeEveryHour"})
            .exitedWith(0));
  }
#else
  for (const ZoneCase& zc : kZones) {
    SCOPED_TRACE(zc.tz);
    ZoneEnvironment env(std::string(zc.tz), std::nullopt);
    checkDerivedZone(zc);
  }
#endif
}

TEST(SystemZone, QuorinTzIsReadOnceAndWinsOverTheSystem) {
  ZoneEnvironment env(std::string("America/New_York"), std::string(testing::kCentralEurope));
  DateTime first;
  EXPECT_EQ(TimeZone::defaultZone().toText(), testing::kCentralEurope);
  // A later change of the variable does not reach a running process.
  platform::setEnvironmentVariable("QUORIN_TZ", "+05:00");
  DateTime second;
  EXPECT_EQ(TimeZone::defaultZone().toText(), testing::kCentralEurope);
}

TEST(SystemZone, QuorinTzWithOnlyAnOffsetHasNoDaylightTime) {
  ZoneEnvironment env(std::string("Europe/Oslo"), std::string("+02:00"));
  DateTime first;
  EXPECT_EQ(TimeZone::defaultZone().toText(), "+02:00");
  EXPECT_FALSE(TimeZone::defaultZone().isDst(int64_t{1435752000}));  // 2015-07-01 12:00 UTC
}

TEST(SystemZone, EmptyQuorinTzFallsBackToTheSystem) {
#ifdef _WIN32
  // The C run-time there knows zones by TZ texts, not by the names of the zone database.
  ZoneEnvironment env(std::string("IST-5:30"), std::string(""));
#else
  ZoneEnvironment env(std::string("Asia/Kolkata"), std::string(""));
#endif
  DateTime first;
  EXPECT_EQ(TimeZone::defaultZone().toText(), "+05:30");
}

}  // namespace
}  // namespace Quorin
