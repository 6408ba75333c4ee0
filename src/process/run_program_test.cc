/*
 * Runs runProgram on both routes, directly through a pipe and through the helper kHelper, using
 * kFakeTool. FAKE_LMSTAT_* variables choose the tool's output, exit code, sleeps and grandchild,
 * and it records the words it received one per line, its pid and its grandchild's pid in files of
 * the test directory. The fixture's run picks the route with setRunHelperPath, makes a fresh file
 * with makeTemporaryName under the test's TMPDIR, times the call and checks that the file was
 * removed. Tests cover output and exit codes, quoting of program paths and arguments, start
 * failures, time-outs that must stop every process of the job, missing helper output and leftover
 * descriptors, then makeTemporaryName and locateRunHelper's search order.
 */
#include "process/run_program.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/scoped_env_for_tests.h"
#include "process/process_test_util.h"
#include "process/run_helper.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::kFakeTool;
using Quorin::testing::kHelper;
using Quorin::testing::processGone;
using Quorin::testing::ScopedEnv;
using Quorin::testing::TempDir;
using Clock = std::chrono::steady_clock;

// One call's results; seconds is the wall time of the runProgram call alone, without the set-up
// around it.
struct RunResult {
  int outcome = -1;
  int exitCode = -1;
  std::string output;
  double seconds = 0;
};

enum class Path { kDirectRun, kHelperRun };
// Behaviour tests loop over both routes, so the direct and helper runs must give the same results
// for the same case.
const Path kBothPaths[] = {Path::kDirectRun, Path::kHelperRun};
const char* pathName(Path p) { return p == Path::kDirectRun ? "direct" : "helper"; }

class RunProgramTest : public ::testing::Test {
 protected:
  // Under the helper, the helper's program is orphaned when the helper dies; this setting hands it
  // to this process so it can be checked and reaped.
  static void SetUpTestSuite() { Quorin::testing::becomeSubreaper(); }
  void SetUp() override {
    for (const char* v : {"FAKE_LMSTAT_OUTPUT", "FAKE_LMSTAT_MODE", kRunHelperVariable}) {
      env_.set(v, nullptr);
    }
    // The tool writes its words, its pid and its grandchild's pid to these files, which argsSeen
    // and pidFromFile read back.
    env_.set("FAKE_LMSTAT_ARGS_FILE", tmp_.file("args"));
    env_.set("FAKE_LMSTAT_PID_FILE", tmp_.file("pid"));
    env_.set("FAKE_LMSTAT_GRANDCHILD_PID", tmp_.file("grandchild"));
    // makeTemporaryName creates its files here, so leftovers can be searched for in the test
    // directory.
    env_.set("TMPDIR", tmp_.path());
  }
  // The helper path is process-wide state, so it is forgotten after each test, failed or not.
  void TearDown() override { setRunHelperPath(std::nullopt); }

  // Runs through the chosen path with a fresh temporary file and no leftovers.
  RunResult run(Path path, const std::string& program, const std::string& arguments,
                int timeout = 2) {
    // Record files from an earlier run would let pidFromFile or argsSeen read that run's data.
    for (const char* f : {"args", "pid", "grandchild"}) std::remove(tmp_.file(f).c_str());
    // An empty override names no existing file, so locateRunHelper returns an empty string and
    // runProgram takes the direct route.
    setRunHelperPath(path == Path::kHelperRun ? kHelper : "");
    std::string temp = makeTemporaryName("QuorinInterface");
    EXPECT_FALSE(temp.empty());
    RunResult r;
    auto start = Clock::now();
    r.outcome = runProgram(temp, program, arguments, r.exitCode, r.output, timeout);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // runProgram must remove the file on every route and outcome, including time-outs and failed
    // starts.
    EXPECT_FALSE(std::filesystem::exists(temp)) << "temporary file left behind";
    return r;
  }
  std::vector<std::string> argsSeen() const {
    std::vector<std::string> words;
    std::string text = Quorin::testing::readFile(tmp_.file("args"));
    // Only text ended by a newline counts as a word: "a\nb" yields just "a".
    for (size_t pos = 0, nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      words.push_back(text.substr(pos, nl - pos));
    }
    return words;
  }

