#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "collector/collector_test_util.h"
#include "platform/file_system.h"

namespace Quorin {
namespace {

// A rotated log of day `day` of March 2015: a start line and one event.
std::string rotatedLog(int day) {
  std::string d = "3/" + std::to_string(day) + "/2015";
  return lines({"8:00:00 (lmgrd) FLEXnet Licensing (v11) started on h (linux) (" + d + ")",
                "9:00:00 (a) OUT: \"f\" u" + std::to_string(day) + "@h"});
}

TEST(RunLoop, ReadsRotatedLogsOnceInTheOrderOfTheirNumbers) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> backups;  // name, day of its lines
    std::string storedNumbers;                          // backup status; empty: none
    std::vector<int> readDays;                          // days whose lines the run collects
    std::string savedNumbers;
  } cases[] = {
      {"no backup status: all, by number",
       {{"license_2_1.log", 2}, {"license_10_1.log", 10}, {"license_3_9.log", 3},
        {"license_3_10.log", 4}},
       "",
       {2, 3, 4, 10, 20},
       "10_1\n"},
      {"stored numbers cover some",
       {{"license_2_1.log", 2}, {"license_10_1.log", 10}, {"license_3_9.log", 3},
        {"license_3_10.log", 4}},
       "3_9\n",
       {4, 10, 20},
       "10_1\n"},
      {"an empty directory keeps the stored numbers", {}, "3_9\n", {20}, "3_9\n"},
      {"everything read before", {{"license_2_1.log", 2}}, "2_1\n", {20}, "2_1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst("+00:00");
    for (const auto& [name, day] : c.backups) inst.write("backup/" + name, rotatedLog(day));
    if (!c.storedNumbers.empty()) inst.write("status/s-backup.status", c.storedNumbers);
    const std::string live = inst.write("d.log", rotatedLog(20));
    const std::string config = inst.config(Installation::source(
        "s", live, "debug-backup-dir(DirName)=\"" + inst.path("backup") + "\"{}"));
    ASSERT_TRUE(inst.runOnce(config));
    std::vector<std::string> expected;
    for (int day : c.readDays) {
      auto l = rotatedLog(day);
      expected.push_back(l.substr(0, l.find('\n')));
      expected.push_back(l.substr(l.find('\n') + 1, l.size() - l.find('\n') - 2));
    }
    EXPECT_EQ(inst.allDataLines(), expected);
    EXPECT_EQ(inst.read("status/s-backup.status"), c.savedNumbers);
    // A second run reads nothing again.
    ASSERT_TRUE(inst.runOnce(config));
    EXPECT_EQ(inst.allDataLines(), expected);
  }
}

TEST(RunLoop, AFailingRotatedLogIsReadLaterAndDoesNotHoldBackTheOthers) {
  Installation inst("+00:00");
  inst.write("backup/license_1_1.log", rotatedLog(1));
  inst.write("backup/license_2_1.log", rotatedLog(2));
  inst.write("backup/license_3_1.log", rotatedLog(3));
  // The second copy's lines cannot be written: a directory stands where its data log goes.
  std::filesystem::create_directories(inst.path("data/flexlog-s-20150302.data"));
  const std::string config = inst.config(Installation::source(
      "s", inst.write("d.log", rotatedLog(20)),
      "debug-backup-dir(DirName)=\"" + inst.path("backup") + "\"{}"));
  auto g = inst.collector(config);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->visitSource(g->sources().at(0)));
  g.reset();
  EXPECT_EQ(inst.dataLines("flexlog-s-20150301.data").size(), 2u);
  EXPECT_EQ(inst.dataLines("flexlog-s-20150303.data").size(), 2u);
  EXPECT_EQ(inst.dataLines("flexlog-s-20150320.data").size(), 2u);
  EXPECT_EQ(inst.read("status/s-backup.status"), "3_1\n");
  EXPECT_TRUE(std::filesystem::exists(inst.path("status/s-retry-2_1.status")));
  // Still failing: tried again, nothing else repeated.
  ASSERT_TRUE(inst.runOnce(config));
  EXPECT_EQ(inst.allDataLines().size(), 6u);
  std::filesystem::remove(inst.path("data/flexlog-s-20150302.data"));
  ASSERT_TRUE(inst.runOnce(config));
  EXPECT_EQ(inst.allDataLines().size(), 8u);
  EXPECT_EQ(inst.dataLines("flexlog-s-20150302.data").size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(inst.path("status/s-retry-2_1.status")));
  EXPECT_EQ(inst.read("status/s-backup.status"), "3_1\n");
}

// What the file layer made durable, in order: for each data log the size it had when its
// data last reached the disk, and the data logs whose folder entry reached the disk.
struct DurableState {
  std::string dataDirectory;
  std::string statusFile;
  std::map<std::string, std::uintmax_t> syncedSize;
  std::set<std::string> entriesSynced;
  std::vector<std::string> faults;
  int statusWrites = 0;
};
DurableState* durable = nullptr;

