// The system's zone read with its history: checked against localtime_r for every zone of
// the zone database, and in zones whose rules changed, with changes off the hour and
// daylight shifts of half an hour.
#include "time/zone_history.h"

#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "time/date_time.h"
#include "time/time_test_util.h"

namespace Quorin {
namespace {

using testing::ZoneEnvironment;
using testing::utc;

#ifndef _WIN32

constexpr char kZoneDir[] = "/usr/share/zoneinfo";

// Every zone file of the database (names as TZ takes them), without the copies under
// posix/ and right/ (the latter counts leap seconds, which no clock here does).
std::vector<std::string> systemZones() {
  std::vector<std::string> zones;
  namespace fs = std::filesystem;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(kZoneDir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = fs::relative(it->path(), kZoneDir).generic_string();
    if (it->is_directory() && (name == "posix" || name == "right")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    char magic[4] = {};
    if (in.read(magic, 4) && std::string(magic, 4) == "TZif") zones.push_back(name);
  }
  return zones;
}

struct Local {
  int year, month, day, hour, minute, second;
  bool operator==(const Local&) const = default;
};

std::string text(const Local& l) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", l.year, l.month, l.day, l.hour,
           l.minute, l.second);
  return buf;
}

TEST(ZoneHistory, EveryZoneOfTheSystemAgreesWithLocaltime) {
  const std::vector<std::string> zones = systemZones();
  if (zones.empty()) GTEST_SKIP() << "no zone database in " << kZoneDir;
  std::mt19937 random(21);
  int checkedZones = 0;
  for (const std::string& name : zones) {
    SCOPED_TRACE(name);
    ZoneEnvironment env(name, std::nullopt);
    DateTime set_up;
    const TimeZone zone = TimeZone::defaultZone();
    ASSERT_NE(zone.history(), nullptr);
    // Both sides of every transition, and instants at random in between.
    std::vector<int64_t> samples;
    for (const auto& p : zone.history()->periods()) {
      if (p.from > 0 && p.from <= DateTime::kMaxSeconds) {
        samples.push_back(p.from - 1);
        samples.push_back(p.from);
      }
    }
    std::uniform_int_distribution<int64_t> anyInstant(0, DateTime::kMaxSeconds);
    for (int i = 0; i < 60; ++i) samples.push_back(anyInstant(random));
    int failures = 0;
    for (int64_t t : samples) {
      const time_t tt = static_cast<time_t>(t);
      tm want{};
      ASSERT_NE(localtime_r(&tt, &want), nullptr);
      // Local fields beyond the largest instant are held at it.
      if (t + want.tm_gmtoff > DateTime::kMaxSeconds) continue;
      const Local expected{want.tm_year + 1900, want.tm_mon + 1, want.tm_mday,
                           want.tm_hour,        want.tm_min,     want.tm_sec};
      const DateTimeParts got = DateTime(t).localParts();
      const Local actual{got.year, got.month, got.day, got.hour, got.minute, got.second};
      // Back from the wall time: the same instant, or in the second occurrence of a
      // repeated stretch its first occurrence.
      bool second = false;
      const int32_t stretch = zone.repeatedStretch(t, second);
      DateTime back(int64_t{0});
      back.fromParts(expected.year, expected.month, expected.day, expected.hour,
                     expected.minute, expected.second, zone, true);
      const int64_t expectBack = stretch > 0 && second ? t - stretch : t;
      if ((actual != expected || zone.utcOffset(t) != want.tm_gmtoff ||
           back.seconds() != expectBack) &&
          ++failures <= 3) {
        ADD_FAILURE() << "at " << t << ": local " << text(actual) << " offset "
                      << zone.utcOffset(t) << " back " << back.seconds() << "; localtime_r "
                      << text(expected) << " offset " << want.tm_gmtoff << " back "
                      << expectBack;
      }
    }
    ++checkedZones;
  }
  EXPECT_GT(checkedZones, 300);
}

// A wall time at a change, in zones whose rules changed or whose changes are unusual.
struct WallCase {
  const char* tz;
  Local wall;
  int64_t first;       // UTC of its (first) occurrence
  int32_t repeated;    // length of the stretch repeated there, 0 when it is not
  const char* rules;   // the one-rule text of that year
};

TEST(ZoneHistory, WallTimesFollowTheRulesOfTheirYear) {
  const WallCase cases[] = {
      // Daylight time since abolished; it ended at midnight, repeating 23:00-24:00.
      {"America/Sao_Paulo", {2015, 2, 21, 23, 30, 0}, utc(2015, 2, 22, 1, 30), 3600,
       "-03:00 (+01:00 10M3W6D0H-2M5W6D0H)"},
      // UTC+4 all year then, +3 today.
      {"Europe/Moscow", {2013, 3, 10, 12, 0, 0}, utc(2013, 3, 10, 8), 0, "+04:00"},
      // A repeated hour without daylight time: +4 became +3.
      {"Europe/Moscow", {2014, 10, 26, 1, 30, 0}, utc(2014, 10, 25, 21, 30), 3600, "+04:00"},
      // Before 2007 daylight time ended on the last Sunday of October.
      {"America/New_York", {2006, 10, 29, 1, 30, 0}, utc(2006, 10, 29, 5, 30), 3600,
       "-05:00 (+01:00 4M1W6D2H-10M5W6D2H)"},
      // Changes at 3:45 daylight time, back to 2:45.
      {"Pacific/Chatham", {2016, 4, 3, 3, 0, 0}, utc(2016, 4, 2, 13, 15), 3600,
       "+12:45 (+01:00 9M5W6D2H-4M1W6D3H)"},
      // Half an hour of daylight time.
      {"Australia/Lord_Howe", {2016, 4, 3, 1, 40, 0}, utc(2016, 4, 2, 14, 40), 1800,
       "+10:30 (+00:30 10M1W6D2H-4M1W6D2H)"},
      // Daylight time ends on a Saturday, not the last one of October.
      {"Asia/Gaza", {2026, 10, 24, 1, 30, 0}, utc(2026, 10, 23, 22, 30), 3600,
       "+02:00 (+01:00 3M5W5D2H-10M5W5D2H)"},
  };
  for (const WallCase& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + text(c.wall));
    ZoneEnvironment env(std::string(c.tz), std::nullopt);
    DateTime t;
    t.fromParts(c.wall.year, c.wall.month, c.wall.day, c.wall.hour, c.wall.minute,
                c.wall.second, TimeZone::defaultZone(), true);
    EXPECT_EQ(t.seconds(), c.first);
    const TimeZone& zone = t.effectiveZone();
    bool second = true;
    EXPECT_EQ(zone.repeatedStretch(c.first, second), c.repeated);
    EXPECT_EQ(zone.rulesAt(c.first).toText(), c.rules);
    if (c.repeated == 0) continue;
    EXPECT_FALSE(second);
    // The second occurrence: one stretch later, the same wall time again.
    t.shiftDst();
    EXPECT_EQ(t.seconds(), c.first + c.repeated);
    EXPECT_EQ(zone.repeatedStretch(t.seconds(), second), c.repeated);
    EXPECT_TRUE(second);
    const DateTimeParts p = t.localParts();
    EXPECT_EQ((Local{p.year, p.month, p.day, p.hour, p.minute, p.second}), c.wall);
  }
}