  TempDir tmp_;
  ScopedEnv env_;
};

TEST_F(RunProgramTest, BothPathsReturnOutputAndExitCode) {
  const std::string lines =
      "lmutil - Copyright (c) 1989-2019 Flexera.\n"
      "Users of FEAT:  (Total of 4 licenses issued)\n";
  // The explicit length of 7 keeps the embedded zero byte, which would otherwise end the string
  // early.
  std::string binary("a\0b\xff\x80\r\n", 7);
  struct Case {
    const char* name;
    std::string output;  // empty: no output file
    const char* mode;
    int exitCode;
  } cases[] = {
      {"a few lines", lines, "", 0},
      {"non-zero exit with output", lines, "exit:3", 3},
      {"no output", "", "silent,exit:0", 0},
      {"bytes of every kind", binary, "", 0},
  };
  // The double-quoted part must reach the tool as one word, blank included and quotes removed.
  const std::string arguments = "lmstat -c \"27000@lic host\" -a";
  for (Path path : kBothPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(pathName(path)) + ": " + c.name);
      env_.set("FAKE_LMSTAT_OUTPUT", c.output.empty() ? "" : tmp_.write("out", c.output));
      env_.set("FAKE_LMSTAT_MODE", c.mode);
      RunResult r = run(path, kFakeTool, arguments);
      EXPECT_EQ(r.outcome, kRunSuccess);
      EXPECT_EQ(r.exitCode, c.exitCode);
      EXPECT_EQ(r.output, c.output);
      // The tool's first word is its own path as given, on both routes.
      EXPECT_EQ(argsSeen(),
                (std::vector<std::string>{kFakeTool, "lmstat", "-c", "27000@lic host", "-a"}));
    }
  }
}

TEST_F(RunProgramTest, ProgramPathsWithBlanksAndQuotes) {
  struct Case {
    const char* name;
    const char* dir;
    bool quoted;  // the caller passes the path in double quotes
  } cases[] = {
      {"blank", "flex lm", false},
      {"blank, already quoted", "flex lm", true},
      {"quote", "flex\"lm", false},
      {"quote and blank", "flex \"lm", false},
      {"trailing backslash", "flex lm\\", false},
  };
  for (Path path : kBothPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(pathName(path)) + ": " + c.name);
#ifdef _WIN32
      // File names there cannot hold a quote, and a backslash ends a directory's name.
      if (std::string(c.dir).find_first_of("\"\\") != std::string::npos) continue;
#endif
      std::filesystem::create_directories(tmp_.file(c.dir));
      // Both the directory and the file name hold a blank, so the program word needs quoting on
      // its way to the tool.
      const std::string tool = tmp_.file(c.dir) + "/lm util";
#ifdef _WIN32
      // The system finds "lm util" as "lm util.exe".
      std::filesystem::copy_file(kFakeTool, tool + ".exe",
                                 std::filesystem::copy_options::overwrite_existing);
#else
      std::filesystem::remove(tool);
      // A symbolic link makes the path with blanks run kFakeTool without copying it.
      std::filesystem::create_symlink(kFakeTool, tool);
#endif
      // An already quoted path must arrive with its quotes removed: argsSeen expects the bare path
      // in both forms.
      RunResult r = run(path, c.quoted ? "\"" + tool + "\"" : tool, "lmstat -a");
      EXPECT_EQ(r.outcome, kRunSuccess);
      EXPECT_EQ(argsSeen(), (std::vector<std::string>{tool, "lmstat", "-a"}));
    }
  }
}

