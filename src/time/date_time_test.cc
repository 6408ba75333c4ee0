/*
 * Checks DateTime on fixed cases and against gmtime_r: clamping at both ends of the range, parts
 * and texts in both directions, wrapping arithmetic, calendar steps, alignment in plain and
 * daylight-saving zones, lenient parsing, strict reading of UTC texts, and waiting on the clock.
 * Most tests loop over a table under SCOPED_TRACE, so a failing row is named. Tests that depend on
 * the default zone first create a ZoneEnvironment with the zone text they need.
 */
#include "time/date_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include "time/time_exception.h"
#include "time/time_test_util.h"

namespace Quorin {
namespace {

using testing::kCentralEurope;
using testing::ZoneEnvironment;

using testing::utc;
using testing::zone;

TEST(DateTime, CountsAreClampedToTheRange) {
  // -5 lies below the range and becomes 0, both in the count and in the text.
  EXPECT_EQ(DateTime(int64_t{-5}).seconds(), 0);
  EXPECT_EQ(DateTime(int64_t{-5}).toUtcText(), "1970-01-01T00:00:00Z");
  // 2 to the 40th clamps to kMaxSeconds rather than wrapping into 32 bits.
  EXPECT_EQ(DateTime(int64_t{1} << 40).seconds(), DateTime::kMaxSeconds);
  EXPECT_FALSE(DateTime(int64_t{5}).zone().isSet());
  const int64_t before = static_cast<int64_t>(time(nullptr));
  const DateTime now;
  EXPECT_GE(now.seconds(), before);
  EXPECT_LE(now.seconds(), before + 5);
}

// Fields in a zone that is not set are UTC; each is clamped, and years after 2038 are
// lowered towards the largest instant.
TEST(DateTime, FromPartsClamping) {
  // The last row passes the int extremes: the year rises to 1970, the month to 1, and day, hour,
  // minute and second fall to 31, 23, 59 and 59.
  struct Case {
    int y, mo, d, h, mi, s;
    const char* expected;  // nullptr: the value stays as it was
  } const cases[] = {
      {2015, 3, 2, 10, 0, 0, "2015-03-02T10:00:00Z"},
      {2015, 2, 30, 10, 0, 0, "2015-02-28T10:00:00Z"},
      {2016, 2, 30, 10, 0, 0, "2016-02-29T10:00:00Z"},
      {1969, 5, 5, 5, 5, 5, "1970-05-05T05:05:05Z"},
      {2015, 0, 0, -1, -1, -1, "2015-01-01T00:00:00Z"},
      {2015, 13, 32, 24, 60, 60, "2015-12-31T23:59:59Z"},
      {2015, 4, 31, 0, 0, 0, "2015-04-30T00:00:00Z"},
      {2040, 12, 31, 23, 59, 59, "2038-01-19T03:14:07Z"},
      {2040, 6, 1, 0, 0, 0, "2038-01-01T00:00:00Z"},
      {2038, 1, 19, 3, 14, 7, "2038-01-19T03:14:07Z"},
      {2038, 1, 19, 3, 14, 8, nullptr},
      {2038, 6, 1, 0, 0, 0, nullptr},
      {2040, 1, 25, 0, 0, 0, nullptr},
      {-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647, 2147483647, 2147483647,
       "1970-01-31T23:59:59Z"},
  };
  // {2040, 6, 1} lowers the year to 2038 and the month to 1, but day 1 is not above 19, so
  // lowering stops at 2038-01-01 00:00:00; {2038, 6, 1} lowers nothing and lies past kMaxSeconds.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s);
    // The count and zone differ from every expected row, so an untouched value can be told apart
    // from an assigned one.
    DateTime t(int64_t{12345});
    t.setZone(zone("+02:00"));
    t.fromParts(c.y, c.mo, c.d, c.h, c.mi, c.s, TimeZone(), true);
    if (c.expected) {
      EXPECT_EQ(t.toUtcText(), c.expected);
      EXPECT_FALSE(t.zone().isSet());
    } else {
      EXPECT_EQ(t.seconds(), 12345);
      EXPECT_EQ(t.zone().standardOffset(), 7200);  // zone untouched as well
    }
  }
}

TEST(DateTime, FromPartsNearTheEndsOfTheRangeStaysInside) {
  DateTime t(int64_t{0});
  // Midnight of 1970-01-01 at +05:00 is 18000 seconds before the epoch, so the count clamps up to
  // 0 rather than wrapping.
  t.fromParts(1970, 1, 1, 0, 0, 0, zone("+05:00"), true);
  EXPECT_EQ(t.seconds(), 0);
  // The largest wall time at -05:00 lies 18000 seconds past kMaxSeconds, so the count clamps down
  // to it.
  t.fromParts(2038, 1, 19, 3, 14, 7, zone("-05:00"), true);
  EXPECT_EQ(t.seconds(), DateTime::kMaxSeconds);
}

// utcParts against gmtime_r across the whole range, in steps that visit every time of
// day and revisit days in the per-thread cache both in and out of order.
TEST(DateTime, UtcPartsAgreeWithGmtime) {
  // Each round adds 37 days and 3607 seconds, so the time of day advances by one hour and seven
  // seconds.
  for (int64_t t = 0; t <= DateTime::kMaxSeconds; t += 86400 * 37 + 3607) {
    for (int64_t step : {0, 1, 3599, 86399, 40000, -86399}) {
      const int64_t v = std::clamp<int64_t>(t + step, 0, DateTime::kMaxSeconds);
      const time_t tt = static_cast<time_t>(v);
      tm g{};
      gmtime_r(&tt, &g);
      const DateTimeParts p = DateTime(v).utcParts();
      ASSERT_EQ(p.year, g.tm_year + 1900) << v;
      ASSERT_EQ(p.month, g.tm_mon + 1) << v;
      ASSERT_EQ(p.day, g.tm_mday) << v;
      // tm_wday counts from Sunday as 0; adding 6 modulo 7 maps Sunday to 6 and Monday to 0, the
      // DateTimeParts numbering.
      ASSERT_EQ(p.weekday, (g.tm_wday + 6) % 7) << v;
      ASSERT_EQ(p.hour, g.tm_hour) << v;
      ASSERT_EQ(p.minute, g.tm_min) << v;
      ASSERT_EQ(p.second, g.tm_sec) << v;
      ASSERT_FALSE(p.zone.isSet());
    }
  }
}

TEST(DateTime, PartsCarryTheZone) {
  DateTime t(utc(2015, 7, 1, 10));
  t.setZone(zone(kCentralEurope));
  const DateTimeParts u = t.utcParts();
  EXPECT_FALSE(u.zone.isSet());
  // UTC parts keep the effective zone with only its set flag cleared, so the standard offset of
  // 3600 is still there.
  EXPECT_EQ(u.zone.standardOffset(), 3600);
  const DateTimeParts l = t.localParts();
  EXPECT_TRUE(l.zone.isSet());
  // 10:00 UTC in July reads as 12:00, the full two-hour offset in force at that instant.
  EXPECT_EQ(l.hour, 12);
  // Local parts build the same instant again; UTC parts do as well.
  EXPECT_EQ(DateTime(l), t);
  // The zone of u is not set, so DateTime(u) reads its fields as UTC and arrives at the same
  // count.
  EXPECT_EQ(DateTime(u), t);
}

TEST(DateTime, Texts) {
  DateTime summer(utc(2015, 7, 1, 10, 5, 9));
  summer.setZone(zone(kCentralEurope));
  DateTime west(utc(2015, 1, 1, 10));
  // At -05:30, 10:00 UTC is 04:30 local, and the offset text carries both the minus sign and the
  // half hour.
  west.setZone(zone("-05:30"));
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  } const cases[] = {
      {"epoch", DateTime(int64_t{0}).toUtcText(), "1970-01-01T00:00:00Z"},
      {"epoch compact", DateTime(int64_t{0}).toUtcText(true), "19700101T000000Z"},
      {"largest", DateTime(int64_t{DateTime::kMaxSeconds}).toUtcText(), "2038-01-19T03:14:07Z"},
      {"utc", summer.toUtcText(), "2015-07-01T10:05:09Z"},
      {"utc offset", summer.toUtcText(false, true), "2015-07-01T10:05:09Z+02:00"},
      {"utc compact offset", summer.toUtcText(true, true), "20150701T100509Z+0200"},
      {"local", summer.toLocalText(), "2015-07-01T12:05:09"},
      {"local offset", summer.toLocalText(false, true), "2015-07-01T12:05:09+02:00"},
      {"local compact offset", summer.toLocalText(true, true), "20150701T120509+0200"},
      {"west", west.toLocalText(false, true), "2015-01-01T04:30:00-05:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(DateTime, ArithmeticAndComparisons) {
  DateTime a(int64_t{1000});
  a.setZone(zone("+01:00"));
  const DateTime b(int64_t{1000});
  EXPECT_EQ(a, b);  // zones do not take part
  EXPECT_EQ((a + TimeSpan(30)).seconds(), 1030);
  EXPECT_EQ((a - TimeSpan(30)).seconds(), 970);
  // A DateTime is subtracted as a TimeBase, leaving the difference of the counts, 1000 - 400 =
  // 600.
  EXPECT_EQ((a - DateTime(int64_t{400})).seconds(), 600);
  // operator+ works on a copy of a, so the +01:00 zone travels with the result.
  EXPECT_EQ((a + TimeSpan(30)).zone().standardOffset(), 3600);
  EXPECT_LT(b, a + TimeSpan(1));
  EXPECT_GT(a, b - TimeSpan(1));
  EXPECT_NE(a, b + TimeSpan(1));
  // Not clamped: the count wraps like a 32-bit number, and reading it does not fail.
  const DateTime wrapped = DateTime(int64_t{DateTime::kMaxSeconds}) + TimeSpan(1);
  // kMaxSeconds + 1 is 2^31, which as a signed 32-bit count is -2147483648.
  EXPECT_EQ(wrapped.seconds(), -2147483647 - 1);
  // That count lies in December 1901, and breaking it down still yields fields.
  EXPECT_EQ(wrapped.utcParts().year, 1901);
  EXPECT_EQ((DateTime(int64_t{0}) - TimeSpan(5)).seconds(), -5);
}

TEST(DateTime, AddCalendar) {
  // Worked row: 2016-03-15 minus 14 months gives month 3 - 14 = -11; floorDiv(-12, 12) = -1 takes
  // the year to 2015, and floorMod(-12, 12) + 1 = 1 gives January.
  struct Case {
    const char* name;
    int64_t from;
    int years, months, days;
    int64_t expected;
  } const cases[] = {
      {"day back into February", utc(2015, 3, 1, 5), 0, 0, -1, utc(2015, 2, 28, 5)},
      {"day back in a leap year", utc(2016, 3, 1, 5), 0, 0, -1, utc(2016, 2, 29, 5)},
      {"month past January 31", utc(2015, 1, 31, 5), 0, 1, 0, utc(2015, 2, 28, 5)},
      {"month in a leap year", utc(2016, 1, 31, 5), 0, 1, 0, utc(2016, 2, 29, 5)},
      {"day into the new year", utc(2015, 12, 31, 23), 0, 0, 1, utc(2016, 1, 1, 23)},
      {"day back into the old year", utc(2016, 1, 1), 0, 0, -1, utc(2015, 12, 31)},
      {"months back past January", utc(2016, 3, 15), 0, -14, 0, utc(2015, 1, 15)},
      {"months forward past December", utc(2015, 11, 15), 0, 14, 0, utc(2017, 1, 15)},
      {"leap day plus a year", utc(2016, 2, 29, 12), 1, 0, 0, utc(2017, 2, 28, 12)},
      {"many days", utc(2015, 1, 1), 0, 0, 400, utc(2016, 2, 5)},
      // Results outside the range end at its limits instead of moving the other way.
      {"before 1970", utc(1970, 1, 5), 0, 0, -10, 0},
      {"after 2038", utc(2038, 1, 1), 0, 0, 30, DateTime::kMaxSeconds},
      {"huge days", utc(2015, 1, 1), 0, 0, 2000000000, DateTime::kMaxSeconds},
      {"huge negative months", utc(2015, 1, 1), 0, -2000000000, 0, 0},
      {"huge years", utc(2015, 1, 1), -2000000000, 0, 0, 0},
  };
  // 400 days from 2015-01-01 pass the 365 days of 2015 and land 35 days into 2016, on 5 February;
  // -2000000000 months move the year back by about 166 million, so the target is negative and
  // clamps to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DateTime t(c.from);
    t.addCalendar(c.years, c.months, c.days);
    EXPECT_EQ(t.seconds(), c.expected) << t.toUtcText();
  }
}

TEST(DateTime, AddCalendarKeepsTheZoneAsItsOwn) {
  ZoneEnvironment env(std::nullopt, std::string("+03:00"));
  DateTime t(utc(2015, 3, 1));
  EXPECT_FALSE(t.zone().isSet());
  // The value has no zone of its own, so addCalendar adopts the default +03:00 and marks it set,
  // giving a standard offset of 10800.
  t.addCalendar(0, 0, 1);
  EXPECT_TRUE(t.zone().isSet());
  EXPECT_EQ(t.zone().standardOffset(), 10800);
}

TEST(DateTime, AlignDown) {
  const char* india = "+05:30";
  // Zones five hours west whose daylight time starts on the second Sunday (or Saturday,
  // or Wednesday, or Monday) of March: 2021-03-14 is that Sunday, 2021-03-08 the Monday
  // before it, beginning at 05:00 UTC.
  const char* skipsSundayMidnight = "-05:00 (+01:00 3M2W6D0H-11M1W6D1H)";
  const char* twoHoursFromSaturday23 = "-05:00 (+02:00 3M2W5D23H-11M1W6D1H)";
  const char* changesAt2 = "-05:00 (+01:00 3M2W6D2H-11M1W6D2H)";
  const char* changesOnWednesday = "-05:00 (+01:00 3M2W2D2H-11M1W6D2H)";
  const char* skipsMondayMidnight = "-05:00 (+01:00 3M2W0D0H-11M1W6D1H)";
  // Worked rows: at +05:30, 20:00 UTC on 1 January is 01:30 local on the 2nd, whose midnight is
  // 18:30 UTC on the 1st; 100 seconds after the epoch at +05:00 is 05:01:40 local, and that day's
  // midnight, 18000 seconds before the epoch, clamps to 0.
  struct Case {
    const char* name;
    const char* zone;
    int64_t from;
    int32_t span;
    int64_t expected;
  } const cases[] = {
      {"day in summer", kCentralEurope, utc(2015, 7, 1, 10), 86400, utc(2015, 6, 30, 22)},
      {"day in winter", kCentralEurope, utc(2015, 1, 1, 10), 86400, utc(2014, 12, 31, 23)},
      {"day after spring change", kCentralEurope, utc(2015, 3, 29, 10), 86400,
       utc(2015, 3, 28, 23)},
      {"day after autumn change", kCentralEurope, utc(2015, 10, 25, 11), 86400,
       utc(2015, 10, 24, 22)},
      {"day at half-hour offset", india, utc(2015, 1, 1, 20), 86400, utc(2015, 1, 1, 18, 30)},
      {"hour", kCentralEurope, utc(2015, 7, 1, 10, 17, 33), 3600, utc(2015, 7, 1, 10)},
      {"week from Sunday afternoon", kCentralEurope, utc(2015, 3, 29, 13), 604800,
       utc(2015, 3, 22, 23)},
      {"week from Monday midnight", kCentralEurope, utc(2015, 3, 22, 23), 604800,
       utc(2015, 3, 22, 23)},
      {"week in summer", kCentralEurope, utc(2015, 7, 5, 13), 604800, utc(2015, 6, 28, 22)},
      {"week across the autumn change", kCentralEurope, utc(2015, 10, 27, 12), 604800,
       utc(2015, 10, 25, 23)},
      {"week from a Sunday without its midnight", skipsSundayMidnight, utc(2021, 3, 14, 17), 604800,
       utc(2021, 3, 8, 5)},
      {"week from a Sunday whose day starts at 01:00", twoHoursFromSaturday23, utc(2021, 3, 14, 16),
       604800, utc(2021, 3, 8, 5)},
      {"week from a Sunday that changes at 02:00", changesAt2, utc(2021, 3, 14, 17), 604800,
       utc(2021, 3, 8, 5)},
      {"week with a change on its Wednesday", changesOnWednesday, utc(2021, 3, 14, 17), 604800,
       utc(2021, 3, 8, 5)},
      {"week whose Monday has no midnight", skipsMondayMidnight, utc(2021, 3, 14, 17), 604800,
       utc(2021, 3, 8, 5)},
      {"week from a Sunday whose midnight repeats", skipsSundayMidnight, utc(2021, 11, 7, 18),
       604800, utc(2021, 11, 1, 4)},
      {"zero span", kCentralEurope, utc(2015, 7, 1, 10, 17), 0, utc(2015, 7, 1, 10, 17)},
      {"one second", kCentralEurope, utc(2015, 7, 1, 10, 17), 1, utc(2015, 7, 1, 10, 17)},
      {"negative span", kCentralEurope, utc(2015, 7, 1, 10, 17), -60, utc(2015, 7, 1, 10, 17)},
      {"day before the first midnight", "+05:00", 100, 86400, 0},
  };
  // Spans of 0, 1 and -60 seconds return before any zone is read, leaving the value untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DateTime t(c.from);
    t.setZone(zone(c.zone));
    t.alignDown(TimeSpan(c.span));
    EXPECT_EQ(t.seconds(), c.expected) << t.toUtcText();
    // An explicit zone decides over the value's own.
    DateTime u(c.from);
    u.alignDown(TimeSpan(c.span), zone(c.zone));
    EXPECT_EQ(u.seconds(), c.expected);
  }
}

