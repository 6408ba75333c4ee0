// Helpers shared by the test binaries: scratch directories that clean up after
// themselves, the paths of bundled and shared fixtures, and re-running the current test
// binary as a child process (for crash and lock tests).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Quorin::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory path, without a trailing separator.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const;
  // Writes `content` (bytes, unchanged) to path()/name and returns the full path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Reads a whole file; an unreadable file gives an empty string.
std::string readFile(const std::string& path);

// A file of the shared fixtures folder beside the repository (real debug logs, license
// files, lmstat output), by its path below fixtures/; $LG_SHARED_DIR overrides the folder
// the build found. A clone of this repository alone has no such folder: tests that read
// it start with LG_SKIP_WITHOUT_SHARED.
std::string sharedFixture(const std::string& relative);
// A fixture of this repository (tests/fixtures/), written for these tests, so the paths
// that the shared fixtures exercise stay tested without them.
std::string bundledFixture(const std::string& relative);
// A file of this repository, by its path relative to the repository root.
std::string sourceFile(const std::string& relative);

// `path` as the program writes paths it builds: on Windows every separator after the first
// character becomes "\" (the first stays, as the program's normalising leaves it);
// elsewhere unchanged.
std::string nativePath(const std::string& path);

// The path of the running test binary.
std::string selfExecutable();
// The file of a program built beside the tests: `path` with the system's ending for
// programs (".exe" on Windows).
std::string programFile(const std::string& path);

// How a child process ended.
struct ChildExit {
  bool started = false;   // false: it could not be started or watched; nothing else holds
  bool signaled = false;  // killed (a signal on POSIX, the job's termination on Windows)
  int code = -1;          // the exit code, or the signal number when signaled
  bool exitedWith(int expected) const { return started && !signaled && code == expected; }
};

// Runs the current test binary with `args` and the environment variable
// LG_CHILD_MODE=<mode>; the child leads a job of its own. With `wait`, returns how it
// ended; without, returns at once (started only) and the caller waits with waitChild.
// Tests that want a child call childMode() early in a test (or main) and act on it.
ChildExit runSelf(const std::string& mode, const std::vector<std::string>& args = {},
                  int* pidOut = nullptr, bool wait = true);
// The child mode this process was started with, empty in the parent.
std::string childMode();
// Waits for a child started by runSelf (or runProgram's kind) and reaps it.
ChildExit waitChild(int pid);
// Kills the child and every process of its job at once.
void killChild(int pid);

// A program's exit code (128 + the signal number when killed) and its two output streams.
struct ProgramRun {
  int exitCode = -1;  // -1: it could not be started
  std::string out;
  std::string err;
};
// Runs `argv` (argv[0] the program's path) with the variables `env` added to this
// process's environment, collects its standard output and error as text (on Windows the
// CR LF line ends of the C run-time's text mode read as LF), and waits for its end.
ProgramRun runProgram(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace Quorin::testing

// Skips the current test on Windows, where the behaviour it checks does not exist; `why`
// says so.
#ifdef _WIN32
#define LG_SKIP_ON_WINDOWS(why) GTEST_SKIP() << "not on Windows: " << (why)
#else
#define LG_SKIP_ON_WINDOWS(why) \
  do {                          \
  } while (0)
#endif

// Skips the current test, naming the missing file or folder, when the shared fixture
// `path` is absent.
#define LG_SKIP_WITHOUT_SHARED(path)                                                      \
  do {                                                                                    \
    if (!std::filesystem::exists(path)) {                                                 \
      GTEST_SKIP() << "shared fixture " << (path)                                         \
                   << " is absent; place the shared folder beside the repository to run " \
                      "this test";                                                        \
    }                                                                                     \
  } while (0)
