/*
 * Checks the line rules against the wildcard patterns that define them. The reference functions
 * run the matcher alone, and expectSameAsPatterns compares each rule's answer for one line with
 * theirs. Lines come from a hand-picked list, from random joins of pattern fragments, and from
 * every line of bundled and shared debug logs, each taken with and without a trailing carriage
 * return. Two table tests check the values read out of lines: time of day, stated date, feature
 * and daemon.
 */
#include "datalog/line_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "wildcard/wildcard.h"

namespace Quorin {
namespace {

// The rules as the patterns state them, through the wildcard matcher alone: the scan in
// line_rules.cc must give the same answers.
LineKind referenceKind(const std::string& line) {
  // Event patterns are tried before server patterns, so a line matching both is an event. For
  // example, "9:05:03 (adskflex) OUT: \"TIMESTAMP\" SHUTDOWN@REMOVING" matches "?* OUT: ?*" and
  // never reaches "*SHUTDOWN*".
  static const char* kEvents[] = {"?* IN: ?*",       "?* OUT: ?*",         "?* UPGRADE: ?*",
                                  "?* QUEUED: ?*",   "?* DEQUEUED: ?*",    "?* UNSUPPORTED: ?*",
                                  "?* DENIED:?*"};
  static const char* kServers[] = {"*(lmgrd) FLEXlm*", "*(*) TIMESTAMP *", "*REMOVING*",
                                   "*SHUTDOWN*", "*Starting vendor daemons*"};
  for (const char* p : kEvents) {
    if (matchWildcard(p, line)) return LineKind::kEvent;
  }
  for (const char* p : kServers) {
    if (matchWildcard(p, line)) return LineKind::kServer;
  }
  return LineKind::kOther;
}

bool referenceOwnTime(const std::string& line) {
  static const char* kMarks[] = {"(lmgrd) FLEXlm",          "(lmgrd) FLEXnet",
                                 ") TIMESTAMP ",            ") Server started on ",
                                 "Starting vendor daemons", "Shutdown requested",
                                 "shutting down"};
  for (const char* m : kMarks) {
    if (line.find(m) != std::string::npos) return true;
  }
  // Only lines without any of the literal marks reach the two wildcard patterns.
  return matchWildcard("*started on* (?*/?*/?*)*", line) ||
         matchWildcard("?*:?*:?* (?*) ?*: \"*", line);
}

// The stated date as the rule says, searching the text for its markers.
std::string referenceDate(const std::string& line) {
  std::string text;
  // The first "TIMESTAMP" anywhere counts, even inside a daemon's parentheses or a quoted feature.
  // The date text starts 10 characters later, past the word and the one character after it.
  const auto stamp = line.find("TIMESTAMP");
  if (stamp != std::string::npos) {
    // A line ending right after "TIMESTAMP" has no date text; for "TIMESTAMP" alone, 0 + 10 > 9
    // gives "none".
    if (stamp + 10 > line.size()) return "none";
    text = line.substr(stamp + 10);
  } else if (line.find(") started on ") != std::string::npos && line.back() == ')') {
    const auto open = line.rfind('(');
    // This takes the inside of the last parentheses, dropping the "(" and the final ")". For "h
    // (1/2/2015)" it yields "1/2/2015".
    text = line.substr(open + 1, line.size() - open - 2);
  } else {
    return "none";
  }
  int y = 0, m = 0, d = 0;
  // statedDate's own reading of the date text is tested below; here only which text.
  if (!statedDate("x TIMESTAMP " + text, y, m, d)) return "none";
  return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
}

void expectSameAsPatterns(const std::string& line) {
  // One scan serves every rule, as in the reader; each rule is then judged against the pattern
  // answer for the same line.
  const LineFacts facts = scanLine(line);
  ASSERT_EQ(classifyLine(line, facts), referenceKind(line)) << line;
  ASSERT_EQ(hasOwnTime(line, facts), referenceOwnTime(line)) << line;
  ASSERT_EQ(isVendorStartLine(line, facts), matchWildcard("*(lmgrd) Started *", line)) << line;
  ASSERT_EQ(mentionsServerStart(facts), line.find(") Server started on ") != std::string::npos)
      << line;
  int y = 0, m = 0, d = 0;
  const std::string date = statedDate(line, facts, y, m, d)
                               ? std::to_string(y) + "-" + std::to_string(m) + "-" +
                                     std::to_string(d)
                               : "none";
  ASSERT_EQ(date, referenceDate(line)) << line;
  // The scan reads a time of day only for usual event lines; when it did, the time must equal the
  // one timeOfDay reads from the whole line.
  if (facts.hour >= 0) {
    int h = 0, mi = 0, se = 0;
    ASSERT_TRUE(timeOfDay(line, h, mi, se)) << line;
    ASSERT_EQ((std::vector<int>{facts.hour, facts.minute, facts.second}),
              (std::vector<int>{h, mi, se}))
        << line;
  }
}

// The lines aim at edges of the patterns. These include nothing after the marker, "DENIED:"
// without a space, a marker preceded by other letters ("XQUEUED"), and server words inside quotes
// or parentheses of event lines.
TEST(LineRules, AnswerAsThePatternsDoForHandPickedLines) {
  const char* lines[] = {
      "9:05:03 (adskflex) OUT: \"ACD\" jdoe@WS-1",
      "9:05:03 (adskflex) IN: \"ACD\" jdoe@WS-1",
      "9:05:03 (adskflex) DENIED:\"ACD\" x",
      "9:05:03 (adskflex) DENIED:",
      "9:05:03 (adskflex) OUT: ",
      " OUT: x",
      "x OUT:  ",
      "9:05:03 (adskflex) DEQUEUED: \"A\" u@h",
      "9:05:03 (adskflex) XQUEUED: \"A\" u@h",
      "9:05:03 (lmgrd) FLEXlm (v9) started on host (1/2/2015)",
      "9:05:03 (lmgrd) FLEXnet Licensing started on host (linux) (3/2/2015)",
      "9:05:03 (lmgrd) TIMESTAMP 3/2/2015",
      "9:05:03 (adskflex) TIMESTAMP 3/2/2015",
      "TIMESTAMP 3/2/2015",
      "9:05:03 (lmgrd) Starting vendor daemons ...",
      "9:05:03 (lmgrd) Started adskflex (internet tcp_port 2080 pid 1)",
      "9:05:03 (lmgrd) SHUTDOWN request from root",
      "9:05:03 (adskflex) Shutdown requested by lmgrd",
      "9:05:03 (adskflex) REMOVING jdoe@h from ACD because of timeout",
      "9:05:03 (adskflex) Server started on host for: A B",
      "9:05:03 (adskflex) shutting down",
      "::::: ( ) : \"",
      "a:b:c (d) e: \"",
      "a:b:c (d) e:\"",
      "1:2:3 (x)  : \"q",
      "9:05:03 (adskflex) OUT: \"TIMESTAMP\" SHUTDOWN@REMOVING",
      "9:05:03 (adskflex) OUT: \"f\" u@h TIMESTAMP 3/4/2015",
      "9:05:03 (TIMESTAMP) OUT: \"f\" u 1/2/2015",
      "9:05:03 (a) OUT: \"f\" u (x) started on h (1/2/2015)",
      "9:05:03 (a) IN: \"f\" u (x) Server started on h",
      "9:05:03 (a) DENIED: \"f\" u (TIMESTAMP)",
      "19:05:03 (a) OUT: \"f\"",
      "19:05:03 (a) OUT: \"",
      "19:05:03 (a b) OUT: \"f\" u",
      "19:05:03 (a:b) OUT: \"f\" u",
      "1:2:3 (a) OUT: \"f\" u",
      "9:05:03 (a)  OUT: \"f\" u",
      "",
      ":",
      "(lmgrd) Started ",
      "x (lmgrd) Started ",
  };
  for (const char* l : lines) expectSameAsPatterns(l);
}

TEST(LineRules, AnswerAsThePatternsDoForRandomLines) {
  // Texts made of the characters the patterns care about, so that near misses abound.
  const std::vector<std::string> pieces = {
      "9:05:03 (a) ", "12:00:00 (lmgrd) ", ": \"",
      ":", " ", "(", ")", "\"", "a", "9", "IN", "OUT", "DENIED", "QUEUED", "DE", "UN",
      "SUPPORTED", "UPGRADE", "TIMESTAMP", "(lmgrd) ", "FLEXlm", "FLEXnet", "Started ",
      "started on", "Server", "Starting vendor daemons", "Shutdown requested", "shutting down",
      "REMOVING", "SHUTDOWN", "/", "1/2/3", ": \"", ") ", " (", "S", "s", "T", "R"};
  // A fixed seed gives the same 100000 lines on every run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  for (int i = 0; i < 100000; ++i) {
    std::string line;
    // n ranges from 0 to 13, so empty lines are among the inputs.
    int n = static_cast<int>(rng() % 14);
    for (int k = 0; k < n; ++k) line += pieces[rng() % pieces.size()];
    expectSameAsPatterns(line);
  }
}

// Every line of the log at `path`, with a carriage return before its "\n" and, as the
// reader gets it, without.
void expectEveryLineSameAsPatterns(const std::string& path) {
  SCOPED_TRACE(path);
  std::string text = testing::readFile(path);
  ASSERT_FALSE(text.empty());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; a text ending in "\n" yields no
    // extra empty line, since start then equals the size.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    expectSameAsPatterns(line);
    // Only one trailing carriage return is removed, matching the second form the rules must
    // handle.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      expectSameAsPatterns(line);
    }
    start = end + 1;
  }
}

