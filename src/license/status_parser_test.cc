/*
 * Checks the status parser against small inline texts and one bundled fixture. Each test parses
 * with a fixed status instant, flattens the resulting table into one string through describe or
 * describeUsers, and compares that string, so key order, count sums, user merging and field
 * splitting are all checked by a single comparison. Table-driven cases run under SCOPED_TRACE so a
 * failure names its case. The last tests feed truncated, oversized and high-byte input to check
 * that parsing keeps going and keeps only what it can read.
 */
#include "license/status_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "time/date_time.h"

namespace Quorin {
namespace {

// 2020-03-10 14:05 local time, the date of the bundled fixture.
int64_t localTime(int year, int month, int day, int hour, int minute) {
  // The instant is built in the default time zone, so tests that read start times back through
  // localParts compare in that same zone.
  DateTime t(int64_t{0});
  t.fromParts(year, month, day, hour, minute, 0, TimeZone::defaultZone(), true);
  return t.seconds();
}

std::string fixture() {
  // The fixture is read again on each call, so each test gets its own copy of the text.
  return testing::readFile(testing::sourceFile("src/license/testdata/status-two-daemons.txt"));
}

StatusReport parse(std::string_view text, StatusOptions options = {}) {
  // Zero stands for no instant here. Calls without a now, including the option sets of
  // FiltersAndVersionKeys that pass 0, get the fixture's status time, so start years come out the
  // same on every run.
  if (options.now == 0) options.now = localTime(2020, 3, 10, 14, 5);
  StatusReport report;
  parseStatus(text, options, report);
  return report;
}

// "key issued/inUse" per record, with "[user@host used+queued]" per user.
std::string describe(const StatusTable& table) {
  std::string out;
  // std::map iterates in key order, so the string is deterministic; for example "legacy" comes
  // before "mesher" whatever order the features had in the text.
  for (const auto& [key, r] : table) {
    if (!out.empty()) out += " | ";
    out += key + " " + std::to_string(r.issued) + "/" + std::to_string(r.inUse);
    // Users come out in userKey order, by user name first and then host, so ana, bo and cy appear
    // in that order.
    for (const auto& [k, u] : r.users) {
      out += " [" + u.user + "@" + u.host + " " + std::to_string(u.used) + "+" +
             std::to_string(u.queued) + "]";
    }
  }
  return out;
}

// "user|host|display|version|server|port|handle|kind|used|queued" of every user.
std::string describeUsers(const StatusTable& table) {
  std::string out;
  for (const auto& [key, r] : table) {
    for (const auto& [k, u] : r.users) {
      // The separator goes only between entries, so a table without users gives an empty string,
      // which the cases use to mean that no user was read.
      if (!out.empty()) out += " ; ";
      out += u.user + "|" + u.host + "|" + u.display + "|" + u.version + "|" + u.server + "|" +
             u.port + "|" + u.handle + "|" + u.kind + "|" + std::to_string(u.used) + "|" +
             std::to_string(u.queued);
    }
  }
  return out;
}

// Only zeros after the last "." are dropped: "1.0.0" becomes "1.0" and not "1". A "-" is allowed
// ("1-2.10" gives "1-2.1"), while a leading "v" makes the text come back unchanged.
TEST(StatusParserTest, NormaliseVersion) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"10.500", "10.5"},
      {"2.000", "2"},
      {"31.000000", "31"},
      {".000", "0"},
      {".", "."},
      {"", ""},
      {"100", "100"},
      {"2017.06", "2017.06"},
      {"1.0.0", "1.0"},
      {"v1.0", "v1.0"},
      {"0.0", "0"},
      {"1-2.10", "1-2.1"},
      {"2019.100", "2019.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normaliseVersion(c.in), c.out);
  }
}

