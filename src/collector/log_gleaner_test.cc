/*
 * Tests for the LogGleaner collector, in two ways. Some build a LogGleaner in this process and
 * check how it reads the log version from the environment and how it records its arguments. The
 * rest start the built LogGleaner program as a child process and check its exit code and its
 * output streams. Those runs get a temporary registry file and, where needed, a configuration
 * directory, so that nothing depends on the machine's own settings. Tests that change the global
 * LogVersion or the current directory put the old value back before they finish.
 */
#include "collector/log_gleaner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/scoped_env_for_tests.h"
#include "support/test_registry.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::ScopedEnv;
using Quorin::testing::TempDir;

// The expected usage text. gleaner.usage() must return it exactly, and every failed program run
// must write it to standard error after "Unable to configure.".
constexpr char kUsageText[] =
    "LogGleaner usage\n\nLogGleaner [-c <configuration file>] <FlexLM log file>\n";

// Each case sets flexcollectors_logversion and checks the LogVersion that construction leaves
// behind. Leading spaces are skipped and trailing junk is ignored (" 7x" gives 7), text with no
// digits gives 0, values beyond 32 bits are clamped to INT32_MAX or INT32_MIN, and an unset or
// empty variable keeps the default of 3.
TEST(LogGleaner, LogVersionFromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    std::int32_t version;
  } cases[] = {{nullptr, 3},
               {"1", 1},
               {"abc", 0},
               {" 7x", 7},
               {"-2", -2},
               {"", 3},  // empty counts as unset, as on Windows
               {"4294967297", INT32_MAX},
               {"-4294967297", INT32_MIN}};
  const char* argv[] = {"LogGleaner"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env("flexcollectors_logversion", c.value);
    // LogVersion is reset before each construction, so the cases that expect 3 pass only if the
    // constructor leaves an unset variable alone.
    LogVersion = 3;
    LogGleaner gleaner(1, argv);
    EXPECT_EQ(LogVersion, c.version);
  }
  // Restore the global so that later tests do not see the last case's INT32_MIN.
  LogVersion = 3;
}

// "-c x.conf" is recorded under the key "c" and the positional "debug.log" under the empty key.
// argv[0] is not recorded.
TEST(LogGleaner, RecordsArgumentsAndGivesTheUsageText) {
  const char* argv[] = {"/opt/LogGleaner", "-c", "x.conf", "debug.log"};
  LogGleaner gleaner(4, argv);
  EXPECT_EQ(gleaner.arguments(), (CommandLineArguments{{"c", "x.conf"}, {"", "debug.log"}}));
  EXPECT_EQ(gleaner.usage(), kUsageText);
}

// The collector program built beside this test.
std::string collectorProgram() {
  // Replaces the file name of the running test executable with LogGleaner, so the program is
  // looked up in the test's own build folder.
  return Quorin::testing::programFile(std::filesystem::path(Quorin::testing::selfExecutable())
                                          .replace_filename("LogGleaner")
                                          .string());
}

// exitCode starts at -1, so a result that is never filled in cannot pass a check for 0 or 1.
struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

