/*
 * Tests ProcessInstance against kFakeTool. Each test picks the tool's output, exit code, sleeps
 * and signal handling through the FAKE_LMSTAT_* variables that the fixture's ScopedEnv sets. A
 * test builds an instance, opens the pipe first when it reads output, calls execute, then drives
 * status, waitForEnd, terminate, readPipe and exitCode and checks the state codes and timings they
 * report. The tool writes its process id to the FAKE_LMSTAT_PID_FILE file, and tests wait for that
 * id before signalling so they do not race its start-up. The last test checks the texts
 * JobException builds from its code table.
 */
#include "process/process_instance.h"

#ifndef _WIN32
#include <fcntl.h>
#endif
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/process_info.h"
#include "platform/scoped_env_for_tests.h"
#include "process/job_exception.h"
#include "process/process_test_util.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::kFakeTool;
using Quorin::testing::ScopedEnv;
using Quorin::testing::TempDir;
using Clock = std::chrono::steady_clock;

// Elapsed wall time in fractional seconds, e.g. 0.95 after 950 ms, compared with the timing bounds
// of the terminate cases.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class ProcessInstanceTest : public ::testing::Test {
 protected:
  // Runs once before the suite, so orphans of any child started here are handed to this process
  // and can be checked and reaped; on Windows it does nothing.
  static void SetUpTestSuite() { Quorin::testing::becomeSubreaper(); }
  void SetUp() override {
    // Clears every setting of the tool, so a value left by the outer environment or an earlier
    // test cannot change its behaviour in this one.
    for (const char* v : {"FAKE_LMSTAT_OUTPUT", "FAKE_LMSTAT_ARGS_FILE", "FAKE_LMSTAT_MODE",
                          "FAKE_LMSTAT_GRANDCHILD_PID"}) {
      env_.set(v, nullptr);
    }
    // The pid file lives in this test's temporary directory, so it never holds another test's id.
    env_.set("FAKE_LMSTAT_PID_FILE", tmp_.file("pid"));
  }
  // Reads the pipe until its end; false when the end does not come within `waitMs`.
  static bool readAll(ProcessInstance& p, std::string& out, int waitMs = 3000) {
    std::string chunk;
    // The end is checked before each wait, so the chunk that carried the last bytes is appended
    // and the next turn stops the loop; a timed-out or failed wait, or a failed read, returns
    // false at once.
    while (!p.endOfStream()) {
      if (p.waitForOutput(waitMs) != ProcessInstance::PipeWait::kReady) return false;
      if (!p.readPipe(chunk)) return false;
      out += chunk;
    }
    return true;
  }

  // Declared before env_, so it is built first and destroyed last, after the variables naming its
  // files are reset.
  TempDir tmp_;
  ScopedEnv env_;
};

TEST_F(ProcessInstanceTest, StateCodesFromStartToEnd) {
  env_.set("FAKE_LMSTAT_MODE", "exit:4");
  ProcessInstance p(kFakeTool, "lmstat", true, true);
  // 99 is a marker: exitCode must leave it untouched until the code has really been read.
  int code = 99;
  EXPECT_EQ(p.status(), kProcessNotStarted);
  EXPECT_EQ(p.exitCode(code), kProcessNotStarted);
  EXPECT_EQ(p.terminate(), 0);
  EXPECT_EQ(code, 99);

  // The tool exits with 4 as FAKE_LMSTAT_MODE asks, and that value must come back through exitCode
  // once waitForEnd has seen the end.
  p.execute();
  EXPECT_EQ(p.waitForEnd(5000), kProcessEnded);
  EXPECT_EQ(p.exitCode(code), kProcessExitCodeRead);
  EXPECT_EQ(code, 4);
  // An ended process is left alone.
  EXPECT_EQ(p.terminate(), 0);
  EXPECT_EQ(p.status(), kProcessEnded);
  EXPECT_FALSE(p.suspend());
  EXPECT_FALSE(p.isJob());
  // An instance runs once: a second execute throws instead of starting the program again.
  EXPECT_THROW(p.execute(), JobException);
}

TEST_F(ProcessInstanceTest, FailedStartNamesTheCommandLine) {
  // The directory name holds a blank, so the detail shows the path quoted inside the quoted
  // command line: for path P, ""P" lmstat -a" followed by the OS error text.
  const std::string missing = tmp_.file("no such/lmutil");
  ProcessInstance p(missing, "lmstat -a", true, true);
  try {
    p.execute();
    FAIL() << "a missing program started";
  } catch (const JobException& e) {
    EXPECT_EQ(e.code(), JB_UNABLE_TO_START);
    EXPECT_EQ(e.detail(), "\"\"" + missing + "\" lmstat -a\", Win32 error code is : 2");
    EXPECT_EQ(e.description(),
              "Job: Unable to start the job. Consult OS error code for more details. (Code: "
              "JB_UNABLE_TO_START)");
    // rfind from position 0 matches only at the start, so this checks that the trace begins with
    // the constructor's name.
    EXPECT_EQ(e.traceText().rfind("ProcessInstance(", 0), 0u) << e.traceText();
  }
  // A failed start leaves the instance as if execute had never been called.
  EXPECT_EQ(p.status(), kProcessNotStarted);
}