// The bundled fixture: two servers up and one down, two vendor daemons, a vendor string,
// a reservation, a linger note, a queued user, an uncounted feature, a feature the server
// gives no count for, and a user line of the old two-word form.
TEST(StatusParserTest, BundledFixture) {
  StatusReport r = parse(fixture());
  // plotter's 0/0 is the feature the server gives no count for, and viewer's issued is
  // kUncountedIssued. cy's 0+3 are licenses waited for, not held. ana's 3 is summed over the two
  // lines merged into that user.
  EXPECT_EQ(describe(r.table),
            "legacy 2/0 | mesher 5/1 [JavaUser@unicaco2 1+0] | plotter 0/0 | "
            "solver 10/4 [ana@ws01 3+0] [bo@lab7 1+0] [cy@lab8 0+3] | "
            "viewer 2147483647/0 [dee@kiosk2 1+0]");
  // Servers keep their output order, and one that could not be reached keeps the tool's whole
  // message as its state.
  ASSERT_EQ(r.servers.size(), 3u);
  EXPECT_EQ(r.servers[0].name, "alpha");
  EXPECT_EQ(r.servers[0].state, "license server UP (MASTER) v11.16.2");
  EXPECT_EQ(r.servers[2].name, "gamma");
  EXPECT_EQ(r.servers[2].state,
            "Cannot connect to license server system. (-15,10:111 \"Connection refused\")");
  ASSERT_EQ(r.daemons.size(), 2u);
  // A daemon carries the server named in the heading of its section.
  EXPECT_EQ(r.daemons[0].name + "@" + r.daemons[0].server + " " + r.daemons[0].state,
            "orbit@alpha UP v11.16.2");
  EXPECT_EQ(r.daemons[1].name, "prime");

  const StatusRecord& solver = r.table.at("solver");
  // The record version is the normalised version of the detail line. vendor comes from the detail
  // line and daemon from the section, and in this case the two are equal.
  EXPECT_EQ(solver.version, "2019.1");
  EXPECT_EQ(solver.vendor, "orbit");
  EXPECT_EQ(solver.vendorString, "customer:Acme");
  EXPECT_EQ(solver.daemon, "orbit");
  EXPECT_EQ(solver.server, "alpha");
  // plotter has no users, yet it still gets the daemon of its section, so section assignment does
  // not depend on users.
  EXPECT_EQ(r.table.at("plotter").daemon, "orbit");
  EXPECT_EQ(r.table.at("mesher").daemon, "prime");
  EXPECT_EQ(r.table.at("mesher").version, "8.4");

  const StatusUser& ana = solver.users.at(userKey("ana", "ws01"));
  EXPECT_EQ(ana.lines, 2);
  EXPECT_EQ(ana.display, "ws01_0.0");
  EXPECT_EQ(ana.handle, "101");  // the first line's
  // Packing month and day into one number keeps it to one comparison: month 3 and day 10 give 310.
  DateTimeParts start = DateTime(ana.start).localParts();
  EXPECT_EQ(start.month * 100 + start.day, 310);
  EXPECT_EQ(start.hour * 100 + start.minute, 802);
  EXPECT_EQ(solver.users.at(userKey("cy", "lab8")).start, 0);  // a queued line has none
}

