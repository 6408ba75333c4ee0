// The status command as an administrator runs it: the built program started as a child
// process, its standard output, standard error and exit code. The runs that need a
// license manager's tool use the test stand-in, which prints a recorded status output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using Quorin::testing::readFile;
using Quorin::testing::TempDir;

// The default exit code of -1 matches none of the codes the cases below expect (0, 1 or 2).
struct CommandRun {
  int exitCode = -1;
  std::string out, err;
};

// Runs the status command with `args` and the extra environment `env`.
CommandRun runCommand(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}) {
  // The program to start is named by the LG_STATUS_COMMAND macro, and the test's arguments follow
  // it unchanged.
  std::vector<std::string> argv{LG_STATUS_COMMAND};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::pair<std::string, std::string>> variables;
  for (const auto& e : env) {
    // Each entry is split at its first '=', so "FAKE_LMSTAT_MODE=exit:3" becomes the pair
    // ("FAKE_LMSTAT_MODE", "exit:3"). Any later '=' stays in the value, and an entry without '='
    // becomes a name with an empty value.
    auto eq = e.find('=');
    variables.emplace_back(e.substr(0, eq), eq == std::string::npos ? "" : e.substr(eq + 1));
  }
  Quorin::testing::ProgramRun run = Quorin::testing::runProgram(argv, variables);
  return CommandRun{run.exitCode, run.out, run.err};
}

// An empty `part` is always found, so a case whose expected text is empty accepts any output.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Usage errors and failures that need no license manager's tool.
TEST(StatusCommandTest, UsageAndFailures) {
  TempDir dir;
  // An empty `out` demands that standard output is entirely empty, while `err` is only ever
  // matched as a substring. The cases that reach the tool name a path under /nonexistent, so they
  // fail without any license manager.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
  } cases[] = {
      {"help", {"--help"}, 0, "Usage: loggleaner-status [--tool <path>]", ""},
      {"version", {"--version"}, 0, "loggleaner-status ", ""},
      {"no setting", {}, 2, "", "loggleaner-status: a license-file setting is needed\n\nUsage:"},
      {"unknown option", {"--bogus", "x"}, 2, "", "loggleaner-status: unknown option --bogus"},
      {"option without value", {"x", "--tool"}, 2, "", "--tool needs a value"},
      {"bad time-out", {"--timeout", "soon", "x"}, 2, "", "--timeout needs a number of seconds"},
      {"too many arguments", {"a", "b", "c"}, 2, "", "too many arguments"},
      {"tool that is not there",
       {"--tool", "/nonexistent/lmutil", "27000@alpha"},
       1,
       "",
       "loggleaner-status: Failed to execute \"/nonexistent/lmutil\" lmstat -c \"27000@alpha\" "
       "-a\n"},
      {"setting with a double quote",
       {"--tool", "/nonexistent/lmutil", "27000@alpha\" -x \"b"},
       1,
       "",
       "loggleaner-status: License file setting holds a double quote and is refused"},
      {"unreadable license file named",
       {"--tool", "/nonexistent/lmutil", dir.file("missing.lic") + ";27000@alpha"},
       1,
       "",
       "loggleaner-status: warning: license file skipped: " +
           Quorin::testing::nativePath(dir.file("missing.lic")) + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRun run = runCommand(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Usage errors print only to standard error, so any standard output at all would fail these
    // cases.
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_TRUE(contains(run.out, c.out)) << run.out;
    }
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
  }
}

#ifdef LG_FAKE_LMUTIL

std::string fixture() {
  return Quorin::testing::sourceFile("src/license/testdata/status-two-daemons.txt");
}

