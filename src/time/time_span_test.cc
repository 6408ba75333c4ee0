/*
 * Tests for TimeSpan: duration texts are read into a DurationRecord and summed by the record
 * constructor, texts without a leading "P" are rejected, and the plain and range-tested
 * constructors are checked. The last test checks the message texts that TimeException builds from
 * its codes. Each table-driven loop uses SCOPED_TRACE, so a failure names its case.
 */
#include "time/time_span.h"

#include <gtest/gtest.h>

#include "time/time_exception.h"

namespace Quorin {
namespace {

// The detail carried by every TM_INPUT rejection in the test below.
constexpr char kExpectedP[] = "Expected 'P' in beginning of time span.";

// Each text goes through parsing and the record constructor, so the sign flag and saturation are
// checked together with the reading of the fields.
TEST(TimeSpan, ParseDuration) {
  struct Case {
    const char* text;
    int32_t seconds;
  } const cases[] = {
      {"", 0},
      {"PT1H", 3600},
      {"PT1H30M", 5400},
      {"P1DT2H", 93600},
      {"PT30S", 30},
      {"P1DT1H1M1S", 90061},
      // The sign comes only from the character right after "P".
      {"P-T5H", -18000},
      {"P-1D", -86400},
      {"PT-5H", 18000},
      // "M" is always minutes; each letter's first occurrence counts.
      {"P1M", 60},
      {"PT1S2S", 1},
      {"PT5H10H", 18000},
      {"PTH", 0},
      {"P", 0},
      {"PDHMS", 0},
      {"P\x80\xff"
       "1H",
       3600},
      // Digit runs too long for the fields saturate instead of wrapping.
      {"P99999999999999999999D", 2147483647},
      {"P-99999999999999999999D", -2147483647 - 1},
      {"PT4294967297S", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // For example, "P1DT2H" reads as days 1 and hours 2, which gives 86400 + 7200 = 93600.
    EXPECT_EQ(TimeSpan(TimeSpan::parseDuration(c.text)).seconds(), c.seconds);
  }
  // The fields stay positive, and only the negative flag carries the sign.
  const DurationRecord r = TimeSpan::parseDuration("P-3DT4H5M6S");
  EXPECT_EQ(r.days, 3);
  EXPECT_EQ(r.hours, 4);
  EXPECT_EQ(r.minutes, 5);
  EXPECT_EQ(r.seconds, 6);
  EXPECT_TRUE(r.negative);
}

TEST(TimeSpan, TextWithoutLeadingPIsRejected) {
  // Only the first character counts, so a leading space, a lowercase "p" or a high byte before "P"
  // is rejected too.
  for (const char* text : {"T1H", "p1h", " PT1H", "1H", "\xffPT1H", "-", "\x80"}) {
    SCOPED_TRACE(text);
    try {
      TimeSpan::parseDuration(text);
      ADD_FAILURE() << "no exception";
    } catch (const TimeException& e) {
      EXPECT_EQ(e.code(), TM_INPUT);
      EXPECT_EQ(e.detail(), kExpectedP);
      EXPECT_EQ(e.description(), "Time: Illegal input format. (Code: TM_INPUT)");
    }
  }
}

TEST(TimeSpan, Constructors) {
  EXPECT_EQ(TimeSpan().seconds(), 0);
  EXPECT_EQ(TimeSpan(30).seconds(), 30);
  EXPECT_EQ(TimeSpan(-30).seconds(), -30);
  EXPECT_EQ(TimeSpan(1, 2, 3, 4).seconds(), 93784);
  // The plain form tests no ranges.
  EXPECT_EQ(TimeSpan(0, 24, 0, -1).seconds(), 86399);
  EXPECT_EQ(TimeSpan(0, 0, 90, 0).seconds(), 5400);
  // 1000000 days is 86400000000 seconds, past the 32-bit maximum, so the sum saturates.
  EXPECT_EQ(TimeSpan(1000000, 0, 0, 0).seconds(), 2147483647);
  EXPECT_EQ(TimeSpan(DurationRecord{0, 1, 30, 0, true}).seconds(), -5400);
  EXPECT_LT(TimeSpan(5), TimeSpan(6));
  EXPECT_EQ(TimeSpan(60), TimeSpan(0, 0, 1, 0));
}

TEST(TimeSpan, RangeTestedConstructor) {
  struct Case {
    int32_t days, hours, minutes, seconds;
    int code;  // -1: no exception
    int32_t expected;
  } const cases[] = {
      {1, 2, 3, 4, -1, 93784},
      {-1, 0, 0, 0, -1, -86400},
      {24855, 23, 59, 59, -1, 2147483647},
      {-24855, 0, 0, 0, -1, -2147472000},
      {0, 24, 0, 0, TM_HOURS, 0},
      {0, 0, 0, -1, TM_SECONDS, 0},
      {0, 0, 60, 0, TM_MINUTES, 0},
      {0, -1, 0, 0, TM_HOURS, 0},
      {24856, 0, 0, 0, TM_DAYS, 0},
      {-24856, 0, 0, 0, TM_DAYS, 0},
      // Tested in the order days, hours, minutes, seconds.
      {24856, 24, 60, 60, TM_DAYS, 0},
      {0, 24, 60, 60, TM_HOURS, 0},
      {0, 0, 60, 60, TM_MINUTES, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.days << " " << c.hours << " " << c.minutes << " " << c.seconds);
    // The form 24855 days 23:59:59 passes the range tests, but its sum is 2147558399, so it
    // saturates to 2147483647.
    if (c.code < 0) {
      EXPECT_EQ(TimeSpan(TimeSpan::kChecked, c.days, c.hours, c.minutes, c.seconds).seconds(),
                c.expected);
      continue;
    }
    // Cases with a code must throw, and the first failing field decides which code.
    try {
      TimeSpan(TimeSpan::kChecked, c.days, c.hours, c.minutes, c.seconds);
      ADD_FAILURE() << "no exception";
    } catch (const TimeException& e) {
      EXPECT_EQ(e.code(), c.code);
    }
  }
}

// A known code gives "Time: " plus its message plus the code name, and an unknown code gives its
// number.
TEST(TimeException, Table) {
  EXPECT_EQ(TimeException(TM_HOURS, "", "x.cc", 1).description(),
            "Time: Hours out of range: (0-23). (Code: TM_HOURS)");
  EXPECT_EQ(TimeException(TM_ANCIENT, "", "x.cc", 1).message(),
            "Illegal date/time. Cannot have date before 01.01.1970 0:00:00!");
  EXPECT_EQ(TimeException(99, "", "x.cc", 1).description(), "Time: Unknown error (Code: 99)");
}

}  // namespace
}  // namespace Quorin
