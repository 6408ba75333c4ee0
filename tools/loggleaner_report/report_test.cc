// The report's pieces on small fixtures: reading event lines, dating lines of a section
// around midnight and the end of daylight time, and rebuilding licenses in use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loggleaner_report/license_event.h"
#include "loggleaner_report/section_clock.h"
#include "loggleaner_report/text_format.h"
#include "loggleaner_report/usage_model.h"

namespace Quorin::report {
namespace {

// Each case gives a line, whether parseLicenseEvent accepts it and the fields expected; cases that
// leave out count and detail expect 1 and "". The shapes include a blank before a one-digit hour,
// trailing blanks, a "(N licenses)" count, a bracketed tag and "(SHUTDOWN)" after the client, a
// detail keeping its inner parentheses, a parenthesized block before the client, an unquoted
// feature with ":0.0" dropped from the host, and a user with a space and UTF-8.
TEST(LicenseEvent, ReadsTheFieldsOfEachShape) {
  struct Case {
    const char* line;
    bool ok;
    const char* kind = "";
    const char* vendor = "";
    const char* feature = "";
    const char* user = "";
    const char* host = "";
    std::int64_t count = 1;
    const char* detail = "";
  } cases[] = {
      {" 9:05:03 (adskflex) OUT: \"87048ACD_2015_0F\" alice@pc17  ", true, "OUT", "adskflex",
       "87048ACD_2015_0F", "alice", "pc17"},
      {"10:00:00 (ansyslmd) IN: \"aa_r\" bob@node1 (8 licenses)", true, "IN", "ansyslmd", "aa_r",
       "bob", "node1", 8},
      {"10:00:00 (MSC) IN: \"MSCONE\" u_1@m_2 [MSCONE:ADAMS] (3 licenses) (SHUTDOWN)", true, "IN",
       "MSC", "MSCONE", "u_1", "m_2", 3},
      {"10:00:00 (v) DENIED: \"f\" eve@h1  (Licensed number of users already reached. (-4,342))",
       true, "DENIED", "v", "f", "eve", "h1", 1,
       "Licensed number of users already reached. (-4,342)"},
      {"10:00:00 (v) UNSUPPORTED: \"f_OLD\" (PORT_AT_HOST_PLUS   ) eve@h1  (No such feature. "
       "(-5,346))",
       true, "UNSUPPORTED", "v", "f_OLD", "eve", "h1", 1, "No such feature. (-5,346)"},
      {"10:00:00 (v) QUEUED: \"f\" eve@h1  (Licensed number of users already reached.)", true,
       "QUEUED", "v", "f", "eve", "h1", 1, "Licensed number of users already reached."},
      {"10:00:00 (v) OUT: old_style carol@ws:0.0", true, "OUT", "v", "old_style", "carol", "ws"},
      {"10:00:00 (MLM) IN: \"MATLAB\" Jos\xC3\xA9 Juan@Plasmon", true, "IN", "MLM", "MATLAB",
       "Jos\xC3\xA9 Juan", "Plasmon"},
      {"10:00:00 (v) OUT: \"f\" no-client-here", false},
      {"10:00:00 (v) OUT: \"unclosed", false},
  };
  // The last two lines fail, one for lacking a user@host client and one for an unclosed quote.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LicenseEvent e;
    ASSERT_EQ(parseLicenseEvent(c.line, e), c.ok);
    if (!c.ok) continue;
    EXPECT_STREQ(eventKindName(e.kind), c.kind);
    EXPECT_EQ(e.vendor, c.vendor);
    EXPECT_EQ(e.feature, c.feature);
    EXPECT_EQ(e.user, c.user);
    EXPECT_EQ(e.host, c.host);
    EXPECT_EQ(e.count, c.count);
    EXPECT_EQ(e.detail, c.detail);
  }
}

// A shutdown request and the start of the vendor daemons both return every license. A REMOVING
// line names one client, with the vendor taken from the parentheses and the text after the host's
// ":" dropped. A TIMESTAMP line is kNone.
TEST(LicenseEvent, ServerLinesThatReturnLicenses) {
  EXPECT_EQ(serverAction(" 9:00:00 (lmgrd) SHUTDOWN request from root at node x").kind,
            ServerAction::kAllReturn);
  EXPECT_EQ(serverAction(" 9:00:00 (lmgrd) Starting vendor daemons ... ").kind,
            ServerAction::kAllReturn);
  ServerAction removed =
      serverAction(" 9:00:00 (MLM) REMOVING jdoe@WS-001:/dev/pts/3 from MATLAB because of timeout");
  EXPECT_EQ(removed.kind, ServerAction::kClientRemoved);
  EXPECT_EQ(removed.vendor + "|" + removed.feature + "|" + removed.user + "|" + removed.host,
            "MLM|MATLAB|jdoe|WS-001");
  EXPECT_EQ(serverAction(" 9:00:00 (lmgrd) TIMESTAMP 3/2/2015").kind, ServerAction::kNone);
}

// Lines of one file's day: the candidates of a wall time on that UTC day, the one at or
// after the previous line's instant first.
TEST(SectionClock, DatesLinesAcrossMidnightAndTheRepeatedHour) {
  struct Case {
    const char* name;
    const char* zone;
    const char* day;  // the file's UTC day
    const char* start;
    std::vector<std::string> lines;
    std::vector<std::string> utc;  // one per line that is not a marker
  } cases[] = {
      {"east of UTC: local midnight falls inside the file's UTC day", "+01:00", "2015-03-02",
       "2015-03-02T00:00:00Z",
       {" 1:30:00 (v) OUT: \"f\" a@b", "23:59:59 (v) IN: \"f\" a@b", " 0:00:01 (v) x"},
       {"2015-03-02T00:30:00Z", "2015-03-02T22:59:59Z", "2015-03-02T23:00:01Z"}},
      {"west of UTC: the local evening before is the file's early UTC hours", "-05:00",
       "2015-03-02", "2015-03-02T00:00:00Z",
       {"23:59:59 (v) a", " 0:00:01 (v) b", "10:00:00 (v) c"},
       {"2015-03-02T04:59:59Z", "2015-03-02T05:00:01Z", "2015-03-02T15:00:00Z"}},
      {"west of UTC, daylight time ends: the hour 01:xx comes twice",
       "-05:00 (+01:00 3M2W6D2H-11M1W6D2H)", "2015-11-01", "2015-11-01T05:00:00Z",
       {" 1:10:00 (v) a", " 1:59:00 (v) b",
        "@DST-end before 2015-11-01T06:10:00Z (2015-11-01T01:10:00)", " 1:10:00 (v) c",
        " 2:00:00 (v) d"},
       {"2015-11-01T05:10:00Z", "2015-11-01T05:59:00Z", "2015-11-01T06:10:00Z",
        "2015-11-01T07:00:00Z"}},
      {"a line a little out of order stays on its day", "+00:00", "2015-03-02",
       "2015-03-02T10:00:00Z", {"10:05:00 (v) a", "10:03:00 (v) b"},
       {"2015-03-02T10:05:00Z", "2015-03-02T10:03:00Z"}},
      {"a line without a time of day takes the one before", "+00:00", "2015-03-02",
       "2015-03-02T10:00:00Z", {"10:05:00 (v) a", "(v) continued"},
       {"2015-03-02T10:05:00Z", "2015-03-02T10:05:00Z"}},
  };
  // Steps whole days from a fixed start until utcText shows the same date, then adds the time of
  // day; a date outside that span gives -1.
  auto seconds = [](const std::string& text) {
    for (std::int64_t t = 1420070400; t < 1480000000; t += 86400) {
      if (utcText(t).substr(0, 10) == text.substr(0, 10)) {
        return t + std::stoi(text.substr(11, 2)) * 3600 + std::stoi(text.substr(14, 2)) * 60 +
               std::stoi(text.substr(17, 2));
      }
    }
    return std::int64_t{-1};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimeZone zone;
    zone.parseRules(c.zone);
    // At +01:00, " 1:30:00" reads as 00:30Z and the later " 0:00:01" as the next local date,
    // 23:00:01Z, still on the file's UTC day. In the daylight case the marker moves the clock to
    // 06:10Z, so the second " 1:10:00" lands an hour after the first.
    SectionClock clock(zone, seconds(std::string(c.day) + "T00:00:00Z") / 86400, seconds(c.start));
    std::vector<std::string> got;
    for (const auto& line : c.lines) {
      // Markers give no instant, so each expected list has one entry per other line.
      if (!clock.takeMarker(line)) got.push_back(utcText(clock.instantOf(line)));
    }
    EXPECT_EQ(got, c.utc);
  }
}

// Vendor, feature and host are fixed, so every event falls on one feature and clients differ only
// by user.
LicenseEvent ev(std::int64_t utc, EventKind kind, const char* user, std::int64_t count = 1) {
  LicenseEvent e;
  e.utc = utc;
  e.kind = kind;
  e.vendor = "v";
  e.feature = "f";
  e.user = user;
  e.host = "h";
  e.count = count;
  return e;
}

// Day 0 is 1970-01-01; one source, one feature.
TEST(UsageModel, RebuildsLicensesInUsePerDay) {
  constexpr std::int64_t H = 3600, D = 86400;
  UsageModel model({});
  model.event("s", ev(1 * H, EventKind::kOut, "a", 2));
  model.event("s", ev(2 * H, EventKind::kOut, "b"));
  model.event("s", ev(3 * H, EventKind::kIn, "a"));        // returns a's 2
  model.event("s", ev(4 * H, EventKind::kIn, "nobody"));   // an IN without its OUT
  model.event("s", ev(5 * H, EventKind::kDenied, "c"));
  // b keeps its license through day 1, which has no events, until a restart on day 2.
  ServerAction restart;
  restart.kind = ServerAction::kAllReturn;
  // Advancing to the restart closes day 0, writes a row for the quiet day 1 while b holds a
  // license, and returns b's license after 6 hours of day 2.
  model.serverAction("s", 2 * D + 6 * H, restart);
  model.event("s", ev(2 * D + 7 * H, EventKind::kOut, "a"));
  model.endSource("s", 2 * D + 9 * H);
  const std::vector<UsageRow> rows = model.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].checkouts, 2);
  EXPECT_EQ(rows[0].denials, 1);
  // Only a and b checked out; c was denied and "nobody" only returned.
  EXPECT_EQ(rows[0].users, 2);
  // a's 2 licenses at 1h plus b's one at 2h make 3.
  EXPECT_EQ(rows[0].peakInUse, 3);
  EXPECT_EQ(rows[0].peakAt, 2 * H);
  // 2 licenses 1h-3h, 1 license 2h-24h.
  EXPECT_DOUBLE_EQ(rows[0].licenseHours, 4 + 22);
  EXPECT_EQ(rows[1].periodStart, D);
  EXPECT_EQ(rows[1].peakInUse, 1);
  EXPECT_EQ(rows[1].peakAt, D);
  EXPECT_DOUBLE_EQ(rows[1].licenseHours, 24);
  EXPECT_EQ(rows[2].peakInUse, 1);  // b's license carried in, then a's after the restart
  EXPECT_EQ(rows[2].peakAt, 2 * D);
  EXPECT_DOUBLE_EQ(rows[2].licenseHours, 6 + 2);
  ASSERT_EQ(model.ends().size(), 1u);
  // a's license from 7h on day 2 is still out; the IN by "nobody" had no OUT.
  EXPECT_EQ(model.ends()[0].inUse, 1);
  EXPECT_EQ(model.ends()[0].inWithoutOut, 1);
  const std::vector<UserHours> top = model.topUsers(5);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].user, "b");
  // b's license ran from 2h on day 0 to 6h on day 2; a had 2 licenses for 2 hours, then 1 for 2
  // hours.
  EXPECT_DOUBLE_EQ(top[0].licenseHours, 22 + 24 + 6);
  EXPECT_DOUBLE_EQ(top[1].licenseHours, 4 + 2);
}