// Shell syntax in the arguments is handed over as words: no shell ever runs.
TEST_F(RunProgramTest, ArgumentsNeverReachAShell) {
  const std::string marker = tmp_.file("marker");
  const std::string arguments = "lmstat -c \"x; touch " + marker + "\" $(touch " + marker +
                                ") `touch " + marker + "` | touch " + marker + " && touch " +
                                marker;
  for (Path path : kBothPaths) {
    SCOPED_TRACE(pathName(path));
    RunResult r = run(path, kFakeTool, arguments);
    EXPECT_EQ(r.outcome, kRunSuccess);
    // Any shell would have run one of the touch commands and created the marker.
    EXPECT_FALSE(std::filesystem::exists(marker));
    auto words = argsSeen();
    ASSERT_GE(words.size(), 4u);
    // Word 3 is the double-quoted part, kept whole with its semicolon; words 0 to 2 are the tool's
    // path, lmstat and -c.
    EXPECT_EQ(words[3], "x; touch " + marker);
  }
}

TEST_F(RunProgramTest, ProgramThatCannotStart) {
  const std::string plain = tmp_.write("not-executable", "#!/bin/sh\necho hi\n");
#ifndef _WIN32
  // Mode 0644 leaves the file in place but not executable.
  chmod(plain.c_str(), 0644);
#endif
  std::filesystem::create_directories(tmp_.file("a directory"));
  struct Case {
    const char* name;
    std::string program;
  } cases[] = {
      {"missing", tmp_.file("no-such-tool")},
      {"not executable", plain},
      {"a directory", tmp_.file("a directory")},
      {"not on PATH", "quorin-no-such-tool"},
      {"empty", ""},
  };
  for (Path path : kBothPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(pathName(path)) + ": " + c.name);
      RunResult r = run(path, c.program, "lmstat -a");
      // On the helper route a program that never started leaves no output file, and runWithHelper
      // maps exit codes 126 and 127 with no file to kRunStartFailed.
      EXPECT_EQ(r.outcome, kRunStartFailed);
      EXPECT_EQ(r.output, "");
    }
  }
  // A helper that cannot itself be started.
  setRunHelperPath(plain);
  int code = 0;
  std::string out;
  EXPECT_EQ(runProgram(makeTemporaryName("QuorinInterface"), kFakeTool, "", code, out, 2),
            kRunStartFailed);
}

// A program that exits with the helper's "cannot start" codes is still a success: the
// helper leaves the output file in place when the program ran.
TEST_F(RunProgramTest, ProgramExitCodesOfTheHelpersOwnFailures) {
  env_.set("FAKE_LMSTAT_OUTPUT", tmp_.write("out", "text\n"));
  for (int code : {kRunHelperUsageFailed, kRunHelperCannotRun, kRunHelperNotFound}) {
    SCOPED_TRACE(code);
    env_.set("FAKE_LMSTAT_MODE", "exit:" + std::to_string(code));
    RunResult r = run(Path::kHelperRun, kFakeTool, "lmstat");
    // The output file is still there after the helper ends, so runWithHelper reads it instead of
    // treating 126 or 127 as a failed start.
    EXPECT_EQ(r.outcome, kRunSuccess);
    EXPECT_EQ(r.exitCode, code);
    EXPECT_EQ(r.output, "text\n");
  }
}