void recordDurable(platform::FileEvent event, const std::string& path, const std::string& target) {
  namespace fs = std::filesystem;
  DurableState& d = *durable;
  auto dataLogs = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.dataDirectory)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  };
  if (event == platform::FileEvent::kSyncFile &&
      fs::path(path).parent_path() == fs::path(d.dataDirectory)) {
    d.syncedSize[fs::path(path).filename().string()] = fs::file_size(path);
  } else if (event == platform::FileEvent::kSyncDirectory &&
             fs::path(path) / "" == fs::path(d.dataDirectory) / "") {
    for (const auto& name : dataLogs()) d.entriesSynced.insert(name);
  } else if (event == platform::FileEvent::kRename && target == d.statusFile) {
    // A status that names a position is now durable: every byte of every data log must
    // be on the disk before it, and so must each data log's name.
    ++d.statusWrites;
    for (const auto& name : dataLogs()) {
      const auto size = fs::file_size(fs::path(d.dataDirectory) / name);
      if (d.syncedSize[name] != size) {
        d.faults.push_back(name + ": " + std::to_string(size) + " bytes, " +
                           std::to_string(d.syncedSize[name]) + " on the disk");
      }
      if (!d.entriesSynced.count(name)) d.faults.push_back(name + ": entry not on the disk");
    }
  }
}

TEST(RunLoop, NoStatusReachesTheDiskBeforeTheDataItCovers) {
  // Four days in one run: the day checkpoints in between do not all reach the disk, the
  // run's last status does, and covers every day.
  Installation inst("+00:00");
  std::string log;
  for (int day = 2; day <= 5; ++day) log += rotatedLog(day);
  const std::string config = inst.config(Installation::source("s", inst.write("d.log", log)));
  auto g = inst.collector(config);
  ASSERT_TRUE(g);
  DurableState state;
  state.dataDirectory = inst.path("data");
  state.statusFile = LogGleanerTestPeer::statusFileName(*g, g->sources().at(0));
  durable = &state;
  platform::setFileEventRecorder(recordDurable);
  const bool ok = g->run();
  platform::setFileEventRecorder(nullptr);
  durable = nullptr;
  ASSERT_TRUE(ok);
  EXPECT_EQ(inst.dataFiles().size(), 4u);
  EXPECT_GE(state.statusWrites, 2);
  EXPECT_TRUE(state.faults.empty()) << ::testing::PrintToString(state.faults);
}

TEST(RunLoop, ARecoveryWhoseDataLogIsGoneTakesTheFurthestStatus) {
  // A run was stopped after a following status whose data log has since been moved
  // away; the status before that section is older than the status file.
  Installation inst("+00:00");
  const std::string log = inst.write("d.log", rotatedLog(2));
  const std::string config = inst.config(Installation::source("s", log));
  ASSERT_TRUE(inst.runOnce(config));
  const std::string status = "status/0-s.status";
  const std::string older = inst.read(status);
  inst.write("d.log", rotatedLog(2) + rotatedLog(3));
  ASSERT_TRUE(inst.runOnce(config));
  const std::string newer = inst.read(status);
  ASSERT_NE(older, newer);
  inst.write(status + ".next", newer + "4096\n" + inst.path("data/moved.data") + "\n" + older);
  inst.write("d.log", rotatedLog(2) + rotatedLog(3) + rotatedLog(4));
  ASSERT_TRUE(inst.runOnce(config));
  for (const char* file :
       {"flexlog-s-20150302.data", "flexlog-s-20150303.data", "flexlog-s-20150304.data"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(inst.dataLines(file).size(), 2u);
  }
}

TEST(RunLoop, ABrokenSourceDoesNotStopTheOthers) {
  Installation inst("+00:00");
  const std::string good = inst.write("good.log", rotatedLog(5));
  const std::string garbled = inst.write("garbled.log", rotatedLog(6));
  inst.write("status/0-garbled.status", "\x01\x02 not a status\n");
  auto g = inst.collector(inst.config(Installation::source("missing", inst.path("gone.log")) +
                                      Installation::source("garbled", garbled) +
                                      Installation::source("good", good)));
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->run());
  EXPECT_EQ(inst.dataFiles(), std::vector<std::string>{"flexlog-good-20150305.data"});
  // The garbled status is left for the administrator, who is told about it.
  EXPECT_EQ(inst.read("status/0-garbled.status"), "\x01\x02 not a status\n");
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(inst.path("log"))) {
    log += testing::readFile(e.path().string());
  }
  EXPECT_NE(log.find("delete it to go on after the last line in the data logs"), std::string::npos);
}

TEST(RunLoop, ASecondRunWithoutNewLinesChangesNothing) {
  Installation inst("+00:00");
  const std::string config =
      inst.config(Installation::source("s", inst.write("d.log", rotatedLog(5))));
  ASSERT_TRUE(inst.runOnce(config));
  const std::string status = inst.read("status/0-s.status");
  const std::string data = inst.read("data/flexlog-s-20150305.data");
  ASSERT_TRUE(inst.runOnce(config));
  EXPECT_EQ(inst.read("status/0-s.status"), status);
  EXPECT_EQ(inst.read("data/flexlog-s-20150305.data"), data);
}

TEST(RunLoop, ARunThatFindsAnotherGoingLeavesTheWorkToIt) {
  Installation inst("+00:00");
  auto g = inst.collector(inst.config(Installation::source("s", inst.write("d.log", rotatedLog(5)))));
  ASSERT_TRUE(g);
  platform::ExclusiveFileLock other;
  ASSERT_EQ(other.tryLock(inst.path("status/loggleaner.lock")), 0);
  // Another descriptor of this process conflicts like another process would.
  EXPECT_TRUE(g->run());
  EXPECT_TRUE(inst.dataFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(inst.path("status/0-s.status")));
  other.unlock();
  EXPECT_TRUE(g->run());
  EXPECT_EQ(inst.dataFiles().size(), 1u);
}

}  // namespace
}  // namespace Quorin
