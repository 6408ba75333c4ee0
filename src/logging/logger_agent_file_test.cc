/*
 * Exercises LoggerAgentFile, the writer that appends lines to a log file, using an in-memory
 * registry and temporary directories. Each test builds an agent from an application name and a
 * FakeRegistry seam, points it at a path with setFile, writes lines, then reads the files back to
 * check banners, rotation notices, rotated names, and the counter and opening time kept in the
 * registry. The fixture resets the process-wide LogSettings before and after each test and gives
 * each test its own QUORIN_RUNTIME_DIR, so settings and the cross-process lock do not carry over
 * between tests. Rotation tests choose the scheme, size or interval through LogSettings before the
 * first write.
 */
#include "logging/logger_agent_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "logging/log_settings.h"
#include "logging/logging_test_util.h"
#include "platform/scoped_env_for_tests.h"
#include "support/test_support.h"
#include "time/date_time.h"

namespace Quorin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// The registry values the writer keeps, in memory.
struct FakeRegistry {
  // Guards values, because the seam's lambdas may run on several writer threads at once, as in
  // ThreadsWriteWholeLines.
  std::mutex mutex;
  std::map<std::string, std::string> values;
  // Both lambdas capture this, so the returned LogRegistry must not outlive the FakeRegistry. The
  // fixture member lives longer than every agent built in a test body.
  LogRegistry seam() {
    LogRegistry r;
    r.read = [this](const std::string& name, std::string& out) {
      std::lock_guard lock(mutex);
      auto it = values.find(name);
      // A missing name returns false and leaves out untouched, so the writer sees that no value is
      // stored.
      if (it == values.end()) return false;
      out = it->second;
      return true;
    };
    r.write = [this](const std::string& name, const std::string& text) {
      std::lock_guard lock(mutex);
      // Replaces any earlier text for the name. Writes never fail here.
      values[name] = text;
      return true;
    };
    return r;
  }
};

// Sorted, so tests can compare the listing with an exact vector and pick between two names
// deterministically.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Searching again from p + 1 also counts overlapping matches: "aaa" holds "aa" twice.
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

class LoggerAgentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::pinUtc();
    // LogSettings is process-wide. Resetting it here and in TearDown keeps the rotation scheme,
    // size and interval set by one test from reaching the next.
    LogSettings::reset();
    // UnusableLockDirectoryKeepsEveryLine replaces this value to make the lock directory unusable.
    env_.set("QUORIN_RUNTIME_DIR", runtime_.path());
  }
  void TearDown() override { LogSettings::reset(); }

  // Writes `megabytes` of filler lines to `path`.
  static void fill(const std::string& path, int megabytes) {
    // Opens in append mode, so repeated calls grow the file.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    // 1023 filler bytes plus the newline make a 1024-byte line, so megabytes * 1024 lines add
    // exactly that many MiB. For example, fill(path, 10) followed by fill(path, 3) leaves 13 MiB.
    std::string line(1023, 'f');
    line += '\n';
    for (int i = 0; i < megabytes * 1024; ++i) out << line;
  }

  TempDir dir_;
  TempDir runtime_;
  testing::ScopedEnv env_;
  FakeRegistry registry_;
};

