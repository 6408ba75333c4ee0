/*
 * Checks logging start-up and its behaviour across processes. The same test binary, rerun as child
 * processes in a "writer-N" mode with a gtest filter, writes lines through startLogging into one
 * shared log. The parent then parses every file in the log directory to show that each writer's
 * lines arrive whole and exactly once, with and without rotation under load. StartLoggingTest runs
 * startLogging against a file-backed test registry to check how start-up values are read, how
 * missing or mistyped values fall back, and that an unusable directory does not stop the program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include "core/param_stream.h"
#include "core/strings.h"
#include "logging/logging_start.h"
#include "logging/logging_test_util.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/scoped_env_for_tests.h"
#include "support/test_registry.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

namespace fs = std::filesystem;
using QuorinCorelib::params;

constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 3000;
// Padding makes each line about 200 bytes, so 4 writers × 3000 lines come to about 2.4 MB.
const std::string kPadding(150, '.');

// Child: writes its share of lines through the program's logging into LG_TEST_LOG_DIR.
TEST(LoggingChild, WriteLines) {
  std::string mode = testing::childMode();
  // In a normal run this test skips, so lines are written only in a process started with a writer
  // mode.
  if (!mode.starts_with("writer-")) GTEST_SKIP() << "child process only";
  // The characters after "writer-" (7 characters) are the writer id.
  int id = std::stoi(mode.substr(7));
  if (std::getenv("LG_TEST_ROTATE")) {
    LogSettings::setRotationScheme(kRotateSize);
    // A 1 MB limit, so the parent's run passes it several times.
    LogSettings::setRotationSize(1);
  }
  LoggingOptions options;
  options.directory = std::getenv("LG_TEST_LOG_DIR");
  options.fileName = "shared.log";
  // The registry key the parent prepares ends in Client, matching this program name.
  setProgramPath(testing::selfExecutable(), "Client");
  ASSERT_TRUE(startLogging(options));
  LogSettings::setDebugLevel(1);  // the registry holds no start-up level
  auto unit = loggingUnit();
  for (int n = 0; n < kLinesPerWriter; ++n) {
    // The ASSERT stops the child at the first refused line, and the parent then sees a nonzero
    // exit.
    ASSERT_TRUE(unit->debug(1, "writer %i line %i %s", params(id, n, kPadding)));
  }
  stopLogging();
}

class LoggingProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("QUORIN_RUNTIME_DIR", runtime_.path());
    registry_ = std::make_unique<testing::TestRegistry>(dir_.file("registry"));
    // The writers keep their rotation counter under the program's key.
    registry_->set("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n");
    env_.set("LG_TEST_LOG_DIR", dir_.file("logs"));
    fs::create_directories(dir_.file("logs"));
  }

  // Runs the writers at once and checks that every line of every writer is in the log
  // files exactly once and whole. Returns the number of log files.
  size_t runWritersAndCheck() {
    std::vector<int> pids(kWriters);
    for (int i = 0; i < kWriters; ++i) {
      // Each child is only started here and waited for below, so all four write at the same time.
      EXPECT_TRUE(testing::runSelf("writer-" + std::to_string(i), {"--gtest_filter=LoggingChild.*"},
                                   &pids[i], false)
                      .started);
    }
    for (int pid : pids) EXPECT_TRUE(testing::waitChild(pid).exitedWith(0));
    // A whole line: level tag, time stamp, the "(18.20)" field and a number, then the writer id
    // and line number captured for counting, and the full padding.
    std::regex lineForm(
        "debug-1  \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\(18\\.20\\)    \\d+: "
        "writer (\\d) line (\\d+) " +
        std::string(150, '.'));
    std::map<std::pair<int, int>, int> seen;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_.file("logs"))) {
      ++files;
      std::string text = testing::readFile(entry.path().string());
      size_t start = 0;
      while (start < text.size()) {
        // Lines end in CRLF. A final piece without one means a line was cut off.
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
          ADD_FAILURE() << "unterminated last line in " << entry.path();
          break;
        }
        std::string line = text.substr(start, end - start);
        start = end + 2;
        if (line.find("writer ") == std::string::npos) continue;  // banners and notices
        std::smatch m;
        // A line that contains "writer " but does not match in full was interleaved with another
        // or truncated.
        if (!std::regex_match(line, m, lineForm)) {
          ADD_FAILURE() << "damaged line: " << line;
          continue;
        }
        // Counts each (writer, line) pair across all files, so a line written into both a rotated
        // copy and a fresh file shows up as doubled.
        ++seen[{std::stoi(m[1]), std::stoi(m[2])}];
      }
    }
    // Each of the 4 × 3000 expected pairs must be seen exactly once.
    int missing = 0, doubled = 0;
    for (int w = 0; w < kWriters; ++w) {
      for (int n = 0; n < kLinesPerWriter; ++n) {
        auto it = seen.find({w, n});
        if (it == seen.end()) {
          ++missing;
        } else if (it->second != 1) {
          ++doubled;
        }
      }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
    return files;
  }

  testing::TempDir dir_;
  testing::TempDir runtime_;
  testing::ScopedEnv env_;
  std::unique_ptr<testing::TestRegistry> registry_;
};

TEST_F(LoggingProcessTest, ConcurrentWritersNeitherInterleaveNorLoseLines) {
  // Without rotation, all writers share one file.
  EXPECT_EQ(runWritersAndCheck(), 1u);
}

TEST_F(LoggingProcessTest, RotationWhileOthersWriteLosesNoLine) {
  env_.set("LG_TEST_ROTATE", "1");
  // About 2.4 MB of lines against a 1 MB limit: several rotations under load.
  EXPECT_GE(runWritersAndCheck(), 3u);
  // Rotation must have stored its counter under the program's registry key.
  RegistryValue counter;
  EXPECT_EQ(registryQueryValue("HKEY_LOCAL_MACHINE", "SOFTWARE\\Quorin\\Client",
                               "LogGleanerLogCounter", counter),
            kRegistryOk);
}

class StartLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::pinUtc();
    LogSettings::reset();
    env_.set("QUORIN_RUNTIME_DIR", runtime_.path());
    registry_ = std::make_unique<testing::TestRegistry>(dir_.file("registry"));
    resetEnvironmentForTests();
  }
  void TearDown() override {
    // Stops the pipeline, so the next test's startLogging builds a new one instead of only running
    // the hook.
    stopLogging();
    LogSettings::reset();
    resetEnvironmentForTests();
  }
  void registry(const std::string& values) {
    registry_->set("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n" + values);
    // As the entry point does; the module keys are probed from the registry now.
    setProgramPath(dir_.file("LogGleaner"), "Client");
  }

  testing::TempDir dir_;
  testing::TempDir runtime_;
  testing::ScopedEnv env_;
  std::unique_ptr<testing::TestRegistry> registry_;
};

TEST_F(StartLoggingTest, ReadsStartupValuesFromTheRegistry) {
  fs::create_directories(dir_.file("logs"));
  // options.directory stays empty, so the directory comes from the registry.
  registry("StartupLogDir=REG_SZ:" + dir_.file("logs") +
           "\nStartupDebugLevel=REG_DWORD:3\nLogFileRotationScheme=REG_SZ:init, size\n");
  LogSettings::setRotationScheme(kRotateTime);  // not cleared by the registry words
  LoggingOptions options;
  options.fileName = "LogGleanerDebug.log";
  int configured = 0;
  options.configure = [&] { ++configured; };
  ASSERT_TRUE(startLogging(options));
  EXPECT_EQ(LogSettings::debugLevel(), 3);
  // The words "init, size" are added to the time bit already set, giving all three.
  EXPECT_EQ(LogSettings::rotationScheme(), kRotateInit | kRotateTime | kRotateSize);
#ifdef _WIN32
  // Kept lower-cased there, where names compare without regard to case.
  EXPECT_EQ(loggingDirectory(), toLower(testing::nativePath(dir_.file("logs") + "/")));
#else
  EXPECT_EQ(loggingDirectory(), dir_.file("logs") + "/");
#endif
  // The configuration hook does not run on the first start.
  EXPECT_EQ(configured, 0);

  auto unit = loggingUnit();
  ASSERT_TRUE(unit);
  unit->debug(3, "visible");
  // Level 4 is above the registry's level 3, so only "visible" reaches the file.
  unit->debug(4, "hidden");
  EXPECT_TRUE(startLogging(options));  // only the configuration hook runs now
  EXPECT_EQ(configured, 1);
  // The second start keeps the same unit.
  EXPECT_EQ(loggingUnit(), unit);

  std::string text = testing::readFile(dir_.file("logs/LogGleanerDebug.log"));
  EXPECT_NE(text.find("(18.20)    "), std::string::npos);
  EXPECT_NE(text.find(": visible\r\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);

  fs::create_directories(dir_.file("moved"));
  // The move keeps the file name and retargets the same agent, so the existing unit goes on
  // logging into the new directory.
  EXPECT_TRUE(moveLogDirectory(dir_.file("moved")));
  unit->debug(1, "after the move");
  EXPECT_NE(testing::readFile(dir_.file("moved/LogGleanerDebug.log")).find("after the move"),
            std::string::npos);
}

TEST_F(StartLoggingTest, MissingOrMistypedValuesCountAsAbsent) {
  // Each value has the wrong type for how it is read, so all three count as absent.
  registry(
      "StartupLogDir=REG_DWORD:7\nStartupDebugLevel=REG_SZ:4\n"
      "LogFileRotationScheme=REG_DWORD:1\n");
  fs::path oldCwd = fs::current_path();
  // With no directory the bare file name is used relative to the working directory, so the test
  // works inside the temporary directory and restores the old one afterwards.
  fs::current_path(dir_.path());
  ::testing::internal::CaptureStdout();
  LoggingOptions options;
  options.fileName = "fallback.log";
  EXPECT_TRUE(startLogging(options));
  // A registry exists but has no usable StartupLogDir, so start-up prints the alarm.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR!!!\n");
  EXPECT_EQ(LogSettings::debugLevel(), 0);
  EXPECT_EQ(LogSettings::rotationScheme(), 0);
  EXPECT_EQ(loggingDirectory(), "");
  EXPECT_TRUE(loggingUnit()->error(4, params("x")));
  // The log landed in the working directory under the bare file name.
  EXPECT_TRUE(fs::exists(dir_.file("fallback.log")));
  stopLogging();
  fs::current_path(oldCwd);
}

TEST_F(StartLoggingTest, UnusableLogDirectoryKeepsTheProgramRunning) {
  dir_.write("not-a-dir", "plain file");
  LoggingOptions options;
  options.directory = dir_.file("not-a-dir/logs");
  ASSERT_TRUE(startLogging(options));
  // startLogging still succeeded, but the file cannot be created under a regular file, so the
  // entry is refused.
  EXPECT_FALSE(loggingUnit()->fatal(12, params("key")));  // not written, no exception
}

}  // namespace
}  // namespace Quorin
