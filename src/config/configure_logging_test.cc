/*
 * Checks that configureLogging maps each key to its LogSettings value and its default, keeps old
 * settings for unusable values, and does nothing without a reader. It also checks that the
 * start-up hook sees a reader created after logging started, and that the log moves to the
 * configured directory. Each test gets its own temporary directories, runtime environment variable
 * and registry. Logging is stopped and the settings are reset afterwards.
 */
#include "config/configure_logging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "config/conf_reader.h"
#include "core/strings.h"
#include "logging/log_settings.h"
#include "logging/logging_start.h"
#include "platform/environment.h"
#include "platform/scoped_env_for_tests.h"
#include "support/test_registry.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

// The log directory as the program keeps it: with the system's separators, lower-cased on
// Windows, where names compare without regard to case.
std::string asLogDirectory(const std::string& dir) {
#ifdef _WIN32
  return toLower(testing::nativePath(dir));
#else
  return dir;
#endif
}

class ConfigureLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the settings so that values set by one test do not carry over into the next.
    LogSettings::reset();
    env_.set("QUORIN_RUNTIME_DIR", runtime_.path());
    registry_ = std::make_unique<testing::TestRegistry>(dir_.file("registry"));
    resetEnvironmentForTests();
  }
  void TearDown() override {
    // Stops any logging a test started, so its log file and directory do not carry over into the
    // next test.
    stopLogging();
    LogSettings::reset();
    resetEnvironmentForTests();
  }
  std::shared_ptr<ConfReader> readerOf(const std::string& text) {
    auto reader = std::make_shared<ConfReader>(nullptr);
    // The text goes to a temporary file, and the tree is built from that file.
    reader->buildTree(dir_.write("loggleaner.conf", text));
    return reader;
  }

  testing::TempDir dir_;
  testing::TempDir runtime_;
  testing::ScopedEnv env_;
  std::unique_ptr<testing::TestRegistry> registry_;
};

TEST_F(ConfigureLoggingTest, KeysAndDefaults) {
  struct Case {
    const char* name;
    const char* conf;
    int timeMode, scheme, interval;
    long size;
    int threshold, debugLevel;
  };
  // Before each case: scheme "time", threshold 3, debug level 4.
  const Case cases[] = {
      {"all missing", "", kTimeStampLocal, kRotateTime, 0, 0, 0, 0},
      {"all set",
       "log()=\"\"{ time(String)=\" zulu \"{} rotation()=\"\"{ scheme(String)=\"Init, SIZE\"{}"
       " time(TimeSpan)=PT2H{} size(Integer)=5{} }"
       " global()=\"\"{ severity(String)=ERROR{} debug-level(Integer)=2{} } }",
       kTimeStampZulu, kRotateInit | kRotateSize, 7200, 5, kSeverityError, 2},
      {"unusable values keep the old setting",
       "log()=\"\"{ time(String)=utc{} rotation()=\"\"{ scheme(String)=none{} }"
       " global()=\"\"{ severity(String)=error{} debug-level(Integer)=9{} } }",
       kTimeStampOther, 0, 0, 0, 3, 4},
      {"NONE silences catalogue messages",
       "log()=\"\"{ global()=\"\"{ severity(String)=NONE{} debug-level(Integer)=0{} } }",
       kTimeStampLocal, kRotateTime, 0, 0, kSeverityNone, 0},
  };
  // In "all missing", size drops from 10 to 0 and the threshold and debug level drop to 0, while
  // the scheme keeps kRotateTime. In "all set", PT2H gives 7200 seconds and " zulu " matches
  // "zulu". In "unusable values", "utc" gives kTimeStampOther and "none" clears the scheme to 0.
  // The lowercase "error" is not a known severity, so the threshold stays 3, and 9 is above 5, so
  // the debug level stays 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogSettings::setRotationScheme(kRotateTime);
    LogSettings::setSeverityThreshold(3);
    LogSettings::setDebugLevel(4);
    LogSettings::setRotationSize(10);
    auto reader = readerOf(c.conf);
    configureLogging(reader.get());
    EXPECT_EQ(LogSettings::timeStampMode(), c.timeMode);
    EXPECT_EQ(LogSettings::rotationScheme(), c.scheme);
    EXPECT_EQ(LogSettings::rotationInterval(), c.interval);
    EXPECT_EQ(LogSettings::rotationSize(), c.size);
    EXPECT_EQ(LogSettings::severityThreshold(), c.threshold);
    EXPECT_EQ(LogSettings::debugLevel(), c.debugLevel);
  }
  // Without a reader nothing changes.
  configureLogging(nullptr);
  // These are the values the last case left; the null reader must keep them.
  EXPECT_EQ(LogSettings::debugLevel(), 0);
  EXPECT_EQ(LogSettings::severityThreshold(), kSeverityNone);
}

TEST_F(ConfigureLoggingTest, StartLoggingRunsItAndMovesTheLog) {
  std::filesystem::create_directories(dir_.file("start"));
  // The hook holds a reference to this empty pointer. The assignment below is what it later reads.
  std::shared_ptr<ConfReader> reader;  // created after logging starts, as the collector does
  LoggingOptions options;
  options.fileName = "LogGleanerDebug.log";
  options.directory = dir_.file("start");
  options.configure = configureLoggingHook(reader);
  // Here the hook runs with a null reader, so configureLogging returns at once and the log stays
  // in "start".
  ASSERT_TRUE(startLogging(options));

  const std::string moved = dir_.file("Moved/Deeper");
  reader = readerOf("Quorin()=\"\"{ directories()=\"\"{ log(DirName)=\"" + moved +
                    "\"{} } }\nlog()=\"\"{ global()=\"\"{ debug-level(Integer)=3{} } }");
  EXPECT_TRUE(startLogging(options));  // only the hook runs now
  EXPECT_EQ(LogSettings::debugLevel(), 3);
  EXPECT_TRUE(std::filesystem::is_directory(moved));
  // The directory is kept with a trailing "/", and on Windows with native separators and in lower
  // case.
  EXPECT_EQ(loggingDirectory(), asLogDirectory(moved + "/"));
  loggingUnit()->debug(1, "after the move");
  // The debug message must reach the file in the new directory, which proves the log was moved.
  EXPECT_NE(testing::readFile(moved + "/LogGleanerDebug.log").find("after the move"),
            std::string::npos);

  // A directory that cannot be created leaves the log where it is.
  dir_.write("plainfile", "x");
  // "plainfile" is a file, so "plainfile/sub" cannot be created and the key is ignored.
  reader = readerOf("Quorin()=\"\"{ directories()=\"\"{ log(DirName)=\"" +
                    dir_.file("plainfile/sub") + "\"{} } }");
  configureLogging(reader.get());
  EXPECT_EQ(loggingDirectory(), asLogDirectory(moved + "/"));
}

}  // namespace
}  // namespace Quorin