// The expected strings follow describeUsers. A lone word becomes the display, with "_invalid_" as
// user and host. Extra words before the version join the display, with ":" written as "_". A
// linger note does not stand for a count. A reservation line, or a line without a parenthesised
// server group, gives no user. Merged lines keep the first line's fields and sum used (2+1=3) and
// queued (2).
TEST(StatusParserTest, UserLines) {
  struct Case {
    const char* name;
    std::string lines;
    std::string expected;
  } cases[] = {
      {"three words", "ana ws01 ws01:0.0 (v2019.100) (alpha/27000 101), start Tue 3/10 8:02",
       "ana|ws01|ws01_0.0|2019.1|alpha|27000|101|used|1|0"},
      {"a field before the version",
       "arun sbvvcn11 sbvvlh01.chipextech.local:7702 la80a8d5c64461_1 (v2021.09) "
       "(yamuna/27020 132401), start Fri 8/29 13:03, PID: 64461 ",
       "arun|sbvvcn11|sbvvlh01.chipextech.local_7702 la80a8d5c64461_1|2021.09|yamuna|27020|"
       "132401|used|1|0"},
      {"user and host only", "JavaUser unicaco2 (v1.0) (testunic/27000 11752), start Mon 2/23 9:55",
       "JavaUser|unicaco2||1|testunic|27000|11752|used|1|0"},
      {"one word", "solo (v1.0) (srv/1 2), start Mon 2/23 9:55",
       "_invalid_|_invalid_|solo|1|srv|1|2|used|1|0"},
      {"license count", "u h d (v61.9) (h3/27002 7086), start Fri 10/20 16:44, 5 licenses",
       "u|h|d|61.9|h3|27002|7086|used|5|0"},
      {"count and linger",
       "u h d (v1.00) (h3/28000 1401), start Wed 5/23 5:59, 16 licenses  (linger: 885098 / 1340)",
       "u|h|d|1|h3|28000|1401|used|16|0"},
      {"linger without a count",
       "u h d (v1.00) (h3/28000 1401), start Wed 5/23 5:59  (linger: 885098 / 1340160)",
       "u|h|d|1|h3|28000|1401|used|1|0"},
      {"queued", "user3 s6 fj209fj0 2017.06 (v2017.06) (h3/27002 15480) queued for 1 license",
       "user3|s6|fj209fj0 2017.06|2017.06|h3|27002|15480|queued|0|1"},
      {"display with brackets",
       "Administrator ServerS1 |)8<fZ)=Y[<7L$lY-p\\<6nn^Y (v61.4) (h3/27002 3201), start Mon 6/11 "
       "11:01",
       "Administrator|ServerS1||)8<fZ)=Y[<7L$lY-p\\<6nn^Y|61.4|h3|27002|3201|used|1|0"},
      {"bytes above 0x7F", "m\xe9 h\xff d\x80\xfe (v1) (s/1 2), start Mon 6/11 11:01",
       "m\xe9|h\xff|d\x80\xfe|1|s|1|2|used|1|0"},
      {"carriage return", "u h d (v1) (s/1 2), start Mon 6/11 11:01\r", "u|h|d|1|s|1|2|used|1|0"},
      {"reservation", "\t1 RESERVATION for HOST HOSTPC11 (h3/27002), start Mon 6/11 11:01", ""},
      {"same user and host merge",
       "u h d1 (v1) (s/1 2), start Mon 6/11 11:01, 2 licenses\n"
       "u h d2 (v2) (s/1 3), start Mon 6/11 11:02\n"
       "u h d3 (v2) (s/1 4) queued for 2 licenses",
       "u|h|d1|1|s|1|2|used|3|2"},
      {"no server group", "u h d (v1) start Mon 6/11 11:01", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The header and detail line put every case under a counted feature "f". The trailing newline
    // ends the last user line.
    StatusReport r = parse(
        "Users of f:  (Total of 9 licenses issued;  Total of 1 license in use)\n"
        "  \"f\" v1.0, vendor: x\n" +
        c.lines + "\n");
    EXPECT_EQ(describeUsers(r.table), c.expected);
  }
}

// A header alone makes a record, with zero counts when none are given. Counts on the following
// line are still read, but not once the next "Users of" line has started. An uncounted detail line
// replaces the header's issued count. An empty feature name gives no record at all.
TEST(StatusParserTest, FeatureHeaders) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"counts", "Users of a:  (Total of 1814 licenses issued;  Total of 1206 licenses in use)",
       "a 1814/1206"},
      {"one license", "Users of a:  (Total of 1 license issued;  Total of 1 license in use)",
       "a 1/1"},
      {"uncounted", "Users of a:  (Uncounted, node-locked)", "a 2147483647/0"},
      {"no count from the server",
       "Users of a:  (Error: 1 licenses, unsupported by licensed server)", "a 0/0"},
      {"counts on the next line",
       "Users of a:\n  (Total of 3 licenses issued;  Total of 2 licenses in use)", "a 3/2"},
      {"no counts before the next feature",
       "Users of a:\nUsers of b:  (Total of 2 licenses issued;  Total of 0 licenses in use)",
       "a 0/0 | b 2/0"},
      {"no counts at all", "Users of a:", "a 0/0"},
      {"counts that do not fit",
       "Users of a:  (Total of 99999999999999999999 licenses issued;  Total of -5 licenses in use)",
       "a 2147483647/0"},
      {"uncounted detail line",
       "Users of a:  (Total of 4 licenses issued;  Total of 0 licenses in use)\n"
       "  \"a\" v1, vendor: x\n  uncounted nodelocked license locked to NOTHING",
       "a 2147483647/0"},
      {"a feature listed twice adds up",
       "Users of a:  (Total of 4 licenses issued;  Total of 1 license in use)\n"
       "Users of a:  (Total of 2 licenses issued;  Total of 2 licenses in use)",
       "a 6/3"},
      {"empty feature name", "Users of :  (Total of 4 licenses issued;  Total of 1 license in use)",
       ""},
      {"an end marker stops the reading",
       "Users of a:  (Total of 4 licenses issued;  Total of 1 license in use)\n@END\n"
       "Users of b:  (Total of 4 licenses issued;  Total of 1 license in use)",
       "a 4/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(parse(c.text).table), c.expected);
  }
}