TEST_F(LoggerAgentFileTest, OpensLazilyWithBannerAndClosesWithNotice) {
  std::string path = dir_.file("x.log");
  {
    LoggerAgentFile agent("LogGleaner", registry_.seam());
    // Before setFile there is no target, so the line is refused.
    EXPECT_FALSE(agent.write("before any file"));
    EXPECT_TRUE(agent.setFile(path));
    EXPECT_EQ(agent.describe(), "file:///" + path);
    EXPECT_FALSE(fs::exists(path));  // nothing opened before the first line
    EXPECT_TRUE(agent.write("first"));
    EXPECT_TRUE(agent.write("second"));
  }
  // The agent has gone out of scope, so its closing notice is already in the file.
  std::string text = readFile(path);
  std::string banner =
      "\r\nQuorin VERSION(0.1.0.0) REVISION(1)\r\nOpened log file \"" + path + "\". Time: ";
  ASSERT_TRUE(text.starts_with(banner)) << text;
  size_t afterBanner =
      text.find("\r\n\r\nfirst\r\nsecond\r\nClosing log file \"" + path + "\". Time: ");
  EXPECT_NE(afterBanner, std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(". Reason: Quitting Logger Agent.\r\n\r\n")) << text;
  // The opening time of the new file is kept for its later rotated name.
  EXPECT_EQ(registry_.values["LogGleanerLogOpened"].size(), 16u);
}

TEST_F(LoggerAgentFileTest, RotatedNameUsesOpeningTimeAndCounter) {
  std::string path = dir_.file("x.log");
  std::ofstream(path, std::ios::binary) << "old content\n";
  DateTime opened;
  // The stored opening time names the rotated copy. The test supplies it so the expected name is
  // known.
  opened.fromParts(2024, 1, 2, 3, 4, 5, TimeZone::defaultZone(), true);
  registry_.values["LogGleanerLogOpened"] = opened.toUtcText(true, false);
  // The stored counter 7 becomes the suffix of the rotated name, and 8 is stored afterwards.
  registry_.values["LogGleanerLogCounter"] = "7";
  LogSettings::setRotationScheme(kRotateSize);
  LogSettings::setRotationSize(0);  // every check rotates

  LoggerAgentFile agent("LogGleaner", registry_.seam());
  agent.setFile(path);
  EXPECT_TRUE(agent.write("one"));  // opens the existing file
  EXPECT_TRUE(agent.write("two"));  // rotates first
  EXPECT_EQ(registry_.values["LogGleanerLogCounter"], "8");

  // x.log, opened 2024-01-02 03:04:05, with counter 7 gives x_20240102T030405_7.log.
  std::string rotated = dir_.file("x_20240102T030405_7.log");
  ASSERT_TRUE(fs::exists(rotated)) << ::testing::PrintToString(filesIn(dir_.path()));
  std::string old = readFile(rotated);
  EXPECT_TRUE(old.starts_with("old content\n"));
  // The copy keeps its old content, then the line written before rotation, then the condition, the
  // start notice and the rename record, in that order.
  EXPECT_NE(old.find("\r\none\r\n\nRotate condition(s): Size 0 >= 0\r\n\nRotation process started"
                     "...\r\nRenaming file from \"" +
                     path + "\" to \"" + rotated +
                     "\".\r\n"
                     "Closing log file"),
            std::string::npos)
      << old;
  std::string fresh = readFile(path);
  // The fresh file names the copy it continues by file name only, then holds the line that
  // triggered rotation.
  EXPECT_TRUE(fresh.starts_with("Log continued from \"x_20240102T030405_7.log\".\r\ntwo\r\n"))
      << fresh;
}

TEST_F(LoggerAgentFileTest, RotationNeverOverwritesAnEarlierCopy) {
  std::string path = dir_.file("x.log");
  std::ofstream(path, std::ios::binary) << "current\n";
  DateTime opened;
  opened.fromParts(2024, 1, 2, 3, 4, 5, TimeZone::defaultZone(), true);
  registry_.values["LogGleanerLogOpened"] = opened.toUtcText(true, false);
  // No counter stored (for example when the registry cannot be written), and a copy of
  // that name is already there.
  std::ofstream(dir_.file("x_20240102T030405_0.log"), std::ios::binary) << "earlier copy\n";
  // Init rotation runs at the first write to an existing file. With no stored counter the first
  // candidate is _0, which is already taken, so the agent must move on to _1.
  LogSettings::setRotationScheme(kRotateInit);
  LoggerAgentFile agent("LogGleaner", registry_.seam());
  agent.setFile(path);
  agent.write("one");
  agent.write("two");
  // The earlier copy stays untouched, the current content goes to _1, and the stored counter is 2,
  // one past the name used.
  EXPECT_EQ(readFile(dir_.file("x_20240102T030405_0.log")), "earlier copy\n");
  EXPECT_TRUE(readFile(dir_.file("x_20240102T030405_1.log")).starts_with("current\n"));
  EXPECT_EQ(registry_.values["LogGleanerLogCounter"], "2");
}