TEST_F(ProcessInstanceTest, TerminateAsksFirstThenForces) {
  struct Case {
    const char* name;
    const char* mode;
    int state;
    int exitCode;
    // terminate blocks for under 0.9 s when the tool ends on SIGTERM, and for at least 0.9 s when
    // it ignores it, before the forced kill. A death by SIGTERM reports 128 + SIGTERM (143 where
    // SIGTERM is 15); a forced kill reports the value passed to terminate, here -7.
    double minSeconds, maxSeconds;
  } cases[] = {
      {"ends when asked", "sleep:30", kProcessClosed, 128 + SIGTERM, 0, 0.9},
      {"ignores the request", "ignore-term,sleep:30", kProcessKilled, -7, 0.9, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the previous case's pid file makes pidFromFile wait for this child's id instead of
    // reading the old one.
    std::remove(tmp_.file("pid").c_str());
    env_.set("FAKE_LMSTAT_MODE", c.mode);
    ProcessInstance p(kFakeTool, "lmstat", true, true);
    p.execute();
    // The tool writes its id once its signal handling is in place.
    ASSERT_EQ(Quorin::testing::pidFromFile(tmp_.file("pid")), p.processId());
    EXPECT_EQ(p.status(), kProcessRunning);
    auto start = Clock::now();
    // terminate returns 1 when it had a running process to stop; the first test shows 0 for one
    // not started or already ended.
    EXPECT_EQ(p.terminate(-7), 1);
    double took = secondsSince(start);
    EXPECT_GE(took, c.minSeconds);
    EXPECT_LT(took, c.maxSeconds);
    EXPECT_EQ(p.status(), c.state);
    int code = 0;
    EXPECT_EQ(p.exitCode(code), kProcessExitCodeRead);
    EXPECT_EQ(code, c.exitCode);
  }
}

TEST_F(ProcessInstanceTest, SuspendedJobCanStillBeAskedToClose) {
  LG_SKIP_ON_WINDOWS("a suspended main thread shows no process state to check");
#ifndef _WIN32
  env_.set("FAKE_LMSTAT_MODE", "sleep:30");
  ProcessInstance p(kFakeTool, "lmstat", true, true);
  p.execute();
  ASSERT_EQ(Quorin::testing::pidFromFile(tmp_.file("pid")), p.processId());
  EXPECT_TRUE(p.suspend());
  char state = 0;
  // Stopping takes effect asynchronously, so the state letter is polled every 10 ms for up to 200
  // rounds, about 2 s, until it reads 'T'.
  for (int i = 0; i < 200 && (state = Quorin::testing::processState(p.processId())) != 'T'; ++i) {
    usleep(10000);
  }
  EXPECT_EQ(state, 'T');
  // A stopped process still ends on the request: the state is closed, not killed.
  EXPECT_EQ(p.terminate(), 1);
  EXPECT_EQ(p.status(), kProcessClosed);
#endif
}

// The child writes into the pipe while this program writes to its own standard output:
// neither reaches the other, and this program's descriptor 1 is never replaced.
TEST_F(ProcessInstanceTest, OwnStandardOutputIsUntouched) {
  LG_SKIP_ON_WINDOWS("descriptor 1 is swapped with POSIX calls here");
#ifndef _WIN32
  const std::string childText = "child line 1\nchild line 2\n";
  env_.set("FAKE_LMSTAT_OUTPUT", tmp_.write("out.txt", childText));
  env_.set("FAKE_LMSTAT_MODE", "sleep:0.3");
  const std::string ours = tmp_.file("ours.txt");
  // Flushes buffered stdio before descriptor 1 is swapped, so nothing written earlier lands in
  // ours.txt.
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  int file = open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  // Descriptor 1 now refers to ours.txt; the inode and device read next identify that file for the
  // comparison after execute.
  ASSERT_EQ(dup2(file, STDOUT_FILENO), STDOUT_FILENO);
  struct stat before {};
  fstat(STDOUT_FILENO, &before);

  std::string piped;
  bool ended = false;
  struct stat during {};
  {
    ProcessInstance p(kFakeTool, "lmstat", true, true);
    // The pipe is opened before execute, so the child's standard output goes to it and not to
    // descriptor 1.
    ASSERT_TRUE(p.openPipe());
    p.execute();
    p.restoreStdout();
    fstat(STDOUT_FILENO, &during);
    // write bypasses stdio buffering, so the line reaches ours.txt at once and any mixing with the
    // child's text would show.
    ASSERT_EQ(write(STDOUT_FILENO, "parent line\n", 12), 12);
    ended = readAll(p, piped);
    p.waitForEnd(3000);
  }
  // Puts the real standard output back only after the instance is destroyed, before any
  // expectation can print.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(file);

  EXPECT_TRUE(ended);
  EXPECT_EQ(during.st_ino, before.st_ino);
  EXPECT_EQ(during.st_dev, before.st_dev);
  EXPECT_EQ(piped, childText);
  EXPECT_EQ(Quorin::testing::readFile(ours), "parent line\n");
#endif
}

// With this program's copy of the write end still open, the end of the output would
// never arrive; the pipe's read end is the only descriptor the object keeps.
TEST_F(ProcessInstanceTest, ParentHoldsNoWriteEndAfterTheStart) {
  std::string text(100000, 'x');  // more than a pipe holds at once
  text += "\xff\x00\x80 end\n";
  env_.set("FAKE_LMSTAT_OUTPUT", tmp_.write("big.txt", text));
  // Counted before the instance exists: after execute exactly one more descriptor, the pipe's read
  // end, may stay open.
  int before = Quorin::testing::openDescriptorCount();
  ProcessInstance p(kFakeTool, "lmstat", true, true);
  ASSERT_TRUE(p.openPipe());
  // A second openPipe on the same instance fails.
  EXPECT_FALSE(p.openPipe());
  p.execute();
#ifndef _WIN32
  EXPECT_EQ(Quorin::testing::openDescriptorCount(), before + 1);
#else
  (void)before;
#endif
  std::string piped;
  // readAll returns true only when the end of stream arrives, which needs every write end of the
  // pipe closed.
  ASSERT_TRUE(readAll(p, piped, 3000));
  EXPECT_EQ(piped, text);
  EXPECT_EQ(p.waitForEnd(3000), kProcessEnded);
  std::string chunk = "stale";
  // After the end, readPipe still succeeds and replaces the chunk's earlier contents with an empty
  // string.
  EXPECT_TRUE(p.readPipe(chunk));
  EXPECT_EQ(chunk, "");
}

// The job closes with the object: a grandchild that outlived the child dies then, and the
// child itself is reaped.
TEST_F(ProcessInstanceTest, ClosingTheJobKillsWhatIsLeft) {
  env_.set("FAKE_LMSTAT_MODE", "grandchild");
  env_.set("FAKE_LMSTAT_GRANDCHILD_PID", tmp_.file("grandchild"));
  int child = 0, grandchild = 0;
  {
    ProcessInstance p(kFakeTool, "lmstat", true, true);
    p.execute();
    child = p.processId();
    // The child ends on its own while its grandchild keeps running, so only the job's close at the
    // end of this scope can stop the grandchild.
    EXPECT_EQ(p.waitForEnd(5000), kProcessEnded);
    grandchild = Quorin::testing::pidFromFile(tmp_.file("grandchild"));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(processIsRunning(grandchild)) << "the grandchild should outlive the child";
  }
  // The subreaper setting made the orphaned grandchild a child of this process, so processGone can
  // reap it here.
  EXPECT_TRUE(Quorin::testing::processGone(grandchild));
  // The instance reaped the child itself; no unreaped child with that id remains.
  EXPECT_FALSE(Quorin::testing::unreapedChild(child));
}

TEST(JobException, TextsOfTheTable) {
  // fullText joins the description, the system error line and the origin with its number, each
  // extra line beginning with CR LF and "  >  ".
  JobException e(JB_UNABLE_TO_TERMINATE, jobSystemErrorCode(1), "ProcessInstance", 12);
  EXPECT_EQ(e.fullText(),
            "Job: Unable to terminate the job. Consult OS error code for more details. (Code: "
            "JB_UNABLE_TO_TERMINATE)\r\n  >  (Win32 error code is : 1)\r\n  >  "
            "ProcessInstance(12)");
  EXPECT_EQ(JobException(JB_THREAD, jobErrorCode(3), nullptr, 0).description(),
            "Job: Unable to access thread in external process. (Code: JB_THREAD)");
  // A code outside the table gets a generic description that names the number.
  EXPECT_EQ(JobException(42, "", nullptr, 0).description(), "Job: Unknown error (Code: 42)");
}

}  // namespace
}  // namespace Quorin