// Runs the built program with its output streams sent to files.
RunResult runProgram(const std::vector<std::string>& args, const TempDir&) {
  // The program path comes first, as argv[0], followed by the test's own arguments.
  std::vector<std::string> argv{collectorProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  Quorin::testing::ProgramRun run = Quorin::testing::runProgram(argv);
  return RunResult{run.exitCode, run.out, run.err};
}

TEST(LogGleaner, ProgramReportsThatItCannotConfigureAndExitsWithOne) {
  std::string exe = collectorProgram();
  // ASSERT stops this test at once. Without the program, every later expectation would fail with a
  // less helpful message.
  ASSERT_TRUE(std::filesystem::exists(exe)) << exe << " is missing: build the LogGleaner target";
  TempDir tmp;
  Quorin::testing::TestRegistry registry(tmp.file("registry"));
  // StartupLogDir points into the temporary folder, so the program's startup log lands there and
  // not in a shared place.
  registry.set(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\nStartupLogDir=REG_SZ:" + tmp.path() + "/\n");
  // With no -c option, the program looks for loggleaner.conf in this directory. The first case
  // relies on that file being absent.
  ScopedEnv confDir("QuorinConfDir", tmp.path().c_str());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {"no arguments: the configuration directory's file, which is missing",
       {},
       "LogGleaner: the configuration file \"" +
           Quorin::testing::nativePath(tmp.path() + "/loggleaner.conf") + "\" does not exist.\n"},
      {"configuration and a positional debug log",
       {"-c", tmp.file("none.conf"), "debug.log"},
       "LogGleaner: the configuration file \"" + tmp.file("none.conf") + "\" does not exist.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runProgram(c.args, tmp);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // Only the reason: no key is claimed to be missing from a file that is not there.
    EXPECT_EQ(r.err, c.reason + "Unable to configure.\n" + kUsageText + "\n");
  }
}

}  // namespace
}  // namespace Quorin

