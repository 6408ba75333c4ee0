#include "time/time_zone.h"

#include <gtest/gtest.h>
#include <time.h>

#include "time/date_time.h"
#include "time/time_test_util.h"

namespace Quorin {
namespace {

using testing::kCentralEurope;

constexpr char kNewYork[] = "-05:00 (+01:00 3M2W6D2H-11M1W6D2H)";
constexpr char kSydney[] = "+10:00 (+01:00 10M1W6D2H-4M1W6D3H)";

using testing::utc;
using testing::zone;

TEST(TimeZone, ParseOffset) {
  struct Case {
    const char* text;
    int32_t seconds;
  } const cases[] = {
      {"+0130", 5400},
      {"+01:30", 5400},
      {"-0130", -5400},
      {"-01:30", -5400},
      {"+00:00", 0},
      {"+99:99", 362340},
      {"+01:30x", 0},
      {"+013000", 0},
      {"", 0},
      {"+", 0},
      {"0130", 0},
      {"01:30", 0},
      {"+ab:cd", 0},
      {"+1:30", 5400},
      {"\x80\xff\xfe\xfd\xfc", 0},
      {"+\xff\xff\xff\xff", 0},
      {"+99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeZone::parseOffset(c.text), c.seconds);
  }
}

TEST(TimeZone, ParseRulesAndText) {
  struct Case {
    const char* text;
    const char* toText;
    int32_t offset;
    int32_t shift;
  } const cases[] = {
      {kCentralEurope, kCentralEurope, 3600, 3600},
      {kNewYork, kNewYork, -18000, 3600},
      {"+05:30", "+05:30", 19800, 0},
      {"-0330 (+0100 3M2W6D2H-11M1W6D2H)", "-03:30 (+01:00 3M2W6D2H-11M1W6D2H)", -12600, 3600},
      // A rule out of range leaves only the standard offset.
      {"+01:00 (+01:00 13M5W6D2H-10M5W6D3H)", "+01:00", 3600, 0},
      {"+01:00 (+01:00 3M0W6D2H-10M5W6D3H)", "+01:00", 3600, 0},
      {"+01:00 (+01:00 3M5W7D2H-10M5W6D3H)", "+01:00", 3600, 0},
      {"+01:00 (+01:00 3M5W6D2H-10M5W6D24H)", "+01:00", 3600, 0},
      {"+01:00 (+01:00 3M5W6D2H)", "+01:00", 3600, 0},
      // A number too large for int must not wrap into the range (2^32 + 3).
      {"+01:00 (+01:00 4294967299M5W6D2H-10M5W6D3H)", "+01:00", 3600, 0},
      {"+01:00 (+01:00 99999999999999999999M5W6D2H-10M5W6D3H)", "+01:00", 3600, 0},
      // Malformed texts read as zero, never fail.
      {"", "+00:00", 0, 0},
      {"     ", "+00:00", 0, 0},
      {"(((()))---", "+00:00", 0, 0},
      {"MWDH-MWDH", "+00:00", 0, 0},
      {"\x80\xff (\xfe 3M5W\x80"
       "D2H-10M5W6D3H)",
       "+00:00", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TimeZone z = zone(c.text);
    EXPECT_TRUE(z.isSet());
    EXPECT_EQ(z.toText(), c.toText);
    EXPECT_EQ(z.standardOffset(), c.offset);
    EXPECT_EQ(z.dstShift(), c.shift);
    // The text form reads back to the same zone.
    EXPECT_EQ(zone(z.toText().c_str()).toText(), z.toText());
  }
  const TimeZone ce = zone(kCentralEurope);
  EXPECT_EQ(ce.startRule(), (DstRule{3, 5, 6, 2}));
  EXPECT_EQ(ce.endRule(), (DstRule{10, 5, 6, 3}));
}

TEST(TimeZone, RuleResolution) {
  struct Case {
    const char* zone;
    int year;
    int64_t start;
    int64_t end;
  } const cases[] = {
      {kCentralEurope, 2015, utc(2015, 3, 29, 1), utc(2015, 10, 25, 1)},
      // Week 5 is the last Sunday also in a month with only four.
      {kCentralEurope, 2016, utc(2016, 3, 27, 1), utc(2016, 10, 30, 1)},
      {kNewYork, 2015, utc(2015, 3, 8, 7), utc(2015, 11, 1, 6)},
      {kSydney, 2015, utc(2015, 10, 3, 16), utc(2015, 4, 4, 16)},
      {kCentralEurope, 2037, utc(2037, 3, 29, 1), utc(2037, 10, 25, 1)},
      // Week 5 of another weekday is its last occurrence too: the Friday of March 2026
      // (four Fridays, five Sundays) and of October 2026 (five Fridays, four Sundays).
      {"+02:00 (+01:00 3M5W4D2H-10M5W6D2H)", 2026, utc(2026, 3, 27), utc(2026, 10, 24, 23)},
      {"+02:00 (+01:00 4M5W4D0H-10M5W4D0H)", 2026, utc(2026, 4, 23, 22), utc(2026, 10, 29, 21)},
      // Beyond the range of an instant the rule cannot be resolved.
      {kCentralEurope, 2038, 0, 0},
      // Neither offset nor shift: no transitions.
      {"+00:00 (+00:00 3M5W6D2H-10M5W6D3H)", 2015, 0, 0},
      {"+00:00", 2015, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.year));
    const TimeZone z = zone(c.zone);
    EXPECT_EQ(z.dstStart(c.year), c.start);
    EXPECT_EQ(z.dstEnd(c.year), c.end);
    // Asked twice (the second answer comes from the cache), and after another zone.
    EXPECT_EQ(zone(kSydney).dstStart(2016), utc(2016, 10, 1, 16));
    EXPECT_EQ(z.dstStart(c.year), c.start);
  }
  const TimeZone none = zone("+00:00 (+00:00 3M5W6D2H-10M5W6D3H)");
  EXPECT_FALSE(none.isDst(utc(2015, 7, 1)));
}

TEST(TimeZone, IsDstAndUtcOffset) {
  struct Case {
    const char* zone;
    int64_t at;
    bool dst;
    int32_t offset;
  } const cases[] = {
      {kCentralEurope, utc(2015, 3, 29, 0, 59, 59), false, 3600},
      {kCentralEurope, utc(2015, 3, 29, 1), true, 7200},
      {kCentralEurope, utc(2015, 10, 25, 0, 59, 59), true, 7200},
      {kCentralEurope, utc(2015, 10, 25, 1), false, 3600},
      // Southern hemisphere: daylight time spans the new year.
      {kSydney, utc(2015, 12, 31, 23), true, 39600},
      {kSydney, utc(2016, 1, 1, 1), true, 39600},
      {kSydney, utc(2015, 7, 1), false, 36000},
      {kSydney, utc(2015, 4, 4, 15, 59, 59), true, 39600},
      {kSydney, utc(2015, 4, 4, 16), false, 36000},
      {"+05:30", utc(2015, 7, 1), false, 19800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.at));
    const TimeZone z = zone(c.zone);
    EXPECT_EQ(z.isDst(c.at), c.dst);
    EXPECT_EQ(z.utcOffset(DateTime(c.at)), c.offset);
  }
}

// A configured offset may be any 32-bit count; with the shift on top the full offset
// saturates instead of overflowing. With the rules moved back by the huge offset, the
// southern zone is in daylight time near the end of the range.
TEST(TimeZone, FullOffsetSaturates) {
  const TimeZone sydney = zone(kSydney);
  struct Case {
    const char* name;
    int32_t offset;
    int32_t shift;
    int64_t at;
    int32_t expected;
  } const cases[] = {
      {"largest offset", 2147483647, 3600, DateTime::kMaxSeconds - 1000, 2147483647},
      {"smallest offset", -2147483647 - 1, -3600, 1000, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimeZone z(c.offset, c.shift, sydney.startRule(), sydney.endRule());
    ASSERT_TRUE(z.isDst(c.at));
    EXPECT_EQ(z.utcOffset(c.at), c.expected);
    DateTime t(c.at);
    t.setZone(z);
    EXPECT_FALSE(t.toLocalText(false, true).empty());
  }
}

// Wall times around the transitions, read with daylight adjustment.
TEST(TimeZone, FromPartsAroundTransitions) {
  struct Case {
    const char* name;
    const char* zone;
    int y, mo, d, h, mi;
    int64_t expected;
  } const cases[] = {
      {"hour before spring", kCentralEurope, 2015, 3, 29, 1, 30, utc(2015, 3, 29, 0, 30)},
      {"skipped hour", kCentralEurope, 2015, 3, 29, 2, 30, utc(2015, 3, 29, 0, 30)},
      {"after spring", kCentralEurope, 2015, 3, 29, 3, 0, utc(2015, 3, 29, 1)},
      {"repeated hour", kCentralEurope, 2015, 10, 25, 2, 30, utc(2015, 10, 25, 0, 30)},
      {"after autumn", kCentralEurope, 2015, 10, 25, 3, 30, utc(2015, 10, 25, 2, 30)},
      {"before repeat", kCentralEurope, 2015, 10, 25, 1, 59, utc(2015, 10, 24, 23, 59)},
      {"west repeated", kNewYork, 2015, 11, 1, 1, 30, utc(2015, 11, 1, 5, 30)},
      {"west skipped", kNewYork, 2015, 3, 8, 2, 30, utc(2015, 3, 8, 6, 30)},
      {"south summer", kSydney, 2015, 1, 15, 12, 0, utc(2015, 1, 15, 1)},
      {"south winter", kSydney, 2015, 7, 15, 12, 0, utc(2015, 7, 15, 2)},
      {"south repeated", kSydney, 2015, 4, 5, 2, 30, utc(2015, 4, 4, 15, 30)},
      {"south after end", kSydney, 2015, 4, 5, 3, 0, utc(2015, 4, 4, 17)},
      {"south skipped", kSydney, 2015, 10, 4, 2, 30, utc(2015, 10, 3, 15, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DateTime t(int64_t{0});
    t.fromParts(c.y, c.mo, c.d, c.h, c.mi, 0, zone(c.zone), true);
    EXPECT_EQ(t.seconds(), c.expected) << t.toUtcText();
  }
  // Without adjustment only the standard offset counts.
  DateTime plain(int64_t{0});
  plain.fromParts(2015, 7, 1, 12, 0, 0, zone(kCentralEurope), false);
  EXPECT_EQ(plain.seconds(), utc(2015, 7, 1, 11));
}

// The repeated autumn hour: fromParts gives the first (daylight) occurrence, shiftDst the
// second, in zones east and west of UTC.
TEST(TimeZone, RepeatedHourFirstAndSecondOccurrence) {
  struct Case {
    const char* zone;
    int y, mo, d, h, mi;
    int64_t first;
  } const cases[] = {
      {kCentralEurope, 2015, 10, 25, 2, 30, utc(2015, 10, 25, 0, 30)},
      {kNewYork, 2015, 11, 1, 1, 30, utc(2015, 11, 1, 5, 30)},
      {kSydney, 2015, 4, 5, 2, 30, utc(2015, 4, 4, 15, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    DateTime t(int64_t{0});
    t.fromParts(c.y, c.mo, c.d, c.h, c.mi, 0, zone(c.zone), true);
    EXPECT_EQ(t.seconds(), c.first);
    EXPECT_TRUE(t.zone().isDst(t));
    const DateTime first = t;
    t.shiftDst();
    EXPECT_EQ(t.seconds(), c.first + 3600);
    EXPECT_FALSE(t.zone().isDst(t));
    // Both read as the same wall time.
    EXPECT_EQ(first.toLocalText(), t.toLocalText());
    EXPECT_NE(first.toLocalText(false, true), t.toLocalText(false, true));
  }
}

TEST(TimeZone, Classify) {
  const TimeZone ce = zone(kCentralEurope);
  // Candidates are wall time minus the standard offset.
  EXPECT_EQ(ce.classify(utc(2015, 7, 1)), TimeZone::kDaylight);
  EXPECT_EQ(ce.classify(utc(2015, 1, 1)), TimeZone::kStandard);
  EXPECT_EQ(ce.classify(utc(2015, 3, 29, 0, 30)), TimeZone::kAmbiguousNearStart);
  EXPECT_EQ(ce.classify(utc(2015, 10, 25, 1, 30)), TimeZone::kDaylight);
  EXPECT_EQ(zone("+01:00").classify(utc(2015, 7, 1)), TimeZone::kStandard);
  // Years past 2037 use the rules of 2037: January 2038 is summer in Sydney.
  EXPECT_EQ(zone(kSydney).classify(DateTime::kMaxSeconds), TimeZone::kDaylight);
  EXPECT_EQ(ce.classify(int64_t{DateTime::kMaxSeconds} + 86400 * 200), TimeZone::kStandard);
}

}  // namespace
}  // namespace Quorin
