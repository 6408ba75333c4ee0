/*
 * Tests the start searches in the debug log: by the first date, by the last clock time, and by the
 * time of the last collected line once the log is replaced. Most tests build an Installation in
 * the +00:00 zone, write a log, run the collector and compare the lines that reached the data
 * files. SearchLastClockTime instead drives the gleaner through the test peer, opening a log and
 * calling the search itself, then checks its state and reader position. Where a test runs twice,
 * the first run writes the status that the second one reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector/collector_test_util.h"
#include "core/strings.h"

namespace Quorin {
namespace {

using Peer = LogGleanerTestPeer;

// Both lines before the TIMESTAMP have clocks more than an hour later than its 0:10, so they are
// dated the day before. That puts 23:50 and 23:55 in the 2015-03-01 data file and the rest in
// 2015-03-02.
TEST(SearchByDate, StartsAtTheFirstLineAndDatesLinesBeforeTheFirstDate) {
  Installation inst("+00:00");
  std::vector<std::string> log = {"23:50:00 (a) OUT: \"f\" u@h", "23:55:00 (a) IN: \"f\" u@h",
                                  "0:10:00 (lmgrd) TIMESTAMP 3/2/2015", "0:20:00 (a) OUT: \"f\" u@h"};
  ASSERT_TRUE(inst.runOnce(inst.config(Installation::source("s", inst.write("d.log", lines(log))))));
  EXPECT_EQ(inst.dataLines("flexlog-s-20150301.data"),
            (std::vector<std::string>{log[0], log[1]}));
  EXPECT_EQ(inst.dataLines("flexlog-s-20150302.data"),
            (std::vector<std::string>{log[2], log[3]}));
}

TEST(SearchByDate, ALogWithoutDatesIsNotReadYet) {
  Installation inst("+00:00");
  const std::string path = inst.write("d.log", lines({"10:00:00 (a) OUT: \"f\" u@h"}));
  const std::string config = inst.config(Installation::source("s", path));
  // With no dated line, searchByDate fails, so this run writes neither data nor a status file. The
  // next run therefore starts from the beginning again.
  ASSERT_TRUE(inst.runOnce(config));
  EXPECT_TRUE(inst.dataFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(inst.path("status/0-s.status")));
  // Once a date appears, the lines before it are read too.
  inst.write("d.log", lines({"10:00:00 (a) OUT: \"f\" u@h", "10:05:00 (lmgrd) TIMESTAMP 3/2/2015"}));
  ASSERT_TRUE(inst.runOnce(config));
  EXPECT_EQ(inst.allDataLines().size(), 2u);
}

TEST(SearchLastClockTime, StartsAtTheEndWithTheLastLinesCounted) {
  Installation inst("+00:00");
  auto g = inst.collector(inst.config(Installation::source(
      "s", inst.path("d.log"), "timestamp-correction(Bool)=\"true\"{}")));
  ASSERT_TRUE(g);
  // The last two lines share 00:00:01, a time that has passed today whenever the test
  // runs, so the status is today at that time with a count of 2.
  std::string log = lines({"9:00:00 (lmgrd) TIMESTAMP 3/2/2015", "0:00:00 (a) OUT: \"f\" u@h",
                           "0:00:01 (a) IN: \"f\" u@h", "0:00:01 (b) IN: \"g\" u@h"});
  ASSERT_TRUE(Peer::openDebugLog(*g, inst.write("d.log", log)));
  // The search ignores the TIMESTAMP and walks back from the end while lines share the last clock
  // time, which gives two lines at 0:00:01.
  ASSERT_TRUE(Peer::searchLastClockTime(*g));
  DateTime today;
  today.alignDown(TimeSpan(86400));
  EXPECT_EQ(Peer::state(*g).lastRecordTime.seconds(), today.seconds() + 1);
  EXPECT_EQ(Peer::state(*g).sameTimeCount, 2);
  // The reader stops after the last whole line, so nothing now in the log is collected.
  EXPECT_EQ(Peer::readerPosition(*g), static_cast<std::int64_t>(log.size()));
  Peer::closeAll(*g);

  // A last line later than now was written yesterday.
  ASSERT_TRUE(Peer::openDebugLog(*g, inst.write("late.log", "23:59:59 (a) OUT: \"f\" u@h\n")));
  // When 23:59:59 today is still to come, the search moves it back a day. Either way the time is
  // never after now and lies within the last 86400 seconds.
  ASSERT_TRUE(Peer::searchLastClockTime(*g));
  DateTime now;
  EXPECT_LE(Peer::state(*g).lastRecordTime.seconds(), now.seconds());
  EXPECT_GT(Peer::state(*g).lastRecordTime.seconds(), now.seconds() - 86400);
  Peer::closeAll(*g);
}

// A replaced log: the status describes the old one, so the search finds the first line
// not yet collected by its time.
TEST(SearchByTime, FindsTheFirstLineNotCollected) {
  const std::vector<std::string> common = {
      "9:00:00 (lmgrd) FLEXnet Licensing (v11) started on h (linux) (3/2/2015)",
      "10:00:00 (a) OUT: \"f\" u@h", "10:00:00 (a) OUT: \"g\" u@h", "10:00:00 (a) OUT: \"h\" u@h"};
  // In the second case the status counts three lines at 10:00:00 with their hash, so those three
  // are skipped and only the fourth is read. In the third, the new log has just two lines at that
  // second, fewer than counted, so reading restarts at the first of them. In the fourth and sixth,
  // the lines with no own date at the start are kept with what follows and read from the log's
  // start. In the fifth, the one line matches the count but not the full-line hash, so it is read
  // again.
  struct Case {
    const char* name;
    std::vector<std::string> old;       // the first log, read in full
    std::vector<std::string> replaced;  // the log that replaced it
    std::vector<std::string> read;      // what the second run collects
  } cases[] = {
      {"the old lines, then new ones", common,
       {common[0], common[1], common[2], common[3], "10:00:00 (a) IN: \"f\" u@h",
        "11:00:00 (a) IN: \"g\" u@h"},
       {"10:00:00 (a) IN: \"f\" u@h", "11:00:00 (a) IN: \"g\" u@h"}},
      {"three lines of one second collected, four there", common,
       {common[0], common[1], common[2], common[3], "10:00:00 (b) OUT: \"x\" v@h"},
       {"10:00:00 (b) OUT: \"x\" v@h"}},
      {"a new log whose first lines have the last collected second", common,
       {"10:00:00 (lmgrd) FLEXnet Licensing (v11) started on h (linux) (3/2/2015)",
        "10:00:00 (lmgrd) banner", "10:00:01 (a) OUT: \"k\" u@h"},
       {"10:00:00 (lmgrd) FLEXnet Licensing (v11) started on h (linux) (3/2/2015)",
        "10:00:00 (lmgrd) banner", "10:00:01 (a) OUT: \"k\" u@h"}},
      {"a new log starting later, banner lines first", common,
       {"12:00:00 (lmgrd) -----", "12:00:00 (lmgrd) FLEXnet Licensing (v11) started on h (linux) "
                                  "(3/2/2015)", "12:30:00 (a) OUT: \"k\" u@h"},
       {"12:00:00 (lmgrd) -----", "12:00:00 (lmgrd) FLEXnet Licensing (v11) started on h (linux) "
                                  "(3/2/2015)", "12:30:00 (a) OUT: \"k\" u@h"}},
      {"lines of one second that differ only after their first 48 bytes",
       {common[0], "10:00:00 (adskflex) OUT: \"Autodesk_Inventor_Pro\" someone@WS-0001"},
       {common[0], "10:00:00 (adskflex) OUT: \"Autodesk_Inventor_Pro\" someone@WS-0002",
        "11:00:00 (a) IN: \"g\" u@h"},
       {"10:00:00 (adskflex) OUT: \"Autodesk_Inventor_Pro\" someone@WS-0002",
        "11:00:00 (a) IN: \"g\" u@h"}},
      {"a log without any date after the collected one", common,
       {"11:00:00 (a) OUT: \"k\" u@h", "11:30:00 (a) IN: \"k\" u@h"},
       {"11:00:00 (a) OUT: \"k\" u@h", "11:30:00 (a) IN: \"k\" u@h"}},
  };
  // Each case uses a fresh installation. Its first run must collect the old log whole, so that the
  // status describes exactly that log.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst("+00:00");
    const std::string path = inst.write("d.log", lines(c.old));
    const std::string config = inst.config(Installation::source("s", path));
    ASSERT_TRUE(inst.runOnce(config));
    const auto before = inst.allDataLines();
    ASSERT_EQ(before, c.old);
    inst.write("d.log", lines(c.replaced));
    ASSERT_TRUE(inst.runOnce(config));
    auto after = inst.allDataLines();
    // Only the lines that the second run added are compared.
    after.erase(after.begin(), after.begin() + static_cast<long>(before.size()));
    EXPECT_EQ(after, c.read);
  }
}

TEST(SearchByTime, RecognisesTheLinesOfAStatusWrittenByAnEarlierVersion) {
  // Earlier versions hashed the first 48 bytes of each line of the last second.
  const std::vector<std::string> old = {
      "9:00:00 (lmgrd) FLEXnet Licensing (v11) started on h (linux) (3/2/2015)",
      "10:00:00 (adskflex) OUT: \"Autodesk_Inventor_Pro\" someone@WS-0001",
      "10:00:00 (adskflex) OUT: \"Autodesk_Inventor_Pro\" someone@WS-0002"};
  Installation inst("+00:00");
  const std::string path = inst.write("d.log", lines(old));
  const std::string config = inst.config(Installation::source("s", path));
  ASSERT_TRUE(inst.runOnce(config));
  std::string status = inst.read("status/0-s.status");
  std::vector<std::string> fields = split(status, '\n');
  ASSERT_GE(fields.size(), 8u);
  fields[7] = std::to_string(lineHashOfFirstBytes(old[2], lineHashOfFirstBytes(old[1], 0)));
  std::string patched;
  for (std::size_t i = 0; i < 8; ++i) patched += fields[i] + "\n";
  inst.write("status/0-s.status", patched);
  // A new log (its first bytes differ) that holds the same lines and one more.
  std::vector<std::string> replaced = {"8:59:59 (lmgrd) -----"};
  replaced.insert(replaced.end(), old.begin(), old.end());
  replaced.push_back("10:00:00 (a) IN: \"k\" u@h");
  inst.write("d.log", lines(replaced));
  ASSERT_TRUE(inst.runOnce(config));
  auto all = inst.allDataLines();
  // The two 10:00:00 lines match by their first-byte hash and are skipped, leaving the three old
  // lines plus the one new line.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all.back(), "10:00:00 (a) IN: \"k\" u@h");
}

}  // namespace
}  // namespace Quorin