TEST_F(LoggerAgentFileTest, FailedInitRotationIsNotRetriedOnEveryLine) {
  LG_SKIP_ON_WINDOWS("a name long enough to make the rename fail is longer than a path may be");
  // 236 characters plus ".log" still fit, but adding the time and counter suffix passes the
  // file-name limit, so only the rename fails.
  std::string path = dir_.file(std::string(236, 'i') + ".log");
  std::ofstream(path, std::ios::binary) << "existing\n";
  LogSettings::setRotationScheme(kRotateInit);
  LoggerAgentFile agent("LogGleaner", registry_.seam());
  agent.setFile(path);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(agent.write("line"));
  std::string text = readFile(path);
  // The failed init rotation is logged once and not retried on later writes, yet all four lines
  // still reach the file.
  EXPECT_EQ(count(text, "Rotate condition(s): Init"), 1u);
  EXPECT_EQ(count(text, "line\r\n"), 4u);
}

TEST_F(LoggerAgentFileTest, ThreadsWriteWholeLines) {
  std::string path = dir_.file("threads.log");
  LoggerAgentFile agent("LogGleaner", registry_.seam());
  agent.setFile(path);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads write 500 lines each into the same agent at once.
    threads.emplace_back([&agent, t] {
      for (int n = 0; n < 500; ++n) agent.write("thread " + std::to_string(t) + " line");
    });
  }
  for (auto& th : threads) th.join();
  std::string text = readFile(path);
  for (int t = 0; t < 4; ++t) {
    // Each line must appear with a CRLF on both sides, so a split or merged line would lower the
    // count below 500.
    EXPECT_EQ(count(text, "\r\nthread " + std::to_string(t) + " line\r\n"), 500u);
  }
}