// Whatever the child does, the run ends about when the time-out says, with every process
// of the job gone and reaped: the child, a grandchild, and with the helper the helper's
// program too. A child that ignores SIGTERM costs the one-second grace when it leads the
// job; under the helper the helper leads it and ends at once, and the job's close kills
// the program.
TEST_F(RunProgramTest, TimeOutStopsTheWholeJob) {
  struct Case {
    const char* name;
    const char* mode;
    bool grandchild;
    // Under a one-second time-out most cases need at least 0.9 s; 1.9 for the child that ignores
    // SIGTERM adds the grace before the forced kill, when that child leads the job.
    double minSeconds;
  } cases[] = {
      {"silent sleeper", "silent,sleep:30", false, 0.9},
      {"prints, then sleeps", "sleep:30", false, 0.9},
      {"grandchild", "grandchild,sleep:30", true, 0.9},
      {"ignores SIGTERM", "ignore-term,grandchild,sleep:30", true, 1.9},
  };
  env_.set("FAKE_LMSTAT_OUTPUT", tmp_.write("out", "some output\n"));
  for (Path path : kBothPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(pathName(path)) + ": " + c.name);
      env_.set("FAKE_LMSTAT_MODE", c.mode);
      RunResult r = run(path, kFakeTool, "lmstat -a", 1);
      EXPECT_EQ(r.outcome, kRunTimeout);
      EXPECT_EQ(r.output, "");
      // On the helper route the helper leads the job and ends at once on SIGTERM, so no case pays
      // the grace.
      double minSeconds = path == Path::kHelperRun ? 0.9 : c.minSeconds;
      EXPECT_GE(r.seconds, minSeconds);
      EXPECT_LT(r.seconds, minSeconds + 3);
      // A wait of 0 reads the file once: the child had the whole time-out to write its pid.
      int child = Quorin::testing::pidFromFile(tmp_.file("pid"), 0);
      ASSERT_GT(child, 0);
      if (path == Path::kDirectRun) {
        // Reaped by the run itself: no zombie is left.
        EXPECT_FALSE(Quorin::testing::unreapedChild(child));
        EXPECT_EQ(Quorin::testing::processState(child), 0);
      } else {
        // The helper's program, orphaned when the helper died, came to this process.
        EXPECT_TRUE(processGone(child));
      }
      if (c.grandchild) {
        EXPECT_TRUE(processGone(Quorin::testing::pidFromFile(tmp_.file("grandchild"), 0)));
      }
    }
  }
}

// The helper writes no output file: a failure, not an empty success.
TEST_F(RunProgramTest, HelperOutputThatNeverAppears) {
  struct Case {
    const char* name;
    std::string helper;
    std::string outputFile;
  } cases[] = {
      {"helper cannot create the file", kHelper, tmp_.file("no dir/out")},
      // The stand-in tool takes no notice of the helper's words: it exits with 0 and
      // writes no file.
      {"helper writes nothing", kFakeTool, tmp_.file("never-written")},
  };
  // Every run in this test would print text, so an empty output can only mean the file was never
  // read.
  env_.set("FAKE_LMSTAT_OUTPUT", tmp_.write("out", "text\n"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setRunHelperPath(c.helper);
    int code = -1;
    std::string out = "stale";
    // The helper ends normally but leaves no file, and its exit code is neither 126 nor 127, so
    // the result is kRunReadFailed and the stale text is cleared.
    EXPECT_EQ(runProgram(c.outputFile, kFakeTool, "lmstat", code, out, 2), kRunReadFailed);
    EXPECT_EQ(out, "");
  }
}

TEST_F(RunProgramTest, NoDescriptorOrFileIsLeftBehind) {
  env_.set("FAKE_LMSTAT_OUTPUT", tmp_.write("out", "text\n"));
  for (Path path : kBothPaths) {
    SCOPED_TRACE(pathName(path));
    run(path, kFakeTool, "lmstat");  // warm-up: libraries may keep descriptors
    int before = Quorin::testing::openDescriptorCount();
    EXPECT_EQ(run(path, kFakeTool, "lmstat").outcome, kRunSuccess);
    env_.set("FAKE_LMSTAT_MODE", "sleep:30");
    EXPECT_EQ(run(path, kFakeTool, "lmstat", 1).outcome, kRunTimeout);
    env_.set("FAKE_LMSTAT_MODE", "");
    EXPECT_EQ(run(path, tmp_.file("missing"), "").outcome, kRunStartFailed);
#ifndef _WIN32
    // After a success, a time-out and a failed start, the count must be back to its value before
    // them.
    EXPECT_EQ(Quorin::testing::openDescriptorCount(), before);
#else
    (void)before;
#endif
  }
  // Every name made in this test begins with QuorinInterface in the test directory; none may
  // remain.
  for (const auto& e : std::filesystem::directory_iterator(tmp_.path())) {
    EXPECT_NE(e.path().filename().string().rfind("QuorinInterface", 0), 0u) << e.path();
  }
}

TEST(MakeTemporaryName, NewPrivateFileInTheTemporaryDirectory) {
#ifdef _WIN32
  // "C:\temp" when it exists, else the system's temporary directory.
  std::string a = makeTemporaryName("QuorinInterface");
  std::string b = makeTemporaryName("QuorinInterface");
  EXPECT_NE(a.find("\\QuorinInterface"), std::string::npos) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::filesystem::is_regular_file(a));
  EXPECT_EQ(std::filesystem::file_size(a), 0u);
  std::filesystem::remove(a);
  std::filesystem::remove(b);
  EXPECT_EQ(makeTemporaryName("..\\escape"), "");
  EXPECT_EQ(makeTemporaryName("../escape"), "");
#else
  TempDir tmp;
  ScopedEnv env("TMPDIR", tmp.path());
  std::string a = makeTemporaryName("QuorinInterface");
  std::string b = makeTemporaryName("QuorinInterface");
  // rfind from position 0 checks that the name begins with the directory and the prefix.
  EXPECT_EQ(a.rfind(tmp.path() + "/QuorinInterface", 0), 0u) << a;
  EXPECT_NE(a, b);
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // Only the owner may read and write the new file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  // A prefix that climbs out of the directory is refused with an empty string.
  EXPECT_EQ(makeTemporaryName("../escape"), "");
  // With TMPDIR naming a missing directory no file can be made, and the result is empty.
  ScopedEnv missing("TMPDIR", tmp.file("missing"));
  EXPECT_EQ(makeTemporaryName("QuorinInterface"), "");
#endif
}