namespace Quorin {
namespace {

// Every way the configuration can stop the collector: exit code 1, the reason on
// standard error, then "Unable to configure." and the usage text; nothing is written to
// the data or status directories.
TEST(LogGleaner, ConfigurationFailuresEndTheProgramWithOne) {
  TempDir tmp;
  Quorin::testing::TestRegistry registry(tmp.file("registry"));
  registry.set(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\nStartupLogDir=REG_SZ:" + tmp.path() + "/\n");
  // Both folders start empty so that the checks at the end of the loop can prove that a failed
  // configuration wrote nothing.
  for (const char* d : {"data", "status"}) std::filesystem::create_directory(tmp.file(d));
  // A block that supplies Quorin.directories.temp, pointing at the status folder. Cases that test
  // a missing or unusable temporary directory leave it out.
  const std::string dirs =
      "Quorin()=\"\"{ directories()=\"\"{ temp(DirName)=\"" + tmp.file("status") + "/\"{} } }\n";
  // A complete source body with both required keys. A case prepends or omits one key so that only
  // the key under test makes the source invalid.
  const std::string source =
      "product-name(String)=\"p\"{} debug-file(FileName)=\"" + tmp.file("d.log") + "\"{}";
  // Wraps a body in a loggleaner block after dirs, with a working directory that exists. Each case
  // then fails only because of its own body.
  auto config = [&](const std::string& body) {
    return dirs + "loggleaner()=\"\"{ working-dir(DirName)=\"" + tmp.file("data") + "/\"{} " +
           body + " }\n";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string reason;  // the line on standard error before "Unable to configure."
  } cases[] = {
      {"an empty file", "",
       "the key \"loggleaner.working-dir\" is missing or its value is not valid."},
      {"binary garbage", std::string("\x00\x01\xFF{}}\x7F", 7),
       "the configuration file \"" + tmp.file("c.conf") +
           "\" holds NUL bytes: it is a binary file, not a configuration."},
      {"a syntax error",
       "loggleaner()=\"\"{\n  working-dir(DirName)=\"/\"{}\n  sources = \"\"{}\n}",
       "the configuration file \"" + tmp.file("c.conf") +
           "\" has a syntax error at line 3, column 11: Missing '('."},
      {"more than a megabyte", std::string(1100000, '#'),
       "the configuration file \"" + tmp.file("c.conf") +
           "\" is 1100000 bytes long; a configuration file holds at most 1048576 bytes."},
      {"no temporary directory",
       "loggleaner()=\"\"{ working-dir(DirName)=\"" + tmp.file("data") + "/\"{} sources()=\"\"{} }",
       "the key \"Quorin.directories.temp\" is missing or its value is not valid."},
      {"a working directory that does not exist",
       dirs + "loggleaner()=\"\"{ working-dir(DirName)=\"" + tmp.file("nowhere") + "/\"{} }", ""},
      {"no sources entry", config(""),
       "the key \"loggleaner.sources\" is missing or its value is not valid."},
      {"a source without product name",
       config("sources()=\"\"{ s()=\"\"{ debug-file(FileName)=\"x\"{} } }"),
       "the key \"loggleaner.sources.s.product-name\" is missing or its value is not valid."},
      {"a source without debug file, beside a complete one",
       config("sources()=\"\"{ ok()=\"\"{ " + source +
              " } s()=\"\"{ product-name(String)=\"p\"{} } }"),
       "the key \"loggleaner.sources.s.debug-file\" is missing or its value is not valid."},
      {"active that is not a Bool",
       config("sources()=\"\"{ s()=\"\"{ active(String)=\"yes\"{} " + source + " } }"),
       "the key \"loggleaner.sources.s.active\" is missing or its value is not valid."},
      {"a time zone that is no duration",
       config("sources()=\"\"{ s()=\"\"{ timezone(TimeSpan)=\"1 hour\"{} " + source + " } }"),
       "the key \"loggleaner.sources.s.timezone\" is missing or its value is not valid."},
      {"a time zone far outside any offset",
       config("sources()=\"\"{ s()=\"\"{ timezone(TimeSpan)=\"PT99999999999H\"{} " + source +
              " } }"),
       "the time zone \"PT99999999999H\" of the source \"s\" (loggleaner.sources.s.timezone) "
       "cannot be used: it lies outside -14:00 .. +14:00."},
      {"a time zone a minute beyond +14:00",
       config("sources()=\"\"{ s()=\"\"{ timezone(TimeSpan)=\"PT14H1M\"{} " + source + " } }"),
       "the time zone \"PT14H1M\" of the source \"s\" (loggleaner.sources.s.timezone) "
       "cannot be used: it lies outside -14:00 .. +14:00."},
      {"a time zone of years",
       config("sources()=\"\"{ s()=\"\"{ timezone(TimeSpan)=\"P9999999Y\"{} " + source + " } }"),
       "the time zone \"P9999999Y\" of the source \"s\" (loggleaner.sources.s.timezone) "
       "cannot be used: it is not a duration such as PT1H or P-T5H30M."},
      {"a time zone with seconds",
       config("sources()=\"\"{ s()=\"\"{ timezone(TimeSpan)=\"PT1H30S\"{} " + source + " } }"),
       "the time zone \"PT1H30S\" of the source \"s\" (loggleaner.sources.s.timezone) "
       "cannot be used: it is not a whole number of minutes."},
      {"a data-log prefix that leaves the working directory",
       config("datalog()=\"\"{ prefix(String)=\"../../escape-pfx\"{} } sources()=\"\"{}"),
       "the value \"../../escape-pfx\" of the key \"loggleaner.datalog.prefix\" cannot be part "
       "of data-log file names: it holds \"..\"."},
      {"a data-log suffix with a path separator",
       config("datalog()=\"\"{ suffix(String)=\"data/x\"{} } sources()=\"\"{}"),
       "the value \"data/x\" of the key \"loggleaner.datalog.suffix\" cannot be part of "
       "data-log file names: it holds a path separator."},
      {"a source name with a colon", config("sources()=\"\"{ a:b()=\"\"{ " + source + " } }"),
       "the source name \"a:b\" cannot name its data-log files: it holds a colon."},
      {"a source name with a double quote",
       config("sources()=\"\"{ \"a\\\"b\"()=\"\"{ " + source + " } }"),
       "the source name \"\"a\\\"b\"\" cannot name its data-log files: it holds a double quote."},
      {"source names that differ only in case",
       config("sources()=\"\"{ Srv()=\"\"{ " + source + " } srv()=\"\"{ " + source + " } }"),
       "the sources \"Srv\" and \"srv\" would share their data-log files (names differ only in "
       "case, or are the same)."},
      {"a checksum key that is not 64 hexadecimal digits",
       config("datalog()=\"\"{ checksum-key(String)=\"abc\"{} } sources()=\"\"{}"),
       "the key \"loggleaner.datalog.checksum-key\" must hold 64 hexadecimal digits."},
      {"an include/exclude file that cannot be read",
       config("include_exclude(FileName)=\"" + tmp.file("none.txt") + "\"{} sources()=\"\"{}"),
       "the include/exclude file \"" + Quorin::testing::nativePath(tmp.file("none.txt")) +
           "\" (loggleaner.include_exclude) cannot be read."},
      {"a temporary directory that does not exist",
       "Quorin()=\"\"{ directories()=\"\"{ temp(DirName)=\"" + tmp.file("gone") +
           "/\"{} } }\nloggleaner()=\"\"{ working-dir(DirName)=\"" + tmp.file("data") +
           "/\"{} sources()=\"\"{} }",
       "the temporary directory \"" + Quorin::testing::nativePath(tmp.file("gone") + "/") +
           "\" (Quorin.directories.temp) does not exist or cannot be written."},
  };
  // Each case rewrites c.conf, so no case inherits an earlier case's text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runProgram({"-c", tmp.write("c.conf", c.text)}, tmp);
    EXPECT_EQ(r.exitCode, 1);
    std::string expected = std::string("Unable to configure.\n") + kUsageText + "\n";
    // An empty reason marks the missing-working-directory case. Its standard error has an extra
    // first line before the usual LogGleaner line.
    if (c.reason.empty()) {
      EXPECT_EQ(r.err, "Working directory does not exists.\nLogGleaner: the working directory \"" +
                           Quorin::testing::nativePath(tmp.file("nowhere") + "/") +
                           "\" (loggleaner.working-dir) does not exist.\n" + expected);
    } else {
      EXPECT_EQ(r.err, "LogGleaner: " + c.reason + "\n" + expected);
    }
    // These checks run for every case, including the ones that fail on syntax before any directory
    // is read.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.file("data")));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.file("status")));
  }
}

}  // namespace
}  // namespace Quorin