TEST_F(LoggerAgentFileTest, SizeRotationAndBackOffAfterFailedRename) {
  LG_SKIP_ON_WINDOWS("a name long enough to make the rename fail is longer than a path may be");
  // A name so long that the rotated name exceeds the file-name limit: the rename fails.
  std::string path = dir_.file(std::string(236, 'n') + ".log");
  // 10 MiB reaches the size limit, shown in the notice below as "Size 10 >= 10".
  fill(path, 10);
  LogSettings::setRotationScheme(kRotateSize);
  LoggerAgentFile agent("LogGleaner", registry_.seam());
  agent.setFile(path);
  agent.write("opening");
  agent.write("rotation fails");
  // After the failed rename the factor grows by 0.25, so the next attempt waits for 10 * 1.25 =
  // 12.5 MB.
  EXPECT_DOUBLE_EQ(agent.sizeFactor(), 1.25);
  std::string text = readFile(path);
  EXPECT_NE(text.find("\nRotate condition(s): Size 10 >= 10\r\n"), std::string::npos);
  EXPECT_NE(text.find("Log file rotation error. ("), std::string::npos);

  agent.write("below the new limit");  // 10 MB < 12.5 MB: no second attempt
  EXPECT_EQ(count(readFile(path), "Rotate condition(s)"), 1u);
  // At 13 MB the raised limit of 12.5 is passed, a second attempt fails and is logged, and the
  // factor rises to 1.5.
  fill(path, 3);  // now 13 MB
  agent.write("above 12.5 MB");
  text = readFile(path);
  EXPECT_NE(text.find("\nRotate condition(s): Size 13 >= 12.5\r\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(agent.sizeFactor(), 1.5);
}

TEST_F(LoggerAgentFileTest, SizeRotationSucceedsAndResetsFactor) {
  std::string path = dir_.file("big.log");
  fill(path, 10);
  // Both conditions hold at the first check, so the notice joins them with AND.
  LogSettings::setRotationScheme(kRotateSize | kRotateInit);
  LoggerAgentFile agent("LogGleaner", registry_.seam());
  agent.setFile(path);
  agent.write("a");
  agent.write("b");
  auto names = filesIn(dir_.path());
  // Only the fresh big.log and a single rotated copy remain.
  ASSERT_EQ(names.size(), 2u);
  // The rotated name is not known in advance, so the copy is whichever of the two names is not
  // big.log.
  std::string old = readFile(dir_.file(names[0] == "big.log" ? names[1] : names[0]));
  EXPECT_NE(old.find("Rotate condition(s): Init AND Size 10 >= 10\r\n"), std::string::npos);
  // A successful rotation sets the factor back to 1 and uses up the pending init request.
  EXPECT_DOUBLE_EQ(agent.sizeFactor(), 1.0);
  EXPECT_FALSE(LogSettings::initPending());
  EXPECT_TRUE(readFile(path).ends_with("b\r\n"));
}

TEST_F(LoggerAgentFileTest, InitRotatesAnExistingFileOnceAndANewOneNever) {
  LogSettings::setRotationScheme(kRotateInit);
  {
    LoggerAgentFile agent("LogGleaner", registry_.seam());
    // new.log does not exist yet, so init rotation has nothing to move in this first start.
    agent.setFile(dir_.file("new.log"));
    for (int i = 0; i < 3; ++i) agent.write("line");
  }
  EXPECT_EQ(filesIn(dir_.path()).size(), 1u);

  LogSettings::setInitPending(true);  // as at the next program start
  {
    LoggerAgentFile agent("LogGleaner", registry_.seam());
    agent.setFile(dir_.file("new.log"));
    for (int i = 0; i < 4; ++i) agent.write("again");
  }
  auto names = filesIn(dir_.path());
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  // The rotation comes before the first line of the new start: every line of it is in
  // the fresh file, none in the rotated copy.
  std::string rotated = readFile(dir_.file(names[0] == "new.log" ? names[1] : names[0]));
  // All three lines of the first start went into the copy.
  EXPECT_EQ(count(rotated, "line\r\n"), 3u);
  EXPECT_EQ(count(rotated, "again"), 0u);
  EXPECT_EQ(count(readFile(dir_.file("new.log")), "again"), 4u);
}

TEST_F(LoggerAgentFileTest, TimeRotation) {
  LogSettings::setRotationScheme(kRotateTime);
  // A one-second interval. The 1.2 s sleep below puts the second write past it.
  LogSettings::setRotationInterval(1);
  LoggerAgentFile agent("LogGleaner", registry_.seam());
  agent.setFile(dir_.file("t.log"));
  agent.write("first");
  EXPECT_EQ(filesIn(dir_.path()).size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  agent.write("later");
  auto names = filesIn(dir_.path());
  ASSERT_EQ(names.size(), 2u);
  std::string old = readFile(dir_.file(names[0] == "t.log" ? names[1] : names[0]));
  EXPECT_NE(old.find("\nRotate condition(s): Time "), std::string::npos) << old;
}

TEST_F(LoggerAgentFileTest, TimeRotationNeedsANextMomentAfterTheOpening) {
  LogSettings::setRotationScheme(kRotateTime);
  // In both cases there is no usable next rotation moment after the opening: a negative interval
  // falls before it, and 40 years falls past 2038.
  struct Case {
    const char* name;
    int interval;
  } cases[] = {
      {"negative interval", -86400},
      {"next moment beyond 2038", 40 * 365 * 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so the listing below sees only this case's file.
    TempDir dir;
    LogSettings::setRotationInterval(c.interval);
    {
      LoggerAgentFile agent("LogGleaner", registry_.seam());
      agent.setFile(dir.file("t.log"));
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(agent.write("line"));
    }
    // No rotation ran and no notice was written, so an unusable interval turns time rotation off
    // rather than triggering it on every line.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"t.log"});
    EXPECT_EQ(count(readFile(dir.file("t.log")), "Rotate condition(s)"), 0u);
  }
}

TEST_F(LoggerAgentFileTest, FollowsAFileRotatedElsewhereEvenAtTheSameSize) {
  std::string path = dir_.file("x.log");
  std::string rotated = dir_.file("x_rotated.log");
  LoggerAgentFile agent("LogGleaner", registry_.seam());
  agent.setFile(path);
  EXPECT_TRUE(agent.write("one"));
  // Another process rotates the file; its fresh file happens to have the same size.
  fs::rename(path, rotated);
  // The copy has the same size as the renamed file, so size alone cannot reveal the change. The
  // agent must notice that its open file is no longer the one at path.
  fs::copy_file(rotated, path);
  EXPECT_TRUE(agent.write("two"));
  // The second line goes to the file now at path, not to the renamed file the agent had open.
  EXPECT_EQ(count(readFile(rotated), "two"), 0u);
  EXPECT_TRUE(readFile(path).ends_with("\r\ntwo\r\n"));
}

TEST_F(LoggerAgentFileTest, SetFileMovesTheLog) {
  LoggerAgentFile agent("LogGleaner", registry_.seam());
  std::string first = dir_.file("a.log");
  std::string second = dir_.file("moved/b.log");
  fs::create_directories(dir_.file("moved"));
  agent.setFile(first);
  agent.write("in a");
  EXPECT_TRUE(agent.setFile(first));  // same path: nothing happens
  EXPECT_TRUE(agent.setFile(second));
  agent.write("in b");
  EXPECT_NE(readFile(first).find(". Reason: Log file moved to \"" + second + "\"..\r\n\r\n"),
            std::string::npos);
  std::string b = readFile(second);
  // The moved log names its predecessor by full path, whereas a rotated log names only the file.
  EXPECT_NE(b.find("Log continued from \"" + first + "\".\r\n\r\nin b\r\n"), std::string::npos)
      << b;
}

// When the cross-process lock cannot be set up at all (here the runtime directory is a
// plain file), lines are still written rather than dropped after the retries.
TEST_F(LoggerAgentFileTest, UnusableLockDirectoryKeepsEveryLine) {
  std::ofstream(dir_.file("not-a-dir"), std::ios::binary) << "plain file";
  // The runtime path lies under a regular file, so no lock directory can be created there.
  env_.set("QUORIN_RUNTIME_DIR", dir_.file("not-a-dir/runtime"));
  std::string path = dir_.file("x.log");
  {
    LoggerAgentFile agent("LogGleaner", registry_.seam());
    agent.setFile(path);
    EXPECT_TRUE(agent.write("one"));
    EXPECT_TRUE(agent.write("two"));
  }
  std::string text = readFile(path);
  // Both lines appear in order, directly before the closing notice.
  EXPECT_NE(text.find("\r\none\r\ntwo\r\nClosing log file"), std::string::npos) << text;
}

TEST_F(LoggerAgentFileTest, UnwritableDirectoryFailsWithoutThrowing) {
  std::ofstream(dir_.file("plain"), std::ios::binary) << "a file, not a directory";
  LoggerAgentFile agent("LogGleaner", registry_.seam());
  // The parent of log.txt is a regular file, so the open fails. Each write then returns false
  // without throwing.
  agent.setFile(dir_.file("plain/log.txt"));
  EXPECT_FALSE(agent.write("lost"));
  EXPECT_FALSE(agent.write("lost again"));
}

}  // namespace
}  // namespace Quorin