TEST(LocateRunHelper, OverrideThenInstallationThenProgramDirectory) {
  TempDir tmp;
  ScopedEnv env;
  for (const char* v : {"QuorinInstallDir", "QuorinConfDir", kRunHelperVariable}) {
    env.set(v, nullptr);
  }
  env.set("QUORIN_REGISTRY", tmp.file("registry"));
  const std::string installed = tmp.write("app/bin/" + kRunHelperName, "");
  const std::string beside = tmp.write("prog/" + kRunHelperName, "");
  namespace fs = std::filesystem;
  const std::string other = tmp.write("other/helper", "");

  // Clears the resolved environment, so the QuorinInstallDir and program path set next are the
  // ones locateRunHelper resolves on first use.
  resetEnvironmentForTests();
  env.set("QuorinInstallDir", tmp.file("app"));
  setProgramPath(tmp.file("prog/LogGleaner"), "Client");
  // equivalent compares the files themselves, not their spelling; the installed copy under bin
  // comes first.
  EXPECT_TRUE(fs::equivalent(locateRunHelper(), installed)) << locateRunHelper();
  // With the installed copy gone, the search falls through to the program's own directory.
  std::filesystem::remove(installed);
  EXPECT_TRUE(fs::equivalent(locateRunHelper(), beside)) << locateRunHelper();

  env.set(kRunHelperVariable, other);
  // The variable outranks both directories.
  EXPECT_EQ(locateRunHelper(), other);
  env.set(kRunHelperVariable, tmp.file("none"));
  EXPECT_EQ(locateRunHelper(), "") << "a named helper that is missing means a direct run";
  setRunHelperPath(beside);
  // The override outranks the variable, which names a missing file here.
  EXPECT_EQ(locateRunHelper(), beside);
  setRunHelperPath("");
  // An empty override means a direct run; the variable and the search are not tried.
  EXPECT_EQ(locateRunHelper(), "");
  setRunHelperPath(std::nullopt);
  // Clears again, so later tests do not resolve this test's installation directory and program
  // path.
  resetEnvironmentForTests();
}

}  // namespace
}  // namespace Quorin
