/*
 * Tests FilePlain end to end in a temporary directory: flag checks at open, access and EOF errors,
 * and the writing protocol. Under that protocol a writer works on a "<path>.tmp" copy, guarded by
 * a "<path>.lock" file, and close puts the copy in place of the real file. Lock files are read
 * back as four lines: two compact UTC times, a 26-character writer identifier, and "original" or
 * "missing" for the real file's state at open. The FilePlainCrash tests run this same binary as
 * child processes, chosen through testing::childMode, to kill a writer before close and to run
 * several appending writers at once.
 */
#include "file/file_plain.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "core/strings.h"
#include "file/file_exception.h"
#include "file/file_functions.h"
#include "platform/environment_variables.h"
#include "platform/file_system.h"
#include "platform/process_info.h"
#include "support/test_support.h"
#include "time/time_exception.h"

namespace Quorin {
namespace {

using testing::readFile;
using testing::TempDir;

// The FileException code `body` threw (-1 when none); checks that the context names
// `path`.
template <typename F>
int fileErrorOf(F body, const std::string& path) {
  try {
    body();
  } catch (const FileException& e) {
    EXPECT_NE(e.detail().find(path), std::string::npos) << e.fullText();
    return e.code();
  }
  return -1;
}

// The seconds of a lock file's compact UTC time ("20240102T030405Z").
std::int32_t lockSeconds(const std::string& text) {
  // A compact UTC time has 16 characters; the size is checked before parsing so a bad line shows
  // its text.
  EXPECT_EQ(text.size(), 16u) << text;
  return DateTime::fromUtcText(text).seconds();
}

std::vector<std::string> lockLines(const std::string& path) {
  std::vector<std::string> lines = split(readFile(path + ".lock"), '\n');
  // A trailing newline leaves an empty last piece, which is dropped so the count is the number of
  // lines.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

class FilePlainTest : public ::testing::Test {
 protected:
  // One millisecond between retries keeps failure paths fast; the two-second default is put back
  // for later tests.
  void SetUp() override { setFileRetryPause(std::chrono::milliseconds(1)); }
  void TearDown() override { setFileRetryPause(std::chrono::milliseconds(2000)); }
  TempDir dir_;
};

TEST_F(FilePlainTest, OpenRefusesBadFlagsAndBadPaths) {
  const std::string file = dir_.write("f", "x");
  const std::string missing = dir_.file("missing");
  struct {
    const char* name;
    std::string path;
    std::uint16_t flags;
    int code;
  } cases[] = {
      {"no access", file, 0, FL_ACCESS_COMB},
      {"read with append", file, FILE_READ | FILE_APPEND, FL_ACCESS_COMB},
      {"read with truncate", file, FILE_READ | FILE_TRUNCATE, FL_ACCESS_COMB},
      {"read with create", file, FILE_READ | FILE_CREATE, FL_ACCESS_COMB},
      {"truncate with append", file, FILE_WRITE | FILE_TRUNCATE | FILE_APPEND, FL_ACCESS_COMB},
      {"read a missing file", missing, FILE_READ, FL_EXISTS_NOT},
      {"read a directory", dir_.path(), FILE_READ, FL_CANNOT_OPEN},
      {"write a directory", dir_.path(), FILE_WRITE, FL_CANNOT_OPEN},
      {"write into a missing directory", dir_.file("no/f"), FILE_WRITE, FL_CANNOT_LOCK},
      {"direct write into a missing directory", dir_.file("no/f"),
       FILE_WRITE | FILE_DIRECT | FILE_NO_LOCK, FL_CANNOT_OPEN},
      {"read and write a missing file", missing, FILE_READ | FILE_WRITE, FL_CANNOT_OPEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilePlain f(c.path);
    // The lock comes before the system open, so a missing directory gives FL_CANNOT_LOCK normally
    // but FL_CANNOT_OPEN with FILE_NO_LOCK. Whatever stage refuses, the object stays closed.
    EXPECT_EQ(fileErrorOf([&] { f.open(c.flags); }, c.path), c.code);
    EXPECT_TRUE(f.isClosed());
  }
  // Nothing is left behind by the failed opens.
  EXPECT_EQ(listDirectory(dir_.path(), "*").size(), 1u);

  try {
    FilePlain(missing).open(FILE_READ);
    FAIL();
  } catch (const FileException& e) {
    // The detail is the path, "-->" and the table text; the description joins class name, table
    // text and code name.
    EXPECT_EQ(e.detail(), missing + "-->File does not exist.");
    EXPECT_EQ(e.description(), "File: File does not exist. (Code: FL_EXISTS_NOT)");
  }
  FilePlain f(file);
  f.open(FILE_READ);
  // Opening an object that is already open fails with FL_IS_OPEN and leaves the first open in
  // place.
  EXPECT_EQ(fileErrorOf([&] { f.open(FILE_READ); }, file), FL_IS_OPEN);
}

TEST_F(FilePlainTest, ReadAndWriteNeedTheRightAccess) {
  // The content has a CR LF line end: readLine returns "ab" without it but moves past both bytes,
  // to position 4.
  const std::string path = dir_.write("f", "ab\r\ncd");
  FilePlain reader(path);
  FilePlain writer(dir_.file("w"));
  FilePlain closed(path);
  std::string out;
  struct {
    const char* name;
    std::function<void()> op;
    std::string path;
    int code;
  } cases[] = {
      {"write without write access", [&] { reader.writeLine("x"); }, path, FL_CANNOT_WRITE},
      {"read without read access", [&] { writer.readLine(out); }, writer.path(), FL_CANNOT_READ},
      {"read a closed file", [&] { closed.readExact(out, 1); }, path, FL_IS_CLOSED},
      {"write a closed file", [&] { closed.write("x"); }, path, FL_IS_CLOSED},
      {"seek a closed file", [&] { closed.seek(0, 0); }, path, FL_IS_CLOSED},
      {"seek before the start", [&] { reader.seek(-1, 0); }, path, FL_POSITION},
      {"seek from an unknown origin", [&] { reader.seek(0, 3); }, path, FL_POSITION},
  };
  // The case lambdas capture by reference, so they act on these objects once they are open.
  reader.open(FILE_READ);
  writer.open(FILE_WRITE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileErrorOf(c.op, c.path), c.code);
  }

  reader.readLine(out);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(reader.position(), 4);
  EXPECT_FALSE(reader.readExact(out, 10));  // only two bytes were left
  EXPECT_EQ(out, "cd");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(fileErrorOf([&] { reader.readLine(out); }, path), FL_EOF);
  char buffer[4];
  EXPECT_EQ(fileErrorOf([&] { reader.read(buffer, 4); }, path), FL_EOF);
  // The size is 6, so -2 from the end is 4, and +1 from the current position is 5.
  EXPECT_EQ(reader.seek(-2, 2), 4);  // origin 2 is the end here
  EXPECT_EQ(reader.seek(1, 1), 5);   // origin 1 the current position
  // One byte is left at 5; read returns 1 without throwing, because readExact's false is not
  // checked.
  EXPECT_EQ(reader.read(buffer, 4), 1u);
  EXPECT_EQ(buffer[0], 'd');
}

TEST_F(FilePlainTest, WritesGoThroughATemporaryCopyUntilClose) {
  const std::string path = dir_.write("data", "one\n");
  FilePlain f(path);
  f.open(FILE_READ | FILE_WRITE | FILE_APPEND);
  // FILE_APPEND starts at the end, so position and size are both 4.
  EXPECT_EQ(f.position(), 4);
  EXPECT_EQ(f.size(), 4);
  f.writeLine("two");
  f.flush();
  EXPECT_EQ(readFile(path), "one\n");  // readers still see the old file
  EXPECT_EQ(readFile(path + ".tmp"), "one\ntwo\n");
  std::vector<std::string> lock = lockLines(path);
  ASSERT_EQ(lock.size(), 4u);
  // The expiry is 30 seconds after the start, the default lock duration.
  EXPECT_EQ(lockSeconds(lock[1]) - lockSeconds(lock[0]), 30);
  EXPECT_EQ(lock[2].size(), 26u);  // compact time and ten random characters
  // The real file existed when the lock was taken.
  EXPECT_EQ(lock[3], "original");
  f.close();
  EXPECT_TRUE(f.isClosed());
  EXPECT_EQ(f.position(), 0);
  EXPECT_EQ(readFile(path), "one\ntwo\n");
  EXPECT_FALSE(pathExists(path + ".tmp"));
  EXPECT_FALSE(pathExists(path + ".lock"));
  f.close();  // a second close does nothing

  // A new file: the lock says "missing" and only close makes the file appear.
  const std::string fresh = dir_.file("fresh");
  FilePlain g(fresh);
  g.open(FILE_WRITE | FILE_CREATE);
  g.write("x");
  // at(3) throws if the lock file has fewer than four lines.
  EXPECT_EQ(lockLines(fresh).at(3), "missing");
  EXPECT_FALSE(pathExists(fresh));
  g.close();
  EXPECT_EQ(readFile(fresh), "x");
}

TEST_F(FilePlainTest, OpenModesShapeTheStartingContent) {
  struct {
    const char* name;
    std::uint16_t flags;
    const char* result;
  } cases[] = {
      {"write", FILE_WRITE, "new"},
      {"write and truncate", FILE_WRITE | FILE_TRUNCATE, "new"},
      {"write and append", FILE_WRITE | FILE_APPEND, "oldoldnew"},
      {"read and write", FILE_READ | FILE_WRITE, "newold"},
      {"read, write, truncate", FILE_READ | FILE_WRITE | FILE_TRUNCATE, "new"},
      {"direct append", FILE_WRITE | FILE_APPEND | FILE_DIRECT | FILE_NO_LOCK, "oldoldnew"},
      {"direct read and write", FILE_READ | FILE_WRITE | FILE_DIRECT, "newold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write("f", "oldold");
    // A stale .tmp copy is placed beside each file; the results show its content never reaches the
    // real file.
    dir_.write("f.tmp", "stale copy of a writer that died");
    FilePlain f(path);
    f.open(c.flags);
    f.write("new");
    f.close();
    // Trace for "read and write": writing starts at position 0 over "oldold", so the three bytes
    // "new" replace "old", giving "newold". Without read access the starting content is empty,
    // giving "new".
    EXPECT_EQ(readFile(path), c.result);
    EXPECT_FALSE(pathExists(path + ".lock"));
  }
  // A new file read, written and created starts empty, whatever copy a dead writer left.
  const std::string created = dir_.file("created");
  dir_.write("created.tmp", "stale");
  FilePlain f(created);
  f.open(FILE_READ | FILE_WRITE | FILE_CREATE);
  // The file was missing at open, so the working content starts empty even though a stale copy lay
  // there.
  EXPECT_TRUE(f.atEnd());
  f.write("c");
  f.close();
  EXPECT_EQ(readFile(created), "c");
}

TEST_F(FilePlainTest, DirectWritesNeedNoTemporaryCopy) {
  // The program's own log is appended in place, without a lock file.
  const std::string path = dir_.file("debug.log");
  FilePlain f(path);
  // FILE_DIRECT writes the real file in place and FILE_NO_LOCK skips the lock, so flush alone
  // makes the data visible.
  f.open(FILE_WRITE | FILE_CREATE | FILE_APPEND | FILE_DIRECT | FILE_NO_LOCK);
  f.write("line\r\n");
  f.flush();
  EXPECT_EQ(readFile(path), "line\r\n");
  EXPECT_EQ(f.size(), 6);
  EXPECT_FALSE(pathExists(path + ".tmp"));
  EXPECT_FALSE(pathExists(path + ".lock"));
  f.close();
}

TEST_F(FilePlainTest, DiscardAndUnwindingLeaveTheRealFile) {
  const std::string path = dir_.write("f", "kept");
  {
    FilePlain f(path);
    f.open(FILE_WRITE);
    f.write("dropped");
    f.discard();
    EXPECT_TRUE(f.isClosed());
  }
  try {
    FilePlain f(path);
    f.open(FILE_WRITE);
    f.write("half");
    // f is destroyed while this exception unwinds the stack, so its destructor discards the
    // half-written content.
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(readFile(path), "kept");
  {
    FilePlain f(path);
    f.open(FILE_WRITE | FILE_APPEND);
    f.write("+more");
  }  // destroyed while open, without an error: committed
  EXPECT_EQ(readFile(path), "kept+more");
  // Only the real file remains: no .tmp or .lock from any of the three writers.
  EXPECT_EQ(listDirectory(dir_.path(), "*").size(), 1u);
}

TEST_F(FilePlainTest, SecondWriterIsLockedOutUntilTheLockExpires) {
  const std::string path = dir_.write("f", "base");
  FilePlain first(path);
  first.open(FILE_WRITE);
  first.write("first");
  FilePlain second(path);
  // While first holds a live lock, a second writer is refused with FL_IS_LOCKED.
  EXPECT_EQ(fileErrorOf([&] { second.open(FILE_WRITE); }, path), FL_IS_LOCKED);
  FilePlain reader(path);  // readers are not locked out
  reader.open(FILE_READ);
  reader.close();
  first.close();
  second.open(FILE_WRITE | FILE_APPEND);
  second.write("+second");
  second.close();
  EXPECT_EQ(readFile(path), "first+second");

#ifndef _WIN32
  // A writer whose lock expired before it closed does not overwrite the one that broke it.
  // (On Windows the stale writer's open handle keeps the file from being replaced at all.)
  FilePlain slow(path);
  // A zero lock duration makes slow's lock expire at once, so fast may break it and take over.
  slow.setLockDuration(TimeSpan(0));
  slow.open(FILE_WRITE);
  slow.write("slow");
  FilePlain fast(path);
  fast.open(FILE_WRITE);
  fast.write("fast");
  // slow's close reports FL_IS_LOCKED and does not commit; the file ends up with fast's content.
  EXPECT_EQ(fileErrorOf([&] { slow.close(); }, path), FL_IS_LOCKED);
  fast.close();
  EXPECT_EQ(readFile(path), "fast");
  EXPECT_FALSE(pathExists(path + ".lock"));
#endif
}

TEST_F(FilePlainTest, FileCommittedWhileWaitingForTheLockIsKept) {
  // A writer that found no file may wait for the lock while another writer commits the
  // file; what it then appends must add to that content, not replace it.
  const std::string path = dir_.file("f");
  std::thread writer;
  {
    // busy is held until this scope ends; meanwhile the thread's open waits and the file is
    // created behind its back.
    platform::DirectoryLock busy(dir_.path());  // the other writer is mid-commit
    writer = std::thread([&] {
      try {
        FilePlain f(path);
        f.open(FILE_READ | FILE_WRITE | FILE_APPEND | FILE_CREATE);
        f.writeLine("second");
        f.close();
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
    // 200 ms gives the thread time to start its open before the file appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dir_.write("f", "first\n");
  }
  writer.join();
  // The appended line follows the content written while the writer waited, so its starting copy
  // was taken after the wait.
  EXPECT_EQ(readFile(path), "first\nsecond\n");
}

TEST_F(FilePlainTest, ForeignLockFiles) {
  const std::string path = dir_.write("f", "x");
  struct {
    const char* name;
    std::string lock;
    int code;  // -1: the open succeeds
  } cases[] = {
      {"live", "20300101T000000Z\n20370101T000000Z\nsomeone else\noriginal\n", FL_IS_LOCKED},
      {"expired", "20200101T000000Z\n20200101T000030Z\nsomeone else\noriginal\n", -1},
      {"expired, CR LF", "20200101T000000Z\r\n20200101T000030Z\r\nx\r\nmissing\r\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A live foreign lock refuses the writer. An expired one is taken over, whether its lines end
    // in LF or CR LF and whether it says original or missing.
    dir_.write("f.lock", c.lock);
    FilePlain f(path);
    EXPECT_EQ(fileErrorOf(
                  [&] {
                    f.open(FILE_WRITE | FILE_APPEND);
                    f.close();
                  },
                  path),
              c.code);
  }
  // An empty lock file, a first line that is not a time and a lock of one line all throw
  // TimeException TM_INPUT naming the lock file, not FL_IS_LOCKED.
  for (const char* bad : {"", "garbage\n20370101T000000Z\nx\n", "20300101T000000Z\n"}) {
    SCOPED_TRACE(bad);
    dir_.write("f.lock", bad);
    FilePlain f(path);
    try {
      f.open(FILE_WRITE);
      FAIL() << "opened despite an unreadable lock file";
    } catch (const TimeException& e) {
      EXPECT_EQ(e.code(), TM_INPUT);
      EXPECT_NE(e.detail().find(path + ".lock"), std::string::npos);
    }
  }
}

TEST_F(FilePlainTest, FailuresAtCloseKeepTheRealFile) {
  // A commit that cannot replace the real file reports it and keeps the copy.
  const std::string path = dir_.write("f", "old");
  FilePlain f(path);
  f.open(FILE_WRITE);
  f.write("new");
  // A non-empty directory in place of the real file makes the final move fail.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  dir_.write("f/inside", "makes the directory non-empty");
  try {
    f.close();
    FAIL();
  } catch (const FileException& e) {
    EXPECT_EQ(e.code(), FL_RENAME);
    EXPECT_EQ(e.detail(), "Failed to update the file \"" + path + "\"");
  }
  EXPECT_TRUE(f.isClosed());
  // The failed commit keeps the copy, with the new content, and removes the lock.
  EXPECT_EQ(readFile(path + ".tmp"), "new");
  EXPECT_FALSE(pathExists(path + ".lock"));

#ifndef _WIN32
  // Data that could not be written is an error, not a silent success.
  FilePlain full("/dev/full");
  full.open(FILE_WRITE | FILE_DIRECT | FILE_NO_LOCK);
  full.write("lost");
  // /dev/full accepts the buffered write, but the data fails when it is written out at close,
  // which is reported as FL_CANNOT_CLOSE.
  EXPECT_EQ(fileErrorOf([&] { full.close(); }, "/dev/full"), FL_CANNOT_CLOSE);
  EXPECT_TRUE(full.isClosed());
#endif
}

TEST_F(FilePlainTest, FileVanishingBetweenListingAndOpening) {
  dir_.write("license_1_1.log", "x");
  auto entries = listDirectorySorted(dir_.path(), "license_*.log");
  ASSERT_EQ(entries.size(), 1u);
  const std::string path = dir_.file(entries[0].name);
  // Removed between listing and opening, so the open sees a missing file.
  std::filesystem::remove(path);
  FilePlain f(path);
  EXPECT_EQ(fileErrorOf([&] { f.open(FILE_READ); }, path), FL_EXISTS_NOT);
}

TEST_F(FilePlainTest, UnreadablePathNamesTheFile) {
  LG_SKIP_ON_WINDOWS("file permissions are POSIX access bits here");
#ifndef _WIN32
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  const std::string path = dir_.write("secret", "x");
  chmod(path.c_str(), 0);
  FilePlain f(path);
  try {
    f.open(FILE_READ);
    FAIL();
  } catch (const FileException& e) {
    EXPECT_EQ(e.code(), FL_CANNOT_OPEN);
    // The context is the path plus the system's error number, in the format of fileErrorContext.
    EXPECT_EQ(e.detail(), path + " (#13)");
  }

  // Another user's lock file that this process cannot read is not overwritten.
  const std::string data = dir_.write("data", "kept");
  const std::string lock = "20300101T000000Z\n20370101T000000Z\nsomeone else\noriginal\n";
  dir_.write("data.lock", lock);
  chmod((data + ".lock").c_str(), 0);
  FilePlain w(data);
  try {
    w.open(FILE_WRITE);
    FAIL();
  } catch (const FileException& e) {
    EXPECT_EQ(e.code(), FL_CANNOT_LOCK);
    // An unreadable lock file is reported as FL_CANNOT_LOCK with the lock path; the checks below
    // show that neither file was changed.
    EXPECT_EQ(e.detail(), data + ".lock (#13)");
  }
  chmod((data + ".lock").c_str(), 0600);
  EXPECT_EQ(readFile(data + ".lock"), lock);
  EXPECT_EQ(readFile(data), "kept");
#endif
}

// The writer that dies: opens the file named by LG_CRASH_PATH for writing with a lock of
// LG_CRASH_LOCK_SECONDS, writes, flushes and is killed before close.
[[noreturn]] void crashingWriter() {
  // Both variables are set by runCrashingWriter before the child is started.
  FileBase::setDefaultLockDuration(TimeSpan(std::atoi(std::getenv("LG_CRASH_LOCK_SECONDS"))));
  FilePlain f(std::getenv("LG_CRASH_PATH"));
  f.open(FILE_WRITE | FILE_TRUNCATE);
  f.writeLine("new content, never committed");
  f.flush();
  // Killed after flush, so the .tmp holds the data while close never runs.
  killCurrentProcess();
}

testing::ChildExit runCrashingWriter(const std::string& path, int lockSeconds) {
  platform::setEnvironmentVariable("LG_CRASH_PATH", path);
  platform::setEnvironmentVariable("LG_CRASH_LOCK_SECONDS", std::to_string(lockSeconds));
  return testing::runSelf("crash-writer", {"--gtest_filter=FilePlainCrash.*"});
}

TEST(FilePlainCrash, KilledWriterLeavesTheRealFileAndAnExpiringLock) {
  if (testing::childMode() == "crash-writer") crashingWriter();

  TempDir dir;
  const std::string path = dir.write("status", "committed\n");
  testing::ChildExit end = runCrashingWriter(path, 30);
  // The child must end by signal 9, that is, it was killed before reaching close.
  ASSERT_TRUE(end.signaled && end.code == 9) << end.code;
  EXPECT_EQ(readFile(path), "committed\n");
  EXPECT_EQ(readFile(path + ".tmp"), "new content, never committed\n");
  std::vector<std::string> lock = lockLines(path);
  ASSERT_EQ(lock.size(), 4u);
  EXPECT_EQ(lockSeconds(lock[1]) - lockSeconds(lock[0]), 30);

  FilePlain second(path);
  // The dead writer's 30-second lock still refuses a new writer.
  EXPECT_EQ(fileErrorOf([&] { second.open(FILE_WRITE); }, path), FL_IS_LOCKED);
  EXPECT_EQ(readFile(path), "committed\n");

  // Once the dead writer's lock has expired, the next writer takes over.
  const std::string other = dir.write("other", "committed\n");
  ASSERT_TRUE(runCrashingWriter(other, 1).signaled);
  const std::int32_t expiry = lockSeconds(lockLines(other).at(1));
  // Polls until the current second is past the expiry, because the lock counts as live through its
  // expiry second.
  while (DateTime().seconds() <= expiry)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  FilePlain next(other);
  next.open(FILE_WRITE | FILE_APPEND);
  next.writeLine("appended after the crash");
  next.close();
  // The new writer takes over the dead writer's lock and appends to the committed content, not to
  // the stale .tmp.
  EXPECT_EQ(readFile(other), "committed\nappended after the crash\n");
  EXPECT_FALSE(pathExists(other + ".tmp"));
  EXPECT_FALSE(pathExists(other + ".lock"));
}

// A writer process that appends LG_APPEND_COUNT lines to LG_CRASH_PATH, each through a
// full open-write-close, waiting while another writer holds the lock.
void appendingWriter() {
  const std::string path = std::getenv("LG_CRASH_PATH");
  const int count = std::atoi(std::getenv("LG_APPEND_COUNT"));
  setFileRetryPause(std::chrono::milliseconds(1));
  // i only advances after a successful close, so an attempt refused by the lock is repeated.
  for (int i = 0; i < count;) {
    try {
      FilePlain f(path);
      f.open(FILE_READ | FILE_WRITE | FILE_APPEND);
      f.writeLine(std::to_string(currentProcessId()) + " " + std::to_string(i));
      f.close();
      ++i;
    } catch (const FileException& e) {
      // Any failure other than a held lock ends the child with an exception, which the parent sees
      // as a non-zero exit.
      if (e.code() != FL_IS_LOCKED) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

TEST(FilePlainCrash, ConcurrentWritersLoseNoUpdate) {
  // The child run of this test only appends and returns; the parent part below starts the
  // children.
  if (testing::childMode() == "appender") {
    appendingWriter();
    return;
  }
  TempDir dir;
  const std::string path = dir.write("shared", "");
  constexpr int kWriters = 4;
  constexpr int kAppends = 10;
  platform::setEnvironmentVariable("LG_CRASH_PATH", path);
  platform::setEnvironmentVariable("LG_APPEND_COUNT", std::to_string(kAppends));
  std::vector<int> pids(kWriters);
  for (int& pid : pids) {
    ASSERT_TRUE(
        testing::runSelf("appender", {"--gtest_filter=FilePlainCrash.Concurrent*"}, &pid, false)
            .started);
  }
  // Each child must exit with 0, meaning it finished all its appends.
  for (int pid : pids) EXPECT_TRUE(testing::waitChild(pid).exitedWith(0));
  std::vector<std::string> lines = split(readFile(path), '\n');
  // 4 writers × 10 appends = 40 lines, plus the empty piece after the last newline: 41. A lost
  // update would show as fewer lines.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kWriters * kAppends + 1));  // + the empty tail
  EXPECT_FALSE(pathExists(path + ".lock"));
  EXPECT_FALSE(pathExists(path + ".tmp"));
}

}  // namespace
}  // namespace Quorin