TEST(ZoneHistory, DaysAlignToLocalMidnightOfTheirYear) {
  {
    // Midnight was skipped when daylight time began: the day starts at the change.
    ZoneEnvironment env(std::string("America/Sao_Paulo"), std::nullopt);
    DateTime t(utc(2014, 10, 19, 15));
    t.alignDown(TimeSpan(86400));
    EXPECT_EQ(t.seconds(), utc(2014, 10, 19, 3));
    // The stretch repeated before midnight belongs to the day before, in either occurrence.
    DateTime late(utc(2015, 2, 22, 2, 30));  // 23:30 the second time
    late.alignDown(TimeSpan(86400));
    EXPECT_EQ(late.seconds(), utc(2015, 2, 21, 2));
  }
  {
    ZoneEnvironment env(std::string("Europe/Moscow"), std::nullopt);
    DateTime t(utc(2013, 3, 10, 8));
    t.alignDown(TimeSpan(86400));
    EXPECT_EQ(t.seconds(), utc(2013, 3, 9, 20));
  }
}

TEST(ZoneHistory, WinterTimeMarkedAsDaylightTimeCountsAsStandard) {
  // The database marks Irish winter time as daylight time with a negative shift; the
  // program's daylight time is the summer's higher offset.
  ZoneEnvironment env(std::string("Europe/Dublin"), std::nullopt);
  DateTime set_up;
  const TimeZone& zone = TimeZone::defaultZone();
  EXPECT_FALSE(zone.isDst(utc(2015, 1, 15)));
  EXPECT_TRUE(zone.isDst(utc(2015, 7, 15)));
  EXPECT_EQ(zone.dstShiftAt(utc(2015, 7, 15)), 3600);
  EXPECT_EQ(zone.dstStart(2015), utc(2015, 3, 29, 1));
  EXPECT_EQ(zone.dstEnd(2015), utc(2015, 10, 25, 1));
}

#endif

TEST(ZoneHistory, ZonesChangedByHandLoseTheHistory) {
  // A source's own offset and a designation's offset keep their one-rule meaning.
  ZoneHistory table({{0, 3600, 0, false}, {utc(2015, 3, 29, 1), 7200, 3600, true}});
  TimeZone zone;
  zone.parseRules(testing::kCentralEurope);
  zone.setHistory(&table);
  EXPECT_EQ(zone.utcOffset(utc(2015, 7, 1)), 7200);
  EXPECT_EQ(zone.utcOffset(utc(2016, 7, 1)), 7200);
  zone.setStandardOffset(0);
  EXPECT_EQ(zone.history(), nullptr);
  EXPECT_EQ(zone.utcOffset(utc(2016, 1, 1)), 0);
  EXPECT_EQ(zone.utcOffset(utc(2016, 7, 1)), 3600);
}

}  // namespace
}  // namespace Quorin