namespace Quorin {
namespace {

// The shipped example, run the way scripts/example.sh runs it (from a folder that holds
// etc/ and examples/): it configures, collects and exits with 0.
TEST(LogGleaner, TheExampleConfigurationRuns) {
  TempDir tmp;
  // Copies, not links: Windows makes links for administrators only.
  for (const char* d : {"etc", "examples"}) {
    // The shipped etc and examples folders are copied into the temporary folder, so the run finds
    // them at the same relative places as in the source tree.
    std::filesystem::copy(testing::sourceFile(d), tmp.file(d),
                          std::filesystem::copy_options::recursive);
  }
  // The output folders the example configuration writes to must exist before the run starts.
  for (const char* d : {"build/example/datalogs", "build/example/status", "build/example/log"}) {
    std::filesystem::create_directories(tmp.file(d));
  }
  Quorin::testing::TestRegistry registry(tmp.file("registry"));
  registry.set("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\nStartupLogDir=REG_SZ:" +
               tmp.file("build/example/log") + "/\n");
  // A fixed time zone makes local-time conversions in the run the same on every machine.
  ScopedEnv zone("TZ", "Europe/Oslo");
  // Its relative paths are found from the configuration file's folder, wherever the
  // program starts.
  std::filesystem::create_directories(tmp.file("elsewhere"));
  // The current directory is saved here and restored right after the run, so later tests start
  // from where they began.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.file("elsewhere"));
  // Both paths are relative. The test passes only if the program resolves them from the
  // configuration file's folder and not from "elsewhere".
  RunResult r = runProgram({"-c", "../examples/loggleaner.conf", "examples/debug.log"}, tmp);
  std::filesystem::current_path(cwd);
  // On failure, the program's standard error is shown, which explains a non-zero exit.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A non-empty datalogs folder shows that the example collected data, not just that it
  // configured.
  EXPECT_FALSE(std::filesystem::is_empty(tmp.file("build/example/datalogs")));
}

}  // namespace
}  // namespace Quorin