TEST(DateTime, AlignDownWithoutAZoneUsesTheValuesOwnElseTheDefault) {
  ZoneEnvironment env(std::nullopt, std::string("+05:00"));
  const TimeSpan day(86400);
  DateTime plain(utc(2015, 1, 1, 20));
  // With no zone of its own, the default +05:00 applies: 20:00 UTC is 01:00 local on 2 January,
  // whose midnight is 19:00 UTC on 1 January.
  plain.alignDown(day);
  EXPECT_EQ(plain.seconds(), utc(2015, 1, 1, 19));
  DateTime own(utc(2015, 1, 1, 20));
  own.setZone(zone("+01:00"));
  // The value's own +01:00 takes precedence over the default: 21:00 local on 1 January aligns to
  // its midnight, 23:00 UTC on 31 December.
  own.alignDown(day);
  EXPECT_EQ(own.seconds(), utc(2014, 12, 31, 23));
}

TEST(DateTime, Parse) {
  ZoneEnvironment env(std::nullopt, std::string(kCentralEurope));
  // The default zone is at +01:00 in March: '20150302' has no time, so 00:00 local is 23:00 UTC
  // the day before; '2015-07-02T10:00:00+120' reads 120 as minutes, so 10:00 local at +02:00 is
  // 08:00 UTC.
  struct Case {
    const char* text;
    int64_t expected;
  } const cases[] = {
      {"", 0},
      // Without a zone: local time in the default zone.
      {"2015-03-02T10:00:00", utc(2015, 3, 2, 9)},
      {"2015-07-02T10:00:00", utc(2015, 7, 2, 8)},
      {"2015-03-02 10:00:00", utc(2015, 3, 2, 9)},
      {"2015-03-02 10:00", utc(2015, 3, 2, 9)},
      {"20150302T100000", utc(2015, 3, 2, 9)},
      {"20150302T1000", utc(2015, 3, 2, 9)},
      {"20150302T10", utc(2015, 3, 2, 9)},
      {"20150302T100000Z", utc(2015, 3, 2, 9)},
      {"20150302T100000Z+0100", utc(2015, 3, 2, 9)},
      {"20150302", utc(2015, 3, 1, 23)},
      {"201503", utc(2015, 2, 28, 23)},
      {"2015", utc(2014, 12, 31, 23)},
      {"2015-03", utc(2015, 2, 28, 23)},
      // "Z" is not a zone designation: the letter is ignored.
      {"2015-03-02T10:00:00Z", utc(2015, 3, 2, 9)},
      // Zone designations give the full offset in force at that moment.
      {"2015-03-02T10:00:00+01:00", utc(2015, 3, 2, 9)},
      {"2015-07-02T10:00:00+02:00", utc(2015, 7, 2, 8)},
      {"2015-07-02T10:00:00+0000", utc(2015, 7, 2, 10)},
      {"2015-07-02T10:00:00-05:00", utc(2015, 7, 2, 15)},
      {"20150702T100000-0500", utc(2015, 7, 2, 15)},
      {"2015-07-02T10:00:00+120", utc(2015, 7, 2, 8)},
      {"2015-01-02T10:00:00-90", utc(2015, 1, 2, 11, 30)},
      {"2015-07-02T10:00:00-05:00 (+01:00 3M2W6D2H-11M1W6D2H)", utc(2015, 7, 2, 14)},
      // Malformed texts read as 0 or as the defaults, never fail.
      {"T", 0},
      {"T10:00:00", 0},
      {" ", 0},
      {"----", 0},
      {"::::", 0},
      {"TTTT", 0},
      {"2015-03-02T", utc(2015, 3, 1, 23)},
      {"2015-03-02T::", utc(2015, 3, 1, 23)},
      {"2015-03-02T+", utc(2015, 3, 2)},
      {"2015-03-02T10:00:00-", utc(2015, 3, 2, 10)},
      {"x2015-03-02", utc(1970, 3, 1, 23)},
      {"99999999999999999999", utc(2038, 1, 18, 23)},
      {"-99999999999999999999-99999999999999999999", utc(1970, 12, 30, 23)},
      {"2015-03-02T99999999999999999999", utc(2015, 3, 2, 22, 59, 59)},
      {"2015-03-02T10:00:00+99999999999999999999", utc(2015, 3, 2, 10)},
      {"2015-03-02T10:00:00-99999999999999999999", utc(2015, 3, 2, 10)},
      {"\x80\xff\xfe", 0},
      {"2015-\xff-02T10:\x80:00", utc(2015, 1, 2, 9)},
  };
  // '99999999999999999999' reads year 9999, month 99 and day 99, clamped to 31 December; the year
  // above 2038 then lowers them to 2038-01-19 00:00, with hour 0 needing no lowering, which at
  // +01:00 is 23:00 UTC on 18 January. 'x2015' reads as 0 and rises to 1970.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DateTime t{std::string_view(c.text)};
    EXPECT_EQ(t.seconds(), c.expected) << t.toUtcText();
  }
}

