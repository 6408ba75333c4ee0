/*
 * Tests of the platform layer's naming and locking: how safeFileName escapes names, how
 * runtimeDirectory creates and checks the directory named by QUORIN_RUNTIME_DIR, how NamedMutex
 * excludes other objects, threads and a second process, and the process and thread identity
 * queries. Each test that makes mutex files points QUORIN_RUNTIME_DIR at its own TempDir through
 * ScopedEnv. The cross-process test runs this same binary again in a child mode, and the child
 * announces that it holds the mutex by creating a "ready" file.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform_error.h"
#include "platform/process_info.h"
#include "platform/runtime_dir.h"
#include "platform/scoped_env_for_tests.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::TempDir;

using Quorin::testing::ScopedEnv;

// The child-mode marker given to runSelf; when childMode() returns it, the test body acts as the
// mutex holder instead of the parent.
constexpr char kHolderMode[] = "named-mutex-holder";

// "." "/" "\" ":" and "%" become %XX escapes and an empty name becomes "%", so no result can climb
// out of the directory or be empty. Escaping "%" itself keeps escaped and unescaped input from
// colliding.
TEST(SafeFileName, NeverLeavesTheDirectory) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
  } cases[] = {
      {"plain", "Quorin_MailSlot", "Quorin_MailSlot"},
      {"slash and dots", "../x/..", "%2E%2E%2Fx%2F%2E%2E"},
      {"backslash path", "C:\\logs\\a.log", "C%3A%5Clogs%5Ca%2Elog"},
      {"empty", "", "%"},
      {"percent is escaped too", "a%2Fb", "a%252Fb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safeFileName(c.input), c.expected);
  }
  // Names over the limit are cut to at most 200 characters, yet two long names that differ only
  // past the cut must still give different results.
  std::string longA(300, 'a'), longB = longA + "b";
  std::string a = safeFileName(longA), b = safeFileName(longB);
  EXPECT_LE(a.size(), 200u);
  EXPECT_NE(a, b);
  // 300 dots escape to 900 characters, so this result must be shortened, and the shortened name
  // must still contain no dot.
  std::string dots(300, '.');
  std::string d = safeFileName(dots);
  EXPECT_LE(d.size(), 200u);
  EXPECT_EQ(d.find('.'), std::string::npos);
}

TEST(RuntimeDirectory, CreatesPrivateDirectoryAndRefusesLinks) {
  LG_SKIP_ON_WINDOWS("access bits and symbolic links guard the POSIX runtime directory");
#ifndef _WIN32
  TempDir tmp;
  {
    // A missing directory is created with mode 0700 and returned with a trailing "/".
    ScopedEnv env("QUORIN_RUNTIME_DIR", tmp.file("rt").c_str());
    EXPECT_EQ(runtimeDirectory(), tmp.file("rt") + "/");
    struct stat st {};
    ASSERT_EQ(stat(tmp.file("rt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  {
    // An existing directory that everyone may write keeps its place but loses every group and
    // other permission bit.
    ASSERT_EQ(mkdir(tmp.file("open").c_str(), 0777), 0);
    chmod(tmp.file("open").c_str(), 0777);
    ScopedEnv env("QUORIN_RUNTIME_DIR", tmp.file("open").c_str());
    runtimeDirectory();
    struct stat st {};
    ASSERT_EQ(stat(tmp.file("open").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  {
    // A symbolic link at the configured path is refused even though it points to a valid private
    // directory.
    ASSERT_EQ(symlink(tmp.file("rt").c_str(), tmp.file("link").c_str()), 0);
    ScopedEnv env("QUORIN_RUNTIME_DIR", tmp.file("link").c_str());
    EXPECT_THROW(runtimeDirectory(), PlatformError);
  }
  {
    tmp.write("plain", "x");
    ScopedEnv env("QUORIN_RUNTIME_DIR", tmp.file("plain").c_str());
    EXPECT_THROW(runtimeDirectory(), PlatformError);
  }
  {
    // Without QUORIN_RUNTIME_DIR the directory is "quorin" under XDG_RUNTIME_DIR.
    ScopedEnv own("QUORIN_RUNTIME_DIR", nullptr);
    ScopedEnv xdg("XDG_RUNTIME_DIR", tmp.path().c_str());
    EXPECT_EQ(runtimeDirectory(), tmp.path() + "/quorin/");
  }
#endif
}

TEST(NamedMutex, ObjectsOfOneNameExcludeEachOtherInOneProcess) {
  TempDir tmp;
  ScopedEnv env("QUORIN_RUNTIME_DIR", tmp.path().c_str());
  // The name contains "/../", and the check at the end confirms that the mutex file stayed inside
  // the runtime directory.
  NamedMutex a("Quorin_Test/../x"), b("Quorin_Test/../x"), other("another");
  EXPECT_TRUE(a.tryLock());
  EXPECT_TRUE(a.tryLock());  // already held by this object
  EXPECT_FALSE(b.tryLock());
  EXPECT_TRUE(other.tryLock());
  a.unlock();
  {
    // A blocking lock waits for the holder, here another thread (a system mutex belongs
    // to the thread that locked it, so that thread unlocks it too).
    std::atomic<bool> taken{false};
    std::thread holder([&] {
      EXPECT_TRUE(b.tryLock());
      taken = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      b.unlock();
    });
    while (!taken) std::this_thread::yield();
    // Blocks for about 50 ms, until the holder thread unlocks b.
    NamedMutexGuard guard(a);
    EXPECT_TRUE(a.held());
    holder.join();
  }
  // The guard's destructor released a.
  EXPECT_FALSE(a.held());
  EXPECT_TRUE(b.tryLock());
  // No file escaped the runtime directory.
  EXPECT_FALSE(std::filesystem::exists(tmp.file("x.mutex")));
}

TEST(NamedMutex, ExcludesAnotherProcessAndIsReleasedWhenTheHolderIsKilled) {
  // Child side: exit code 3 means the mutex was already taken. Otherwise it creates "ready" and
  // sleeps until the parent kills it.
  if (Quorin::testing::childMode() == kHolderMode) {
    NamedMutex m("Quorin_Held");
    if (!m.tryLock()) std::_Exit(3);
    // The child sees the TempDir path because it inherited the parent's ScopedEnv setting.
    std::string ready = std::string(std::getenv("QUORIN_RUNTIME_DIR")) + "/ready";
    FILE* f = std::fopen(ready.c_str(), "w");
    if (f) std::fclose(f);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  TempDir tmp;
  ScopedEnv env("QUORIN_RUNTIME_DIR", tmp.path().c_str());
  int pid = 0;
  ASSERT_TRUE(
      Quorin::testing::runSelf(
          kHolderMode,
          {"--gtest_filter=NamedMutex.ExcludesAnotherProcessAndIsReleasedWhenTheHolderIsKilled"},
          &pid, false)
          .started);
  // The holder waits for ever: make sure it is gone however this test ends.
  struct Reaper {
    int pid;
    ~Reaper() {
      if (pid > 0) {
        Quorin::testing::killChild(pid);
        Quorin::testing::waitChild(pid);
      }
    }
  } reaper{pid};
  // Polls for up to 3000 × 10 ms = 30 s for the child to take the mutex.
  for (int i = 0; i < 3000 && !std::filesystem::exists(tmp.file("ready")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(tmp.file("ready")));
  NamedMutex m("Quorin_Held");
  EXPECT_FALSE(m.tryLock());
  Quorin::testing::killChild(pid);
  Quorin::testing::ChildExit end = Quorin::testing::waitChild(pid);
  // The child is already killed and reaped; clearing the pid stops the Reaper from doing both
  // again.
  reaper.pid = 0;
  EXPECT_TRUE(end.signaled);
  // The system abandons the dead holder's mutex; this process may take it now.
  EXPECT_TRUE(m.tryLock());
}

TEST(ProcessInfo, IdentifiesProcessThreadAndProgram) {
#ifndef _WIN32
  EXPECT_EQ(currentProcessId(), getpid());
  EXPECT_EQ(currentThreadId(), static_cast<std::uint64_t>(getpid()));  // main thread
#endif
  EXPECT_GT(currentProcessId(), 0);
  EXPECT_TRUE(processIsRunning(currentProcessId()));
  std::uint64_t other = 0;
  std::thread t([&] { other = currentThreadId(); });
  t.join();
  EXPECT_NE(other, currentThreadId());
  // The module path must name this test executable.
  EXPECT_EQ(moduleFilePath(), Quorin::testing::selfExecutable());
}

}  // namespace
}  // namespace Quorin
