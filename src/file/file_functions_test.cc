/*
 * Tests the whole-file functions inside a fresh temporary directory per test. Boolean results are
 * checked together with the error number left in lastFileSystemError, and thrown FileExceptions by
 * code and by the path in their context. The fixture shortens the retry pause to one millisecond
 * so that moveFile's failure path finishes at once, and restores the two-second default
 * afterwards. Permission cases run only on POSIX and only for a non-root user.
 */
#include "file/file_functions.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>

#include "file/file_exception.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using testing::readFile;
using testing::TempDir;

class FileFunctions : public ::testing::Test {
 protected:
  void SetUp() override { setFileRetryPause(std::chrono::milliseconds(1)); }
  void TearDown() override { setFileRetryPause(std::chrono::milliseconds(2000)); }
  TempDir dir_;
};

// Runs `body` and returns the FileException code it threw (-1 when none), checking
// that the context names `path`.
template <typename F>
int fileErrorOf(F body, const std::string& path) {
  try {
    body();
  } catch (const FileException& e) {
    EXPECT_NE(e.detail().find(path), std::string::npos) << e.detail();
    return e.code();
  }
  return -1;
}

TEST_F(FileFunctions, ListDirectorySortedOrdersNamesByBytes) {
  // The pattern must keep other.log and license_3.txt out, so filtering is checked along with
  // ordering.
  for (const char* name : {"license_2_5.log", "license_10_1.log", "license_1_9.log",
                           "license_B.log", "license_\xE9.log", "other.log", "license_3.txt"}) {
    dir_.write(name, "x");
  }
  std::filesystem::create_directory(dir_.file("license_0_dir.log"));

  auto sorted = listDirectorySorted(dir_.path(), "license_*.log");
  std::vector<std::string> names;
  for (const auto& e : sorted) names.push_back(e.name);
  // Trace: license_10_1 precedes license_1_9 because at the first difference '0' sorts below '_'.
  // license_2_5 precedes license_B because digits sort below capitals. The directory comes first
  // because '0' is the lowest digit.
  EXPECT_EQ(names, (std::vector<std::string>{"license_0_dir.log", "license_10_1.log",
                                             "license_1_9.log", "license_2_5.log", "license_B.log",
                                             "license_\xE9.log"}));  // bytes compare unsigned
  // The directory sorted first and is reported as not a file.
  EXPECT_FALSE(sorted[0].isFile);
  EXPECT_TRUE(sorted[1].isFile);

  // Eight entries: the seven written files plus the directory.
  EXPECT_EQ(listDirectory(dir_.path(), "*").size(), 8u);
  // '?' stands for exactly one character, so only license_1_9.log matches.
  EXPECT_EQ(listDirectory(dir_.path(), "lic?nse_1_9.log").size(), 1u);
  EXPECT_TRUE(listDirectorySorted(dir_.path(), "nothing*").empty());
}

TEST_F(FileFunctions, ListingABadDirectoryNamesIt) {
  const std::string file = dir_.write("plain", "x");
  const std::string missing = dir_.file("missing");
  EXPECT_EQ(fileErrorOf([&] { listDirectory(missing, "*"); }, missing), FL_NO_DIR);
  // A plain file given as the directory maps to FL_NO_DIR as well, so the platform reports ENOENT
  // or ENOTDIR for it.
  EXPECT_EQ(fileErrorOf([&] { listDirectorySorted(file, "*"); }, file), FL_NO_DIR);
#ifndef _WIN32
  if (geteuid() != 0) {
    const std::string locked = dir_.file("locked");
    std::filesystem::create_directory(locked);
    // Mode 0 takes away read permission, and that error maps to FL_ACCESS; mode 0700 is put back
    // afterwards.
    chmod(locked.c_str(), 0);
    EXPECT_EQ(fileErrorOf([&] { listDirectory(locked, "*"); }, locked), FL_ACCESS);
    chmod(locked.c_str(), 0700);
  }
#endif
}

TEST_F(FileFunctions, MoveFile) {
  const std::string from = dir_.write("from", "new");
  const std::string to = dir_.write("to", "old");
  EXPECT_FALSE(moveFile(from, to, false));  // an existing target needs `replace`
  EXPECT_EQ(lastFileSystemError(), EEXIST);
  EXPECT_EQ(readFile(to), "old");
  EXPECT_TRUE(moveFile(from, to, true));
  EXPECT_EQ(lastFileSystemError(), 0);
  EXPECT_EQ(readFile(to), "new");
  EXPECT_FALSE(pathExists(from));
  EXPECT_TRUE(moveFile(to, dir_.file("fresh"), false));
  EXPECT_EQ(readFile(dir_.file("fresh")), "new");

  // A missing source fails every attempt; with the one-millisecond pause the six calls return
  // quickly and record the last ENOENT.
  EXPECT_FALSE(moveFile(dir_.file("gone"), to, true));
  EXPECT_EQ(lastFileSystemError(), ENOENT);

#ifndef _WIN32
  if (geteuid() != 0) {
    // A directory that may be written but not read still takes a replacing move.
    const std::string writeOnly = dir_.file("wx");
    std::filesystem::create_directory(writeOnly);
    const std::string source = dir_.write("wx-source", "moved");
    // Mode 0300 allows writing and searching the directory but not listing it.
    chmod(writeOnly.c_str(), 0300);
    EXPECT_TRUE(moveFile(source, writeOnly + "/target", true));
    chmod(writeOnly.c_str(), 0700);
    EXPECT_EQ(readFile(writeOnly + "/target"), "moved");
  }
#endif
}