TEST(DateTime, ParseWithoutZoneFollowsTheDefaultZone) {
  ZoneEnvironment env(std::nullopt, std::string(kCentralEurope));
  const DateTime t{std::string_view("2015-07-02T10:00:00")};
  // parse found no designation, so after assigning it clears the zone, and the local text follows
  // the default zone back to 10:00.
  EXPECT_FALSE(t.zone().isSet());
  EXPECT_EQ(t.toLocalText(), "2015-07-02T10:00:00");
  const DateTime z{std::string_view("2015-07-02T10:00:00-05:00")};
  // A designation becomes the value's own zone, so its local text repeats the wall time and the
  // -05:00 it was read with.
  EXPECT_TRUE(z.zone().isSet());
  EXPECT_EQ(z.toLocalText(false, true), "2015-07-02T10:00:00-05:00");
  // A text beyond the range leaves an existing value as it was.
  DateTime kept(int64_t{777});
  // The year is not above 2038, so no field is lowered; the instant lies past kMaxSeconds, and
  // assignFields leaves 777 and the zone as they were.
  kept.parse("2038-06-01T00:00:00");
  EXPECT_EQ(kept.seconds(), 777);
}

// What toUtcText writes reads back exactly, in either form, whatever the default zone.
TEST(DateTime, FromUtcText) {
  ZoneEnvironment env(std::nullopt, std::string(kCentralEurope));
  for (int64_t v : {int64_t{0}, utc(2015, 3, 2, 10, 4, 5), utc(2015, 7, 1, 23, 59, 59),
                    int64_t{DateTime::kMaxSeconds}}) {
    SCOPED_TRACE(v);
    DateTime t(v);
    // With the default zone as its own, the offset variants write +01:00 or +02:00 after the Z,
    // which fromUtcText must accept and ignore.
    t.setZone(TimeZone::defaultZone());
    for (bool compact : {false, true}) {
      for (bool offset : {false, true}) {
        const DateTime back = DateTime::fromUtcText(t.toUtcText(compact, offset));
        EXPECT_EQ(back.seconds(), v);
        EXPECT_FALSE(back.zone().isSet());
      }
    }
  }
  // TM_INPUT rows break the layout: missing seconds, a space in place of the T, junk, or an offset
  // '+1' that is neither five nor six characters long after the Z. TM_DATETIME rows match the
  // layout but hold month 13, 30 February, hour 24, a year before 1970 or one second past
  // kMaxSeconds.
  struct Case {
    const char* text;
    int code;
  } const bad[] = {
      {"", TM_INPUT},
      {"20150302T100000", TM_INPUT},
      {"2015-03-02T10:00Z", TM_INPUT},
      {"20150302T100000Zjunk", TM_INPUT},
      {"20150302 100000Z", TM_INPUT},
      {"2015-03-02T10:00:00Z+1", TM_INPUT},
      {"\x80\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5\xf4\xf3\xf2\xf1", TM_INPUT},
      {"20151302T100000Z", TM_DATETIME},
      {"20150230T100000Z", TM_DATETIME},
      {"20150302T240000Z", TM_DATETIME},
      {"19691231T235959Z", TM_DATETIME},
      {"20380119T031408Z", TM_DATETIME},
      {"99999999T999999Z", TM_DATETIME},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.text);
    try {
      DateTime::fromUtcText(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const TimeException& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_NE(e.detail().find(c.text), std::string::npos);
    }
  }
}

TEST(DateTime, Wait) {
  DateTime::wait(0);
  DateTime::wait(-3);
  // The clock must move past the second in which the wait ends, so a whole second
  // passes even when the wait begins at the end of one.
  const DateTime before;
  DateTime::wait(1);
  // wait(1) returns only once the clock reads its start plus 2, and before was read no later than
  // that start, so the strict inequality must hold.
  EXPECT_GT(DateTime().seconds(), before.seconds() + 1);
}

}  // namespace
}  // namespace Quorin