// The lines of the stand-in's record of its arguments.
std::vector<std::string> recordedArguments(const std::string& file) {
  // Only lines ended by '\n' are kept, so a final line without a line break is dropped.
  std::vector<std::string> lines;
  std::string text = readFile(file), line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// True when `args` ends with `tail` (the stand-in may record its own name first).
bool endsWith(const std::vector<std::string>& args, const std::vector<std::string>& tail) {
  // The size check comes first, so `args.end() - tail.size()` never points before the start of
  // `args`.
  return args.size() >= tail.size() &&
         std::equal(tail.begin(), tail.end(), args.end() - static_cast<long>(tail.size()));
}

TEST(StatusCommandTest, StatusThroughTheTool) {
  TempDir dir;
  // The directory name holds a blank, and the INCREMENT line carries the vendor string
  // "customer:Acme". That vendor string is expected in the feature row and the usage row below,
  // with "Acme" as the usage row's customer.
  const std::string site = dir.write("my licenses/site.lic",
                                     "INCREMENT solver orbit 2019.100 permanent 10 SIGN=AAA "
                                     "VENDOR_STRING=\"customer:Acme\"\n");
  const std::string setting = site + ";27000@alpha";
  const std::vector<std::string> env{"FAKE_LMSTAT_OUTPUT=" + fixture(),
                                     "FAKE_LMSTAT_ARGS_FILE=" + dir.file("args")};
  CommandRun run = runCommand({"--tool", LG_FAKE_LMUTIL, setting}, env);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The setting reaches the tool as one argument, blanks unchanged.
  EXPECT_TRUE(endsWith(recordedArguments(dir.file("args")), {"lmstat", "-c", setting, "-a"}))
      << readFile(dir.file("args"));
  // The two usage rows stop after the tab that precedes the status_time field, so they match
  // whatever text that last field holds.
  const char* rows[] = {
      "server\tgamma\tCannot connect to license server system. (-15,10:111 \"Connection "
      "refused\")\n",
      "daemon\tprime\talpha\tUP v11.14.0\n",
      "feature\tsolver\t10\t4\t6\t2019.1\torbit\tcustomer:Acme\talpha\torbit\t3\n",
      "feature\tviewer\t2147483647\t0\t2147483647\t1\torbit\t\talpha\torbit\t1\n",
      "usage\tAcme\tcustomer:Acme\torbit\tcy\tsolver\t2019.1\tlab8\t/dev/tty\t10\t4\t\t0\t3\t",
      "usage\t\t\tprime\t\tlegacy\t\t\t\t2\t0\t\t0\t0\t",
  };
  for (const char* r : rows) EXPECT_TRUE(contains(run.out, r)) << r << "\n" << run.out;

  // The filter "solver\2019.1" reaches the tool as "-f solver", with no version, and only solver
  // rows appear in the output. Each search starts with "\n" so that it matches only at the start
  // of a row.
  CommandRun filtered =
      runCommand({"--tool", LG_FAKE_LMUTIL, "27000@alpha", "solver\\2019.1"}, env);
  EXPECT_EQ(filtered.exitCode, 0) << filtered.err;
  EXPECT_TRUE(endsWith(recordedArguments(dir.file("args")),
                       {"lmstat", "-c", "27000@alpha", "-f", "solver"}));
  EXPECT_TRUE(contains(filtered.out, "\nfeature\tsolver\t"));
  EXPECT_FALSE(contains(filtered.out, "\nfeature\tviewer\t"));

  // A trailing backslash does not swallow the closing quote.
  CommandRun windows = runCommand({"--tool", LG_FAKE_LMUTIL, "C:\\lic dir\\"}, env);
  EXPECT_EQ(windows.exitCode, 0) << windows.err;
  EXPECT_TRUE(
      endsWith(recordedArguments(dir.file("args")), {"lmstat", "-c", "C:\\lic dir\\", "-a"}));
}

TEST(StatusCommandTest, ToolFailures) {
  struct Case {
    const char* name;
    std::string mode;
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {"exit code", "exit:3", {}, 1, "exited with code 3 running lmstat -c \"27000@alpha\" -a"},
      {"time-out",
       "sleep:30",
       {"--timeout", "1"},
       1,
       std::string("loggleaner-status: Timeout failure for \"") + LG_FAKE_LMUTIL + "\" lmstat"},
      {"no output", "silent", {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // The case's own options, such as "--timeout 1", come before the tool and the setting.
    args.insert(args.end(), {"--tool", LG_FAKE_LMUTIL, "27000@alpha"});
    CommandRun run =
        runCommand(args, {"FAKE_LMSTAT_OUTPUT=" + fixture(), "FAKE_LMSTAT_MODE=" + c.mode});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
  }
}

#else

TEST(StatusCommandTest, StatusThroughTheTool) {
  GTEST_SKIP() << "the license manager's stand-in (LG_FAKE_LMUTIL) is not built in this tree";
}

#endif

}  // namespace
