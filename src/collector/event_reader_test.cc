/*
 * Checks how the collector dates debug-log lines and which lines reach its data logs. Most
 * LineTime cases feed lines one by one to lineTime through the test peer, on a collector with an
 * empty debug log open, and compare each line's instant as UTC text across zones and daylight
 * changes. One LineTime test instead runs two collection passes to see a stopped run continue. The
 * ReadEvents tests run whole passes over log files written into an Installation and compare the
 * data-log files and their lines. Each case builds its own Installation, so no state passes
 * between cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector/collector_test_util.h"

namespace Quorin {
namespace {

using Peer = LogGleanerTestPeer;

// Epoch seconds of an ISO UTC text, for comparing with the numbers the collector writes into
// status files and "@END=" lines.
std::int64_t utc(const char* text) { return DateTime::fromUtcText(text).seconds(); }

// Dates a sequence of lines with lineTime, as the reader does, from a first dated line.
struct DatingCase {
  const char* name;
  // The zone text handed to Installation; the expected times follow from it.
  const char* zone;
  // Dated in order by one collector, so each line's day depends on the lines before it; utcTimes
  // is indexed by the same position and must be at least as long.
  std::vector<std::string> lines;
  std::vector<const char*> utcTimes;  // the expected instant of each line
};

// The day follows from the previous line. A time of day that goes back only seconds stays on its
// day: 20:59:58 after 21:00:01 is still the 2nd, and so is 8:59:59 after 9:00:00. A larger step
// back moves to the next day: 9:00 after 17:00 gives the 3rd, and 7:59:59 after 8:59:59 the 4th.
// In the west zone's repeated hour, 1:05 after 1:59 is the second 1 o'clock, 06:05 UTC rather than
// 05:05.
TEST(LineTime, DatesLinesFromTheLastStatedDate) {
  DatingCase cases[] = {
      {"midnight passes",
       "+00:00",
       {"10:00:00 (lmgrd) TIMESTAMP 1/2/2015", "23:59:59 (a) OUT: \"f\" u@h",
        "0:00:01 (a) IN: \"f\" u@h"},
       {"2015-01-02T10:00:00Z", "2015-01-02T23:59:59Z", "2015-01-03T00:00:01Z"}},
      {"two-digit years",
       "+00:00",
       {"1:00:00 (lmgrd) TIMESTAMP 3/4/15", "1:00:00 (lmgrd) TIMESTAMP 3/4/95"},
       {"2015-03-04T01:00:00Z", "1995-03-04T01:00:00Z"}},
      {"clocks a few seconds apart stay on their day",
       "+00:00",
       {"21:00:00 (lmgrd) TIMESTAMP 1/2/2015", "21:00:01 (a) OUT: \"f\" u@h",
        "20:59:58 (b) OUT: \"g\" u@h", "21:00:05 (a) IN: \"f\" u@h", "21:10:00 (a) OUT: \"f\" u@h",
        "21:09:58 (b) IN: \"g\" u@h"},
       {"2015-01-02T21:00:00Z", "2015-01-02T21:00:01Z", "2015-01-02T20:59:58Z",
        "2015-01-02T21:00:05Z", "2015-01-02T21:10:00Z", "2015-01-02T21:09:58Z"}},
      {"a later time of day is the same day, also after a quiet day",
       "+00:00",
       {"0:00:10 (lmgrd) TIMESTAMP 1/2/2015", "0:30:05 (a) OUT: \"f\" u@h",
        "23:45:00 (a) IN: \"f\" u@h", "0:10:00 (a) OUT: \"f\" u@h"},
       {"2015-01-02T00:00:10Z", "2015-01-02T00:30:05Z", "2015-01-02T23:45:00Z",
        "2015-01-03T00:10:00Z"}},
      {"an hour back is the next day",
       "+00:00",
       {"17:00:00 (lmgrd) TIMESTAMP 1/2/2015", "9:00:00 (a) OUT: \"f\" u@h",
        "8:59:59 (a) OUT: \"f\" u@h", "7:59:59 (a) OUT: \"f\" u@h"},
       {"2015-01-02T17:00:00Z", "2015-01-03T09:00:00Z", "2015-01-03T08:59:59Z",
        "2015-01-04T07:59:59Z"}},
      {"lines without a time of their own keep the time before",
       "+00:00",
       {"10:00:00 (lmgrd) TIMESTAMP 1/2/2015", "11:00:00 (lmgrd) -----------",
        "12:00:00 (a) OUT: \"f\" u@h"},
       {"2015-01-02T10:00:00Z", "2015-01-02T10:00:00Z", "2015-01-02T12:00:00Z"}},
      {"the repeated hour west of UTC",
       "-05:00 (+01:00 3M2W6D2H-11M1W6D2H)",
       {"0:30:00 (lmgrd) TIMESTAMP 11/1/2015", "1:10:00 (a) OUT: \"f\" u@h",
        "1:59:00 (a) OUT: \"f\" u@h", "1:05:00 (a) IN: \"f\" u@h", "1:30:00 (a) IN: \"f\" u@h",
        "2:00:00 (a) OUT: \"f\" u@h"},
       {"2015-11-01T04:30:00Z", "2015-11-01T05:10:00Z", "2015-11-01T05:59:00Z",
        "2015-11-01T06:05:00Z", "2015-11-01T06:30:00Z", "2015-11-01T07:00:00Z"}},
      {"the repeated hour east of UTC",
       kEuropeZone,
       {"1:30:00 (lmgrd) TIMESTAMP 10/25/2015", "2:10:00 (a) OUT: \"f\" u@h",
        "2:59:00 (a) OUT: \"f\" u@h", "2:10:00 (a) IN: \"f\" u@h", "3:00:00 (a) IN: \"f\" u@h"},
       {"2015-10-24T23:30:00Z", "2015-10-25T00:10:00Z", "2015-10-25T00:59:00Z",
        "2015-10-25T01:10:00Z", "2015-10-25T02:00:00Z"}},
      {"a zone ten hours east",
       "+10:00",
       {"8:00:00 (lmgrd) TIMESTAMP 3/2/2015", "23:30:00 (a) OUT: \"f\" u@h",
        "0:30:00 (a) IN: \"f\" u@h"},
       {"2015-03-01T22:00:00Z", "2015-03-02T13:30:00Z", "2015-03-02T14:30:00Z"}},
      {"spring forward",
       kEuropeZone,
       {"1:30:00 (lmgrd) TIMESTAMP 3/29/2015", "3:10:00 (a) OUT: \"f\" u@h",
        "0:10:00 (a) IN: \"f\" u@h", "5:00:00 (a) OUT: \"f\" u@h"},
       {"2015-03-29T00:30:00Z", "2015-03-29T01:10:00Z", "2015-03-29T22:10:00Z",
        "2015-03-30T03:00:00Z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh installation per case, so the reader state left by one case cannot date the next.
    Installation inst(c.zone);
    // The source's log path is never written: the lines are handed to lineTime directly.
    auto g = inst.collector(inst.config(Installation::source("s", inst.path("none.log"))));
    ASSERT_TRUE(g);
    // lineTime is called with a debug log open; an empty file provides one without lines to read.
    ASSERT_TRUE(Peer::openDebugLog(*g, inst.write("x.log", "")));
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      SCOPED_TRACE(c.lines[i]);
      EXPECT_EQ(Peer::lineTime(*g, c.lines[i]).toUtcText(), c.utcTimes[i]);
    }
    // Closes what the peer opened before the installation goes out of scope at the end of the
    // iteration.
    Peer::closeAll(*g);
  }
}

// The first run dates 1:10 after 1:40 as the second 1 o'clock. The second run must take that from
// the status, so the appended 1:20 is 06:20 UTC, which the status's first line then holds.
TEST(LineTime, ARunStoppedInTheRepeatedHourGoesOnInItsSecondOccurrence) {
  Installation inst("-05:00 (+01:00 3M2W6D2H-11M1W6D2H)");
  const std::string log = inst.path("debug.log");
  const std::string config = inst.config(Installation::source("s", log));
  std::vector<std::string> first = {"0:30:00 (lmgrd) TIMESTAMP 11/1/2015",
                                    "1:40:00 (a) OUT: \"f\" u@h", "1:10:00 (a) IN: \"f\" u@h"};
  inst.write("debug.log", lines(first));
  ASSERT_TRUE(inst.runOnce(config));
  std::vector<std::string> all = first;
  all.push_back("1:20:00 (a) OUT: \"f\" u@h");
  // The whole file is written again with one more line, so the second run has one new line after
  // those already read.
  inst.write("debug.log", lines(all));
  ASSERT_TRUE(inst.runOnce(config));
  std::string data = inst.read("data/flexlog-s-20151101.data");
  // 1:20 after 1:10 of the second occurrence is 06:20 UTC, not 05:20.
  auto status = inst.read("status/0-s.status");
  EXPECT_EQ(status.substr(0, status.find('\n')), std::to_string(utc("2015-11-01T06:20:00Z")));
  // The data log marks the step back into the repeated hour just before the 1:10 line.
  EXPECT_NE(data.find("@DST-end before 2015-11-01T06:10:00Z (2015-11-01T01:10:00)\n1:10:00"),
            std::string::npos)
      << data;
}

TEST(ReadEvents, KeepsTheLinesTheSourceAsksFor) {
  const std::vector<std::string> log = {
      "10:00:00 (lmgrd) TIMESTAMP 1/2/2015",   "10:00:01 (lmgrd) some banner",
      "10:00:02 (adskflex) OUT: \"ACD\" u@h",  "10:00:03 (adskflex) OUT: \"RVT\" u@h",
      "10:00:04 (MLM) OUT: \"MATLAB\" u@h",    "10:00:05 (lmgrd) SHUTDOWN request",
      "10:00:06 (adskflex) lost heartbeat"};
  struct Case {
    const char* name;
    std::string keys;
    std::string rules;  // include/exclude file, empty for none
    std::vector<int> kept;
  } cases[] = {
      {"every line", "", "", {0, 1, 2, 3, 4, 5, 6}},
      {"required only", "required-only(Bool)=\"true\"{}", "", {0, 2, 3, 4, 5}},
      {"skip lines without a time of their own", "skip-ignored(Bool)=\"true\"{}", "",
       {0, 2, 3, 4}},
      {"exclude a feature of every source", "", "*:rvt exclude\n", {0, 1, 2, 4, 5, 6}},
      {"exclude by the daemon, a blank after the colon", "", "ADSKflex: * exclude\n",
       {0, 1, 4, 5, 6}},
      {"the last matching rule decides", "", "*:* exclude\nmlm:matlab include\n",
       {0, 1, 4, 5, 6}},
      {"a rule that names another daemon", "", "snpslmd:* exclude\n", {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst("+00:00");
    std::string extra;
    // The include_exclude key is added only for cases with rules, naming the file just written.
    if (!c.rules.empty()) {
      extra = "include_exclude(FileName)=\"" + inst.write("rules.txt", c.rules) + "\"{}";
    }
    ASSERT_TRUE(inst.runOnce(
        inst.config(Installation::source("s", inst.write("d.log", lines(log)), c.keys), extra)));
    std::vector<std::string> expected;
    for (int i : c.kept) expected.push_back(log[i]);
    EXPECT_EQ(inst.dataLines("flexlog-s-20150102.data"), expected);
  }
}

// At +01:00 the section of the 2nd ends with "@END=" at 00:30 UTC on the 3rd. That is the time of
// the line that opened the new file, not of the last line written.
TEST(ReadEvents, ANewUtcDayEndsTheSectionWithTheNewLinesTime) {
  Installation inst("+01:00");
  const std::string log = inst.write(
      "d.log", lines({"23:00:00 (lmgrd) TIMESTAMP 1/2/2015", "0:30:00 (a) OUT: \"f\" u@h",
                      "1:30:00 (a) IN: \"f\" u@h"}));
  ASSERT_TRUE(inst.runOnce(inst.config(Installation::source("s", log))));
  // 00:30 local is 23:30 UTC of the 2nd; 01:30 local opens the 3rd.
  EXPECT_EQ(inst.dataFiles(),
            (std::vector<std::string>{"flexlog-s-20150102.data", "flexlog-s-20150103.data"}));
  std::string first = inst.read("data/flexlog-s-20150102.data");
  EXPECT_NE(first.find("0:30:00 (a) OUT: \"f\" u@h\n@END=" +
                       std::to_string(utc("2015-01-03T00:30:00Z")) + "\nC2(S2):"),
            std::string::npos)
      << first;
  EXPECT_EQ(inst.dataLines("flexlog-s-20150103.data"),
            (std::vector<std::string>{"1:30:00 (a) IN: \"f\" u@h"}));
}

// The first run writes two January lines. After a resume with a TIMESTAMP a month later, the new
// lines go into the file named for 2015-02-05, and the January file still holds just its two
// lines.
TEST(ReadEvents, AResumeAMonthLaterWritesIntoTheNewMonthsFile) {
  Installation inst("+00:00");
  std::vector<std::string> log = {"10:00:00 (lmgrd) TIMESTAMP 1/5/2015",
                                  "11:00:00 (a) OUT: \"f\" u@h"};
  const std::string path = inst.write("d.log", lines(log));
  const std::string config = inst.config(Installation::source("s", path));
  ASSERT_TRUE(inst.runOnce(config));
  log.push_back("9:00:00 (lmgrd) TIMESTAMP 2/5/2015");
  log.push_back("9:30:00 (a) IN: \"f\" u@h");
  inst.write("d.log", lines(log));
  ASSERT_TRUE(inst.runOnce(config));
  EXPECT_EQ(inst.dataLines("flexlog-s-20150205.data"),
            (std::vector<std::string>{"9:00:00 (lmgrd) TIMESTAMP 2/5/2015",
                                      "9:30:00 (a) IN: \"f\" u@h"}));
  EXPECT_EQ(inst.dataLines("flexlog-s-20150105.data").size(), 2u);
}

// The "started on" line is neither an event nor a server line, so required-only keeps it out of
// the data log. Its date still moves the next line to the 9th.
TEST(ReadEvents, ADroppedStartedOnLineStillDatesTheLinesAfterIt) {
  Installation inst("+00:00");
  const std::string log = inst.write(
      "d.log",
      lines({"10:00:00 (lmgrd) TIMESTAMP 1/2/2015", "11:00:00 (a) OUT: \"f\" u@h",
             "9:00:00 (lmgrd) FLEXnet Licensing (v11) started on h (linux) (1/9/2015)",
             "9:30:00 (a) OUT: \"g\" u@h"}));
  ASSERT_TRUE(
      inst.runOnce(inst.config(Installation::source("s", log, "required-only(Bool)=\"true\"{}"))));
  EXPECT_EQ(inst.dataLines("flexlog-s-20150109.data"),
            (std::vector<std::string>{"9:30:00 (a) OUT: \"g\" u@h"}));
}

}  // namespace
}  // namespace Quorin