TEST(LineRules, AnswerAsThePatternsDoForOurCrLfLog) {
  expectEveryLineSameAsPatterns(testing::bundledFixture("debuglogs/crlf-utf8-users.log"));
}

TEST(LineRules, AnswerAsThePatternsDoForRealLogs) {
  const std::string dir = testing::sharedFixture("real/debuglogs");
  LG_SKIP_WITHOUT_SHARED(dir);
  // Every file in the shared directory is taken as a debug log, whatever its name.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    expectEveryLineSameAsPatterns(entry.path().string());
  }
}

TEST(LineRules, TimeOfDayAndStatedDate) {
  struct Case {
    const char* line;
    bool hasTime;
    int h, m, s;
    bool hasDate;
    int y, mo, d;
  } cases[] = {
      {"9:05:03 (lmgrd) TIMESTAMP 3/2/2015", true, 9, 5, 3, true, 2015, 3, 2},
      {"23:59:59 (x) TIMESTAMP 1/2/15", true, 23, 59, 59, true, 2015, 1, 2},
      {"0:00:01 (x) TIMESTAMP 12/31/95", true, 0, 0, 1, true, 1995, 12, 31},
      {" 7:08:09 (lmgrd) FLEXnet Licensing (v11.16) started on h (linux) (4/5/2016)", true, 7, 8,
       9, true, 2016, 4, 5},
      {"7:08:09 (lmgrd) FLEXnet Licensing started on h (linux) (4/5/2016)", true, 7, 8, 9, false,
       0, 0, 0},
      {"10:00 (x) OUT: \"a\"", false, 0, 0, 0, false, 0, 0, 0},
      {"a:b:c (x) TIMESTAMP 13/1/2015", true, 0, 0, 0, false, 0, 0, 0},
      {"1:2:3:4 (x) TIMESTAMP x/y", true, 1, 2, 3, false, 0, 0, 0},
      {"12:30:45 (x) started on h (1/2/2015", true, 12, 30, 45, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int h = -1, m = -1, s = -1;
    EXPECT_EQ(timeOfDay(c.line, h, m, s), c.hasTime);
    if (c.hasTime) {
      EXPECT_EQ((std::vector<int>{h, m, s}), (std::vector<int>{c.h, c.m, c.s}));
    }
    int y = 0, mo = 0, d = 0;
    EXPECT_EQ(statedDate(c.line, y, mo, d), c.hasDate);
    if (c.hasDate) {
      EXPECT_EQ((std::vector<int>{y, mo, d}), (std::vector<int>{c.y, c.mo, c.d}));
    }
  }
}

TEST(LineRules, FeatureAndDaemonOfEventLines) {
  struct Case {
    const char* line;
    const char* feature;
    const char* daemon;
  } cases[] = {
      {"9:05:03 (adskflex) OUT: \"85536ACD_2016_0F\" jdoe@WS-1", "85536ACD_2016_0F", "adskflex"},
      {"9:05:03 (MLM) IN: MATLAB jdoe@h", "MATLAB", "MLM"},
      {"9:05:03 (MLM) DENIED:\"x y\" u", "x y", "MLM"},
      {"9:05:03 (MLM) OUT: ab", "", "MLM"},
      {"no parentheses: \"x\"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(eventFeature(c.line), c.feature);
    EXPECT_EQ(lineDaemon(c.line), c.daemon);
  }
}

}  // namespace
}  // namespace Quorin
