#include "logging/monopoly.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/scoped_env_for_tests.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using namespace std::chrono_literals;

TEST(MonopolyTest, InProcessModeIsRecursiveAndOwned) {
  Monopoly lock;
  EXPECT_FALSE(lock.relax());  // not held
  EXPECT_TRUE(lock.enforce());
  EXPECT_TRUE(lock.enforce());
  EXPECT_EQ(lock.count(), 2);

  bool otherGot = false;
  bool otherRelax = true;
  std::thread other([&] {
    otherRelax = lock.relax();  // a thread that does not hold it cannot release it
    otherGot = lock.enforce();
    lock.relax();
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(otherGot);  // still blocked behind two levels
  EXPECT_TRUE(lock.relax());
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(otherGot);
  EXPECT_TRUE(lock.relax());
  other.join();
  EXPECT_FALSE(otherRelax);
  EXPECT_TRUE(otherGot);
}

TEST(MonopolyTest, NamedModeNeverWaits) {
  testing::TempDir dir;
  testing::ScopedEnv env("QUORIN_RUNTIME_DIR", dir.path());
  Monopoly first("logs/a\\b.log");
  EXPECT_EQ(first.name(), "logs_a_b.log");
  Monopoly second("logs_a_b.log");
  EXPECT_TRUE(second.relax());  // nothing held: no effect

  EXPECT_TRUE(first.enforce());
  EXPECT_TRUE(first.enforce());  // nested
  EXPECT_FALSE(second.enforce());
  EXPECT_FALSE(second.unavailable());  // busy, not broken
  EXPECT_EQ(second.count(), 0);
  EXPECT_TRUE(first.relax());
  EXPECT_FALSE(second.enforce());  // one level still held
  EXPECT_TRUE(first.relax());
  EXPECT_TRUE(second.enforce());
  EXPECT_TRUE(second.relax());

  Monopoly unnamed{std::string()};
  EXPECT_FALSE(unnamed.enforce());

#ifndef _WIN32
  // The named lock is a file of the runtime directory here (a system object on Windows).
  std::ofstream(dir.file("plain")) << "not a directory";
  testing::ScopedEnv broken("QUORIN_RUNTIME_DIR", dir.file("plain/runtime"));
  Monopoly third("c.log");
  EXPECT_FALSE(third.enforce());
  EXPECT_TRUE(third.unavailable());
  EXPECT_EQ(third.count(), 0);
#endif
}

// Child: holds the named lock until the parent removes the marker file.
TEST(MonopolyChild, HoldNamedLock) {
  if (testing::childMode() != "hold-monopoly") GTEST_SKIP() << "child process only";
  std::string marker = std::getenv("LG_TEST_MARKER");
  Monopoly lock("held.log");
  ASSERT_TRUE(lock.enforce());
  std::ofstream(marker) << "held";
  for (int i = 0; i < 500 && std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(10ms);
  }
}

TEST(MonopolyTest, NamedModeExcludesOtherProcesses) {
  testing::TempDir dir;
  testing::ScopedEnv env("QUORIN_RUNTIME_DIR", dir.path());
  testing::ScopedEnv marker("LG_TEST_MARKER", dir.file("marker"));
  int pid = 0;
  ASSERT_TRUE(
      testing::runSelf("hold-monopoly", {"--gtest_filter=MonopolyChild.*"}, &pid, false).started);
  for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("marker")); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  Monopoly lock("held.log");
  EXPECT_FALSE(lock.enforce());
  std::filesystem::remove(dir.file("marker"));
  EXPECT_TRUE(testing::waitChild(pid).exitedWith(0));
  EXPECT_TRUE(lock.enforce());
  EXPECT_TRUE(lock.relax());
}

}  // namespace
}  // namespace Quorin