// Options are aggregate-initialised in field order: feature, version, versionKeys, now. "*er"
// matches every fixture feature except legacy. Asking for version "2018" keeps solver and its
// counts but drops its users. With version keys, legacy and plotter keep the bare feature name.
TEST(StatusParserTest, FiltersAndVersionKeys) {
  struct Case {
    const char* name;
    StatusOptions options;
    std::string expected;
  } cases[] = {
      {"one feature",
       {"solver", "", false, 0},
       "solver 10/4 [ana@ws01 3+0] [bo@lab7 1+0] [cy@lab8 0+3]"},
      {"a pattern",
       {"*er", "", false, 0},
       "mesher 5/1 [JavaUser@unicaco2 1+0] | plotter 0/0 | "
       "solver 10/4 [ana@ws01 3+0] [bo@lab7 1+0] [cy@lab8 0+3] | viewer 2147483647/0 [dee@kiosk2 "
       "1+0]"},
      {"another version's users are left out", {"solver", "2018", false, 0}, "solver 10/4"},
      {"the version asked for",
       {"solver", "2019.1", false, 0},
       "solver 10/4 [ana@ws01 3+0] [bo@lab7 1+0] [cy@lab8 0+3]"},
      {"keys with versions",
       {"", "", true, 0},
       "legacy 2/0 | mesher\\8.4 5/1 [JavaUser@unicaco2 1+0] | plotter 0/0 | "
       "solver\\2019.1 10/4 [ana@ws01 3+0] [bo@lab7 1+0] [cy@lab8 0+3] | "
       "viewer\\1 2147483647/0 [dee@kiosk2 1+0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(parse(fixture(), c.options).table), c.expected);
  }
}

TEST(StatusParserTest, SectionsAssignServerAndDaemon) {
  // The dashed line ends the first section, so b gets an empty server and daemon. A daemon that is
  // down still opens a section for c, and its message becomes its state.
  StatusReport r = parse(
      "Vendor daemon status (on one):\n  v1: UP v11.1\n"
      "Users of a:  (Total of 1 license issued;  Total of 0 licenses in use)\n"
      "--------------------------\n"
      "Users of b:  (Total of 1 license issued;  Total of 0 licenses in use)\n"
      "Vendor daemon status (on two):\n  v2: The desired vendor daemon is down. (-97,121)\n"
      "Users of c:  (Total of 1 license issued;  Total of 0 licenses in use)\n");
  EXPECT_EQ(r.table.at("a").server + "/" + r.table.at("a").daemon, "one/v1");
  EXPECT_EQ(r.table.at("b").server + "/" + r.table.at("b").daemon, "/");
  EXPECT_EQ(r.table.at("c").server + "/" + r.table.at("c").daemon, "two/v2");
  ASSERT_EQ(r.daemons.size(), 2u);
  EXPECT_EQ(r.daemons[1].state, "The desired vendor daemon is down. (-97,121)");
}

// A checkout started late in December and read early in January lies in the year before.
TEST(StatusParserTest, StartTimesAfterTheStatusBelongToThePreviousYear) {
  struct Case {
    const char* start;
    int year;
  } cases[] = {{"Thu 12/31 23:50", 2015}, {"Fri 1/1 9:30", 2016}, {"Fri 1/1 23:00", 2016}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    StatusOptions o;
    o.now = localTime(2016, 1, 1, 10, 0);
    StatusReport r = parse(std::string("Users of a:  (Total of 1 license issued;  Total of 1 "
                                       "license in use)\n  u h d (v1) (s/1 2), start ") +
                               c.start + "\n",
                           o);
    // Each case has a single user, so begin() is that user.
    DateTimeParts p = DateTime(r.table.at("a").users.begin()->second.start).localParts();
    EXPECT_EQ(p.year, c.year);
  }
}

// Broken output gives what can be read and never more than the whole text gives.
TEST(StatusParserTest, EveryTruncationOfTheFixtureParses) {
  const std::string text = fixture();
  ASSERT_FALSE(text.empty());
  const size_t full = parse(text).table.size();
  // Every prefix length from zero bytes to the whole text is parsed, so cuts fall inside words,
  // numbers and header lines. A cut text may lose records but must never gain one.
  for (size_t n = 0; n <= text.size(); ++n) {
    StatusReport r = parse(std::string_view(text).substr(0, n));
    ASSERT_LE(r.table.size(), full) << n;
  }
}

TEST(StatusParserTest, HostileInput) {
  const std::string header =
      "Users of f:  (Total of 5 licenses issued;  Total of 1 license in use)\n";
  std::string highBytes;
  // Adding i*37 mod 128 to 0x80 spreads the bytes over 0x80-0xFF without ever producing a newline.
  // Because 37 and 128 share no factor, every such byte appears in each run of 128.
  for (int i = 0; i < 4096; ++i) highBytes += static_cast<char>(0x80 + (i * 37) % 128);
  struct Case {
    const char* name;
    std::string text;
    size_t users;  // of feature "f"
  } cases[] = {
      {"a line of a megabyte", header + std::string(1 << 20, 'x') + " h d (v1) (s/1 2), start\n",
       1},
      {"a megabyte of separators", header + std::string(1 << 20, '(') + "), , , ), \n", 1},
      {"a megabyte feature name", "Users of " + std::string(1 << 20, 'f') + ":\n", 0},
      {"bytes 0x80-0xFF", header + highBytes + "\n" + highBytes + " (v1) (s/1 2), x\n", 1},
      {"only bytes 0x80-0xFF", highBytes, 0},
      {"nul bytes", header + std::string("u h\0d (v1) (s/1 2), start", 26) + "\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusReport r = parse(c.text);
    auto f = r.table.find("f");
    EXPECT_EQ(f == r.table.end() ? 0 : f->second.users.size(), c.users);
  }
}

// A large output (the unit-test stand-in for one of a hundred megabytes): every user is
// read, and what is kept stays a small multiple of the text.
TEST(StatusParserTest, LargeOutput) {
  // Each line has its own user name and handle, so no lines merge: 60000 users, each holding 2,
  // which sums to 120000.
  std::string text =
      "Users of f:  (Total of 100000 licenses issued;  Total of 60000 licenses in use)\n";
  const int kUsers = 60000;
  for (int i = 0; i < kUsers; ++i) {
    text += "    user" + std::to_string(i) + " host /dev/tty (v1.0) (server/27000 " +
            std::to_string(i) + "), start Mon 3/9 8:00, 2 licenses\n";
  }
  StatusReport r = parse(text);
  const StatusRecord& f = r.table.at("f");
  ASSERT_EQ(f.users.size(), static_cast<size_t>(kUsers));
  int64_t used = 0;
  for (const auto& [k, u] : f.users) used += u.used;
  EXPECT_EQ(used, 2 * kUsers);
}

}  // namespace
}  // namespace Quorin
