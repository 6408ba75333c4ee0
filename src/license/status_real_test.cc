// The status parser on whole outputs of the license manager's tool, as a reader of each
// file sees it: our own outputs, and the real ones of the shared fixtures when present.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "license/status_parser.h"
#include "support/test_support.h"
#include "time/date_time.h"

namespace Quorin {
namespace {

// Each test that uses one of these paths first checks it with LG_SKIP_WITHOUT_SHARED before
// parsing.
std::string realPath(const std::string& file) {
  return testing::sharedFixture("real/lmstat/" + file);
}

// Unlike the unit-test helper, this one takes now as an argument, because each real output needs
// its own instant for start years to come out right.
StatusReport parseReal(const std::string& file, int64_t now, StatusOptions options = {}) {
  options.now = now;
  StatusReport report;
  parseStatus(testing::readFile(realPath(file)), options, report);
  return report;
}

// "key issued/inUse" per record, in key order.
std::string counts(const StatusTable& table) {
  // The separator goes only between records, so an empty table gives an empty string.
  std::string out;
  for (const auto& [key, r] : table) {
    out += (out.empty() ? "" : " | ") + key + " " + std::to_string(r.issued) + "/" +
           std::to_string(r.inUse);
  }
  return out;
}

// "user@host used+queued" per user of one record.
std::string users(const StatusRecord& r) {
  std::string out;
  for (const auto& [k, u] : r.users) {
    out += (out.empty() ? "" : " ") + u.user + "@" + u.host + " " + std::to_string(u.used) + "+" +
           std::to_string(u.queued);
  }
  return out;
}

// Servers come first in output order, followed by each daemon written as name@server and its
// state.
std::string servers(const StatusReport& r) {
  std::string out;
  for (const StatusServer& s : r.servers)
    out += (out.empty() ? "" : " | ") + s.name + ": " + s.state;
  for (const StatusDaemon& d : r.daemons) out += " | " + d.name + "@" + d.server + ": " + d.state;
  return out;
}

// The output at `path` parses, and every feature of a "Users of" line gets its record.
void expectEveryFeatureHasItsRecord(const std::string& path) {
  SCOPED_TRACE(path);
  const std::string text = testing::readFile(path);
  ASSERT_FALSE(text.empty());
  std::set<std::string> features;
  // The offset 10 is the length of "\nUsers of ", and the name runs up to the next ":". A feature
  // listed twice becomes a single set entry, just as it becomes a single record.
  for (size_t at = text.find("\nUsers of "); at != std::string::npos;
       at = text.find("\nUsers of ", at + 1)) {
    size_t start = at + 10;
    features.insert(text.substr(start, text.find(':', start) - start));
  }
  StatusReport report;
  // The options read every feature with bare keys. The fixed instant only places start years, so
  // it cannot change which keys appear.
  EXPECT_NO_THROW(parseStatus(text, StatusOptions{"", "", false, 1700000000}, report));
  std::set<std::string> keys;
  for (const auto& [key, r] : report.table) keys.insert(key);
  // Comparing the two sets requires a record for every listed feature and no record for anything
  // else.
  EXPECT_EQ(keys, features);
}

TEST(StatusRealTest, EveryBundledOutputParses) {
  // Every file in both directories of bundled outputs is checked, so adding a file there adds a
  // check.
  for (const char* dir : {"tests/fixtures/lmstat", "src/license/testdata"}) {
    for (const auto& entry : std::filesystem::directory_iterator(testing::sourceFile(dir))) {
      expectEveryFeatureHasItsRecord(entry.path().string());
    }
  }
}

TEST(StatusRealTest, EveryRealOutputParses) {
  const std::string dir = testing::sharedFixture("real/lmstat");
  LG_SKIP_WITHOUT_SHARED(dir);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    expectEveryFeatureHasItsRecord(entry.path().string());
    ++files;
  }
  // Requiring at least 17 files makes a partly copied shared directory fail instead of passing on
  // fewer files.
  EXPECT_GE(files, 17);
}

// Our own output with CR LF lines: one feature in three detail blocks by version (the
// first with a reservation and no users), displays of unreadable bytes.
TEST(StatusRealTest, BundledCrLfOutputWithDetailBlocksByVersion) {
  const std::string text =
      testing::readFile(testing::bundledFixture("lmstat/crlf-version-blocks.txt"));
  auto parse = [&](StatusOptions options) {
    // Every option set gets the same instant, so the plain and keyed parses place start times
    // alike.
    options.now = 1773663360;  // 3/16/2026 12:16
    StatusReport report;
    parseStatus(text, options, report);
    return report;
  };
  // With bare keys, users from all three detail blocks merge under "solver". The version is "12",
  // taken from the first detail block even though that block has no users.
  StatusReport plain = parse({});
  EXPECT_EQ(counts(plain.table), "solver 12/4 | viewer 5/0");
  const StatusRecord& solver = plain.table.at("solver");
  EXPECT_EQ(users(solver), "ana@ws01 1+0 bo@ws02 2+0 cy@lab8 1+0");
  EXPECT_EQ(solver.version + "|" + solver.vendor + "|" + solver.vendorString,
            "12|orbit|customer:Acme");
  // Displays are kept byte for byte, in their unreadable form.
  EXPECT_EQ(solver.users.at(userKey("ana", "ws01")).display, "k3#)Zq@P!x;~_2'");
  EXPECT_EQ(solver.users.at(userKey("bo", "ws02")).display, "7d/^r`wmoLeQ@sV");
  DateTimeParts start = DateTime(solver.users.at(userKey("cy", "lab8")).start).localParts();
  EXPECT_EQ(start.month * 100 + start.day, 316);
  EXPECT_EQ(start.hour * 100 + start.minute, 1102);
  EXPECT_EQ(servers(plain),
            "lic02: license server UP (MASTER) v11.19.7 | orbit@lic02: UP v11.19.7");

  // With version keys, each detail block gets its own record that repeats the header's 12/4, and
  // each user goes to the block it follows; the first block's record has only a reservation and so
  // no users.
  StatusReport keyed = parse({"solver", "", true, 0});
  EXPECT_EQ(counts(keyed.table), "solver\\12 12/4 | solver\\52 12/4 | solver\\53 12/4");
  EXPECT_EQ(users(keyed.table.at("solver\\12")), "");
  EXPECT_EQ(users(keyed.table.at("solver\\52")), "cy@lab8 1+0");
  EXPECT_EQ(users(keyed.table.at("solver\\53")), "ana@ws01 1+0 bo@ws02 2+0");
}

TEST(StatusRealTest, OldFormatWithUserAndHostOnly) {
  LG_SKIP_WITHOUT_SHARED(realPath("granitex-2015-feb-flexlm84.txt"));
  StatusReport r = parseReal("granitex-2015-feb-flexlm84.txt", 1424687340);  // 2/23/2015 11:29
  EXPECT_EQ(counts(r.table),
            "IFR-01-000 9999/0 | XAP-01-004 9999/9 | XAP-01-005 9999/0 | XCN-01-000 9999/0 | "
            "XCO-01-001 9999/0 | XCV-01-001 9999/0 | XCV-01-002 9999/0 | XCV-01-003 9999/0 | "
            "XEV-01-000 9999/0 | XIP-01-000 9999/0 | XWB-01-000 9999/0 | XWX-01-001 9999/0");
  const StatusRecord& xap = r.table.at("XAP-01-004");
  EXPECT_EQ(users(xap), "JavaUser@unicaco2 9+0");  // nine checkouts of one user and host
  EXPECT_EQ(xap.version + " " + xap.vendor, "1 granitex");
  const StatusUser& u = xap.users.begin()->second;
  // Server, port and handle come from the line's parenthesised group, and "v1.0" is normalised to
  // "1".
  EXPECT_EQ(u.server + " " + u.port + " " + u.handle + " " + u.version, "testunic 27000 11752 1");
  DateTimeParts start = DateTime(u.start).localParts();
  // Year, month and day are packed into one number, and the instant passed to the parse places the
  // start in that same year.
  EXPECT_EQ(start.year * 10000 + start.month * 100 + start.day, 20150223);
  EXPECT_EQ(start.hour * 100 + start.minute, 955);
  EXPECT_EQ(servers(r), "testunic: license server UP (MASTER) v8.4 | granitex@testunic: UP v8.4");
}

TEST(StatusRealTest, TwoServersWithoutFeatures) {
  LG_SKIP_WITHOUT_SHARED(realPath("exporter-ptc-windows-two-servers.txt"));
  StatusReport r = parseReal("exporter-ptc-windows-two-servers.txt", 1526384460);
  // An output without any "Users of" line gives an empty table but still lists its servers and
  // daemons. Two server names that differ only in case stay two entries.
  EXPECT_TRUE(r.table.empty());
  EXPECT_EQ(servers(r),
            "BVS15004: license server UP (MASTER) v11.12 | bvs15004: license server UP v11.12 | "
            "ptc_d@BVS15004: UP v11.14.0");
}

TEST(StatusRealTest, OneServerOfThreeDown) {
  LG_SKIP_WITHOUT_SHARED(realPath("exporter-triad-one-server-down.txt"));
  StatusReport r = parseReal("exporter-triad-one-server-down.txt", 1511449680);
  // feature2 reports 39 in use but has no users. The counts come from the header alone, and the
  // output ends before any user line.
  EXPECT_EQ(counts(r.table), "feature1 144/0 | feature2 144/39");
  EXPECT_EQ(r.table.at("feature2").version + " " + r.table.at("feature2").vendor, "31 feature2");
  EXPECT_EQ(users(r.table.at("feature2")), "");  // the output ends before the users
  EXPECT_EQ(servers(r),
            "host1: license server UP v11.13.0 | host2: license server UP (MASTER) v11.13.0 | "
            "host3: Cannot connect to license server system. (-15,570:115 \"Operation now in "
            "progress\") | daemon@host2: UP v11.13.1");
}

TEST(StatusRealTest, VendorStringsAndTwoDaemons) {
  LG_SKIP_WITHOUT_SHARED(realPath("selmd-ugslmd-2021-mar.txt"));
  StatusReport r = parseReal("selmd-ugslmd-2021-mar.txt", 1616425260);
  EXPECT_EQ(counts(r.table),
            "seembeddedclient 30/1 | sereqmgmt 20/2 | solidedgembd 20/1 | solidedgepremium 30/2");
  const StatusRecord& se = r.table.at("seembeddedclient");
  // daemon and vendor come from different places: the daemon from the section heading, the vendor
  // from the detail line. Here they differ.
  EXPECT_EQ(se.version + "|" + se.vendor + "|" + se.vendorString + "|" + se.daemon,
            "222|ugslmd|For Internal Siemens PLM Use Only|selmd");
  EXPECT_EQ(users(se), "infodba@decgnvsrv 1+0");
  EXPECT_EQ(se.users.begin()->second.display, "decgnvsrv0.0");
  EXPECT_EQ(users(r.table.at("solidedgepremium")),
            "infodba@decgnvsrv 1+0 melaun@PL1ATLNZ0196NB 1+0");
  EXPECT_EQ(r.table.at("sereqmgmt").daemon, "ugslmd");
  EXPECT_EQ(users(r.table.at("solidedgembd")), "melaun@PL1ATLNZ0196NB 1+0");
}

TEST(StatusRealTest, ReservationsQueuedUsersAndLinger) {
  LG_SKIP_WITHOUT_SHARED(realPath("exporter-app1.txt"));
  StatusReport r = parseReal("exporter-app1.txt", 1508511720);  // 10/20/2017 17:02
  const StatusRecord& f1 = r.table.at("feature1");
  // issued and inUse are packed into one number: 1814*10000+1206.
  EXPECT_EQ(f1.issued * 10000 + f1.inUse, 1814 * 10000 + 1206);
  EXPECT_EQ(f1.version + " " + f1.vendor, "61.9 VENDOR1");
  // Reservation lines are no users; the same user on the same host is one user.
  EXPECT_EQ(f1.users.count(userKey("1", "RESERVATION")), 0u);
  // 16 comes from "16 licenses" on a line that also has a linger note.
  EXPECT_EQ(f1.users.at(userKey("user20", "SERVER31366")).used, 16);
  EXPECT_EQ(f1.users.at(userKey("USER9", "SERVER45823008")).used, 5);
  // 2+2 is the held and the queued lines of one user and host merged into a single user.
  EXPECT_EQ(users(r.table.at("feature5")), "user3@server6u065 2+2");
  EXPECT_EQ(users(r.table.at("feature31")),
            "cmfy211@UFRTR1LT0087375 1+0 cmfy212@UFRTR1LT0087375 16+0 user29@server043 31+0 "
            "user30@server0138 31+0 user31@server230 21+0 user32@server0110 31+0 "
            "user33@server8 16+0");
  // inUse comes from the header, not from the users: the users listed above sum to
  // 1+16+31+31+21+31+16=147, not 299.
  EXPECT_EQ(r.table.at("feature31").inUse, 299);
  // Keys sort by bytes, so names starting with capitals come before lowercase ones.
  EXPECT_EQ(users(r.table.at("feature100")),
            "Administrator@ServerS1 1+0 Jane@Doe 1+0 John@Doe 1+0 user13@server0356 1+0");
}

TEST(StatusRealTest, UncountedAndLinger) {
  LG_SKIP_WITHOUT_SHARED(realPath("ixialm-2018-sep-linger.txt"));
  StatusReport r = parseReal("ixialm-2018-sep-linger.txt", 1537768320);
  // IXFEATURE is uncounted, while ixchariot_blank's 2147483646 is an issued count given by its
  // header.
  EXPECT_EQ(counts(r.table),
            "IXFEATURE 2147483647/0 | chr_ip6_fs 186/76 | chr_pairs_fs 5000/2020 | "
            "chr_video_fs 186/75 | chr_voip_fs 186/78 | ixchariot_blank 2147483646/0 | "
            "ixchariot_fs 186/76");
  const StatusRecord& pairs = r.table.at("chr_pairs_fs");
  EXPECT_EQ(pairs.users.size(), 18u);
  int64_t used = 0;
  for (const auto& [k, u] : pairs.users) used += u.used;
  // The 700 licenses are per-line counts summed over 18 users; one user alone holds 200.
  EXPECT_EQ(used, 700);
  EXPECT_EQ(pairs.users.at(userKey("autodev", "Ru-SQA-Qbox9")).used, 200);
  EXPECT_EQ(pairs.users.at(userKey("autodev", "cnqoffice")).used, 50);
}

TEST(StatusRealTest, UncountedNodeLockedAndNoCount) {
  LG_SKIP_WITHOUT_SHARED(realPath("exporter-app4.txt"));
  StatusReport r = parseReal("exporter-app4.txt", 1745312880);
  const StatusRecord& serial = r.table.at("SERIAL");
  EXPECT_EQ(serial.issued, kUncountedIssued);
  EXPECT_EQ(serial.version + "|" + serial.vendor + "|" + serial.vendorString,
            "6.3|LMCOMSOL|REDACTED");
  EXPECT_EQ(users(serial), "matlab@CLN-5CG3471WVY 1+0");
  const StatusUser& u = serial.users.begin()->second;
  EXPECT_EQ(u.display + " " + u.server + " " + u.port + " " + u.handle,
            "/dev/pts/0 licensevm.domain.example port 1090");
  // A feature for which the server gives no count keeps an issued count of 0.
  EXPECT_EQ(r.table.at("SUBSURFACEFLOW").issued, 0);
  // 21 packs 2 issued and 1 in use.
  EXPECT_EQ(r.table.at("ACDC").issued * 10 + r.table.at("ACDC").inUse, 21);
  EXPECT_EQ(r.table.size(), 60u);
}

TEST(StatusRealTest, EncryptedDisplaysAndCrLf) {
  LG_SKIP_WITHOUT_SHARED(realPath("arcgis-2019-jul-encrypted-display.txt"));
  StatusReport r = parseReal("arcgis-2019-jul-encrypted-display.txt", 1562922180);
  EXPECT_EQ(counts(r.table),
            "ACT 1/0 | ARC/INFO 6/2 | ArcStorm 6/0 | ArcStormEnable 6/0 | Grid 1/0 | MrSID 6/0 | "
            "Plotting 6/0 | TIFFLZW 6/0 | VBA 4/1 | desktopAdvP 5/0 | spatialAnalystP 1/0");
  const StatusRecord& arc = r.table.at("ARC/INFO");
  EXPECT_EQ(users(arc), "jdoe@machine2 1+0 jsmith@machine1 1+0");
  EXPECT_EQ(arc.users.at(userKey("jsmith", "machine1")).display, "w%.=H@QVO!;~_8'");
  EXPECT_EQ(arc.users.at(userKey("jdoe", "machine2")).display, "8e/^i`qunDiW@tT");
  // daemon and server come from the heading of the section that listed the feature.
  EXPECT_EQ(arc.version + " " + arc.daemon + " " + arc.server, "10.1 ARCGIS myserver-GIS");
}

// One feature with three detail blocks: keyed by version, each block keeps its users.
TEST(StatusRealTest, DetailBlocksByVersion) {
  LG_SKIP_WITHOUT_SHARED(realPath("exporter-app6.txt"));
  StatusReport plain = parseReal("exporter-app6.txt", 1773663360);
  const StatusRecord& m = plain.table.at("MATLAB");
  EXPECT_EQ(m.issued * 1000 + m.inUse, 420 * 1000 + 60);
  // The 59 users under the bare key equal 0+49+10 across the three keyed blocks, so splitting by
  // version loses no user.
  EXPECT_EQ(m.users.size(), 59u);
  EXPECT_EQ(m.version, "12");
  EXPECT_EQ(m.vendorString, "vi=0:at=276:ae=1:lu=300:lo=NNU:ei=XXXXXX:lr=1:ep=15:");

  StatusReport keyed = parseReal("exporter-app6.txt", 1773663360, {"MATLAB", "", true, 0});
  EXPECT_EQ(counts(keyed.table), "MATLAB\\12 420/60 | MATLAB\\52 420/60 | MATLAB\\53 420/60");
  EXPECT_EQ(keyed.table.at("MATLAB\\12").users.size(), 0u);
  EXPECT_EQ(keyed.table.at("MATLAB\\53").users.size(), 49u);
  EXPECT_EQ(keyed.table.at("MATLAB\\52").users.size(), 10u);
}

TEST(StatusRealTest, ExtraFieldBeforeTheVersion) {
  LG_SKIP_WITHOUT_SHARED(realPath("snpslmd-2025-aug.txt"));
  StatusReport r = parseReal("snpslmd-2025-aug.txt", 1756461960);
  const StatusRecord& boa = r.table.at("BOA-BRT");
  // 2502 packs 250 issued and 2 in use.
  EXPECT_EQ(boa.issued * 10 + boa.inUse, 2502);
  EXPECT_EQ(boa.vendorString, "^1+S");
  EXPECT_EQ(users(boa), "akshatha@sbvvcn11 1+0 arun@sbvvcn11 1+0");
  EXPECT_EQ(boa.users.at(userKey("arun", "sbvvcn11")).display,
            "sbvvlh01.chipextech.local_7702 la80a8d5c64461_1");
}

}  // namespace
}  // namespace Quorin
