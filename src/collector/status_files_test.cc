/*
 * Tests, through the LogGleanerTestPeer, how the collector keeps its place in a log. It covers the
 * 37-multiplier string hash, reading two numbers out of rotated backup log names, and naming the
 * status and backup-status files. It also covers a save and load round trip of the status text,
 * which malformed status files are refused, parsing the backup status, the order of rotated logs,
 * and hashing the start of the debug log. Each test builds its own Installation and a collector
 * from a one-source configuration, so no files or state carry over between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector/collector_test_util.h"

namespace Quorin {
namespace {

using Peer = LogGleanerTestPeer;
using Quorin::testing::nativePath;

TEST(StatusFiles, HashesAndNames) {
  EXPECT_EQ(stringHash37(""), 0);
  EXPECT_EQ(stringHash37("a"), 97);
  // Each byte multiplies the running result by 37 and then adds the byte, so "ab" gives 97 * 37 +
  // 98 = 3687.
  EXPECT_EQ(stringHash37("ab"), 97 * 37 + 98);
  EXPECT_EQ(stringHash37("\xFF"), -1);  // bytes count as signed
  // Wraps at 32 bits like the original arithmetic.
  std::uint32_t h = 0;
  // The reference value is computed in unsigned 32-bit arithmetic, which wraps modulo 2^32, and is
  // then cast to int32 for the comparison.
  for (char c : std::string(100, 'z')) h = h * 37u + static_cast<std::uint32_t>(c);
  EXPECT_EQ(stringHash37(std::string(100, 'z')), static_cast<std::int32_t>(h));

  struct Case {
    const char* path;
    std::int64_t first, second;
  } numbers[] = {{"backup/license_12_3.log", 12, 3},   {"license_10_1.log", 10, 1},
                 {"c:\\b\\license_007_010.log", 7, 10}, {"license__12__34.log", 12, 34},
                 {"license_12.log", 0, 0},              {"", 0, 0},
                 {"license_x_y.log", 0, 0},             {"license_-2_5.log", -2, 5}};
  // The cases fix the rule for backup names. The first two numbers after "license_" are read,
  // repeated underscores are skipped, leading zeros and any directory prefix are ignored, and a
  // minus sign is kept. A name with only one number, or with letters in place of digits, gives 0,
  // 0.
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(backupFileNumbers(c.path), std::make_pair(c.first, c.second));
  }

  Installation inst;
  auto g = inst.collector(inst.config(Installation::source("server1", inst.path("d.log"))));
  ASSERT_TRUE(g);
  const LogSource& s = g->sources().at(0);
  // The status file puts "0-" before the source name and the backup status file puts "-backup"
  // after it. Both live in the installation's status directory and are compared in native
  // separator form.
  EXPECT_EQ(Peer::statusFileName(*g, s), nativePath(inst.path("status") + "/0-server1.status"));
  EXPECT_EQ(Peer::backupStatusFileName(*g, s),
            nativePath(inst.path("status") + "/server1-backup.status"));
}

TEST(StatusFiles, ARoundTripKeepsEveryValueAndPositionsOver2GiB) {
  Installation inst;
  auto g = inst.collector(inst.config(Installation::source("s", inst.path("d.log"))));
  ASSERT_TRUE(g);
  std::string log(300, 'x');
  ASSERT_TRUE(Peer::openDebugLog(*g, inst.write("d.log", log)));
  auto& st = Peer::state(*g);
  st.lastRecordTime = DateTime(std::int64_t{1425283963});
  st.sameTimeCount = 3;
  Peer::setDebugLogHash(*g, -123456789);
  const std::string path = inst.path("status/0-s.status");
  // The position 200 is written as a line of its own, so the next lines can find it as "\n200\n"
  // and replace it with 5000000000. That is above 2^32 = 4294967296, so loading must keep it in 64
  // bits.
  ASSERT_TRUE(Peer::saveStatus(*g, path, 200));
  // A position beyond 2 GiB survives the text form.
  std::string text = inst.read("status/0-s.status");
  text.replace(text.find("\n200\n"), 5, "\n5000000000\n");
  inst.write("status/0-s.status", text);
  // The state is cleared so that every value checked below can only have come from the file.
  st = {};
  ASSERT_TRUE(Peer::loadStatus(*g, path));
  EXPECT_EQ(st.lastRecordTime.seconds(), 1425283963);
  EXPECT_EQ(st.sameTimeCount, 3);
  // After loading, dateSeen is true and lastHour is -1, even though the state was cleared
  // beforehand.
  EXPECT_TRUE(st.dateSeen);
  EXPECT_EQ(st.lastHour, -1);
  EXPECT_EQ(Peer::resumePosition(*g), 5000000000);
  EXPECT_EQ(Peer::debugLogHash(*g), -123456789);
  Peer::closeAll(*g);
}

TEST(StatusFiles, RefusesStatusFilesItCannotTrust) {
  struct Case {
    const char* name;
    std::string content;
    bool loads;
  } cases[] = {
      {"empty", "", false},
      {"three lines", "1\n2\n3\n", false},
      {"garbage", "\x01\x02\x03\nxyz\n\n\n", false},
      {"a number with junk", "1425283963x\n0\n1\n0\n", false},
      {"a negative position", "1\n-5\n1\n0\n", false},
      {"four lines", "1425283963\n100\n1\n-77\n", true},
      {"written in place, padded", "1425283963\n100\n1\n-77\nsrv\nven\n5\n6\n\n\n\n", true},
      {"CR LF line ends", "1425283963\r\n100\r\n1\r\n-77\r\n", true},
  };
  // The cases show that a status file needs at least four numeric lines with no trailing junk and
  // a position that is not negative. Extra lines, padding and CR LF endings are accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    auto g = inst.collector(inst.config(Installation::source("s", inst.path("d.log"))));
    ASSERT_TRUE(g);
    EXPECT_EQ(Peer::loadStatus(*g, inst.write("status/0-s.status", c.content)), c.loads);
  }
}

TEST(StatusFiles, BackupStatusAndTheOrderOfRotatedLogs) {
  struct Case {
    const char* content;
    bool loads;
    std::int64_t first, second;
  } cases[] = {{"12__34\n", true, 12, 34}, {"12\n", true, 0, 0},   {"7_8", true, 7, 8},
               {"", false, 0, 0},          {"-3_x\n", true, -3, 0}};
  // The backup status holds "first_second", and doubled underscores are tolerated. A missing or
  // non-numeric second number reads as 0, as in "-3_x" giving -3, 0. An empty file is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Installation inst;
    auto g = inst.collector(inst.config(Installation::source("s", inst.path("d.log"))));
    ASSERT_TRUE(g);
    EXPECT_EQ(Peer::loadBackupStatus(*g, inst.write("status/s-backup.status", c.content)),
              c.loads);
    if (c.loads) {
      EXPECT_EQ(Peer::backupNumbers(*g), std::make_pair(c.first, c.second));
    }
  }
  // Of these names, only the ones shaped license_<n>_<n>.log are listed. They are sorted
  // numerically by the first number and then the second: 3_9 comes before 3_10, and 2_1 before
  // 10_1, which a text sort would reverse.
  Installation inst;
  for (const char* name : {"license_2_1.log", "license_10_1.log", "license_3_9.log",
                           "license_3_10.log", "other.log", "license_x.txt"}) {
    inst.write(std::string("backup/") + name, "x");
  }
  auto g = inst.collector(inst.config(Installation::source(
      "s", inst.path("d.log"), "debug-backup-dir(DirName)=\"" + inst.path("backup") + "\"{}")));
  ASSERT_TRUE(g);
  std::vector<std::string> expected;
  for (const char* name :
       {"license_2_1.log", "license_3_9.log", "license_3_10.log", "license_10_1.log"}) {
    expected.push_back(nativePath(inst.path("backup") + "/" + name));
  }
  EXPECT_EQ(Peer::backupFiles(*g, g->sources().at(0)), expected);
}

// The hash is 0 when the log holds fewer than 200 bytes; otherwise it covers exactly the first 200
// bytes, so appended text leaves it unchanged.
TEST(StatusFiles, TheHashOfTheFirst200Bytes) {
  Installation inst;
  auto g = inst.collector(inst.config(Installation::source("s", inst.path("d.log"))));
  ASSERT_TRUE(g);
  ASSERT_TRUE(Peer::openDebugLog(*g, inst.write("short.log", std::string(199, 'a'))));
  EXPECT_EQ(Peer::debugHash(*g), 0);
  Peer::closeAll(*g);
  std::string bytes(200, 'a');
  ASSERT_TRUE(Peer::openDebugLog(*g, inst.write("exact.log", bytes)));
  EXPECT_EQ(Peer::debugHash(*g), stringHash37(bytes));
  Peer::closeAll(*g);
  ASSERT_TRUE(Peer::openDebugLog(*g, inst.write("longer.log", bytes + "more lines\n")));
  EXPECT_EQ(Peer::debugHash(*g), stringHash37(bytes));
  Peer::closeAll(*g);
}

}  // namespace
}  // namespace Quorin