// Two checkouts by client a@h and one by b. The REMOVING line returns both of a's, so a's later IN
// counts as one without an OUT, and the peak of 3 stays.
TEST(UsageModel, TimeoutReturnsOneClientsLicenses) {
  UsageModel model({});
  model.event("s", ev(100, EventKind::kOut, "a"));
  model.event("s", ev(200, EventKind::kOut, "a"));
  model.event("s", ev(300, EventKind::kOut, "b"));
  ServerAction removed{ServerAction::kClientRemoved, "v", "f", "a", "h"};
  model.serverAction("s", 400, removed);
  model.event("s", ev(500, EventKind::kIn, "a"));  // nothing left to return
  model.endSource("s", 600);
  EXPECT_EQ(model.ends()[0].inUse, 1);
  EXPECT_EQ(model.ends()[0].inWithoutOut, 1);
  EXPECT_EQ(model.rows()[0].peakInUse, 3);
}

// In the JSON case, the lone byte 0xE9 starts no valid sequence and becomes 0xC3 0xA9. The valid
// 0xC3 0xA9 after "t" is kept.
TEST(TextFormat, QuotesForEachOutput) {
  EXPECT_EQ(utcText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(periodText(1425283503, true), "2015-03-02T08");
  EXPECT_EQ(csvField("(-4,342)"), "\"(-4,342)\"");
  EXPECT_EQ(csvField("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(jsonString("\xE9t\xC3\xA9\n"), "\"\xC3\xA9t\xC3\xA9\\u000a\"");
  EXPECT_EQ(labelValue("a\"b\\"), "a\\\"b\\\\");
  EXPECT_EQ(htmlText("<a&b>"), "&lt;a&amp;b&gt;");
}

}  // namespace
}  // namespace Quorin::report