TEST_F(FileFunctions, MoveFileReplacesAcrossFileSystems) {
  LG_SKIP_ON_WINDOWS("no second file system at a known place");
#ifndef _WIN32
  struct stat shm, here;
  // The test needs /dev/shm on a different device from the temporary directory, so that a plain
  // rename cannot work.
  if (stat("/dev/shm", &shm) != 0 || stat(dir_.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to move across";
  }
  const std::string from = "/dev/shm/lg_move_test_" + std::to_string(getpid());
  {
    std::FILE* f = std::fopen(from.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("across", f);
    std::fclose(f);
  }
  chmod(from.c_str(), 0640);
  const std::string to = dir_.write("target", "old");
  // Without replace, the cross-device rename fails with EXDEV on every attempt and no copy is
  // tried.
  EXPECT_FALSE(moveFile(from, dir_.file("other"), false));  // only `replace` copies
  EXPECT_EQ(lastFileSystemError(), EXDEV);
  EXPECT_TRUE(moveFile(from, to, true));
  EXPECT_EQ(readFile(to), "across");
  EXPECT_FALSE(pathExists(from));
  struct stat st;
  ASSERT_EQ(stat(to.c_str(), &st), 0);
  // The source's permission bits survive the copy across file systems.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left beside the target.
  EXPECT_EQ(listDirectory(dir_.path(), "*").size(), 1u);
#endif
}

TEST_F(FileFunctions, CopyFile) {
  const std::string from = dir_.write("from", "content");
#ifndef _WIN32
  // An unusual mode, so the check below can see that the copy keeps it.
  chmod(from.c_str(), 0604);
#endif
  const std::string to = dir_.write("to", "old");
  EXPECT_FALSE(copyFile(from, to, false));
  EXPECT_EQ(lastFileSystemError(), EEXIST);
  EXPECT_EQ(readFile(to), "old");
  EXPECT_TRUE(copyFile(from, to, true));
  EXPECT_EQ(readFile(to), "content");
  EXPECT_TRUE(copyFile(from, dir_.file("new"), false));
  EXPECT_EQ(readFile(dir_.file("new")), "content");
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(stat(dir_.file("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
#endif

  EXPECT_FALSE(copyFile(dir_.file("missing"), to, true));
  EXPECT_EQ(lastFileSystemError(), ENOENT);
  // A directory as the source fails with EISDIR and leaves the earlier target untouched.
  EXPECT_FALSE(copyFile(dir_.path(), dir_.file("dircopy"), true));
  EXPECT_EQ(lastFileSystemError(), EISDIR);
  EXPECT_EQ(readFile(to), "content");
}

TEST_F(FileFunctions, DeleteFileAndAttributes) {
  const std::string file = dir_.write("f", "x");
  using std::filesystem::perms;
  auto writable = [&] {
    return (std::filesystem::status(file).permissions() & perms::owner_write) != perms::none;
  };
  EXPECT_TRUE(setFileAttributes(file, kFileAttributeReadOnly));
  EXPECT_FALSE(writable());
  // Clearing bit 0x01 gives the owner write permission back.
  EXPECT_TRUE(setFileAttributes(file, 0));
  EXPECT_TRUE(writable());
  EXPECT_FALSE(setFileAttributes(dir_.file("missing"), 0));
  EXPECT_EQ(lastFileSystemError(), ENOENT);

  EXPECT_FALSE(deleteFile(dir_.path()));  // not for directories
  EXPECT_EQ(lastFileSystemError(), EISDIR);
  EXPECT_TRUE(deleteFile(file));
  EXPECT_FALSE(pathExists(file));
  EXPECT_FALSE(deleteFile(file));
  EXPECT_EQ(lastFileSystemError(), ENOENT);
}

TEST_F(FileFunctions, CreateDirectory) {
  const std::string sub = dir_.file("sub");
  EXPECT_TRUE(createDirectory(sub));
  // The second call meets EEXIST on a directory, so it returns false instead of throwing.
  EXPECT_FALSE(createDirectory(sub));  // already there
  EXPECT_TRUE(listDirectory(sub, "*").empty());
  const std::string file = dir_.write("file", "x");
  // A file holding the name and a missing parent both throw, each with the path in the context.
  EXPECT_EQ(fileErrorOf([&] { createDirectory(file); }, file), FL_CREATE_DIR);
  const std::string deep = dir_.file("no/such");
  EXPECT_EQ(fileErrorOf([&] { createDirectory(deep); }, deep), FL_CREATE_DIR);
}

TEST_F(FileFunctions, CurrentDirectory) {
  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  // Must equal the system's own answer byte for byte.
  EXPECT_EQ(currentDirectory(), buffer);
}

}  // namespace
}  // namespace Quorin
