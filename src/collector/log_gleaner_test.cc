#include "collector/log_gleaner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/scoped_env_for_tests.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::ScopedEnv;
using Quorin::testing::TempDir;

constexpr char kUsageText[] =
    "LogGleaner usage\n\nLogGleaner [-c <configuration file>] <FlexLM log file>\n";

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
    LogVersion = 3;
    LogGleaner gleaner(1, argv);
    EXPECT_EQ(LogVersion, c.version);
  }
  LogVersion = 3;
}

TEST(LogGleaner, RecordsArgumentsAndGivesTheUsageText) {
  const char* argv[] = {"/opt/LogGleaner", "-c", "x.conf", "debug.log"};
  LogGleaner gleaner(4, argv);
  EXPECT_EQ(gleaner.arguments(), (CommandLineArguments{{"c", "x.conf"}, {"", "debug.log"}}));
  EXPECT_EQ(gleaner.usage(), kUsageText);
  EXPECT_FALSE(gleaner.configure());
}

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

// Runs the built program with its output streams sent to files.
RunResult runProgram(const std::vector<std::string>& args, const TempDir& tmp) {
  std::string exe = std::filesystem::path(Quorin::testing::selfExecutable())
                        .replace_filename("LogGleaner")
                        .string();
  std::vector<std::string> store{exe};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = tmp.file("out"), err = tmp.file("err");
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  RunResult r;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = Quorin::testing::readFile(out);
  r.err = Quorin::testing::readFile(err);
  return r;
}

TEST(LogGleaner, ProgramReportsThatItCannotConfigureAndExitsWithOne) {
  std::string exe = std::filesystem::path(Quorin::testing::selfExecutable())
                        .replace_filename("LogGleaner")
                        .string();
  ASSERT_TRUE(std::filesystem::exists(exe)) << exe << " is missing: build the LogGleaner target";
  TempDir tmp;
  ScopedEnv registry("QUORIN_REGISTRY", tmp.file("registry").c_str());
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"no arguments", {}},
      {"configuration and a positional debug log", {"-c", tmp.file("none.conf"), "debug.log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runProgram(c.args, tmp);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Unable to configure.\n") + kUsageText + "\n");
  }
}

}  // namespace
}  // namespace Quorin
