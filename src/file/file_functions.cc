/*
 * Wraps the platform layer's file calls as the library's whole-file operations. The boolean
 * functions pass the platform's error number through record, which stores it in a per-thread slot
 * read by lastFileSystemError and turns zero into true. createDirectory, currentDirectory and
 * listDirectory throw FileException instead. Only moveFile retries, sleeping between attempts for
 * the process-wide pause held in an atomic. listDirectorySorted calls listDirectory and only
 * reorders its result.
 */
#include "file/file_functions.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "file/file_exception.h"
#include "platform/file_system.h"

namespace Quorin {

namespace {

// Counts retries after the first attempt, so a move that keeps failing calls the platform six
// times and sleeps five pauses.
constexpr int kMoveRetries = 5;
constexpr std::chrono::milliseconds kDefaultRetryPause{2000};

// Kept as milliseconds in an atomic, so setFileRetryPause and readers in other threads never see a
// torn value.
std::atomic<long long> retryPauseMs{kDefaultRetryPause.count()};
// Per thread, so one thread's failure cannot overwrite the error another thread is about to read.
thread_local int lastError = 0;

bool record(int error) {
  lastError = error;
  return error == 0;
}

}  // namespace

void setFileRetryPause(std::chrono::milliseconds pause) { retryPauseMs = pause.count(); }

std::chrono::milliseconds fileRetryPause() {
  return std::chrono::milliseconds(retryPauseMs.load());
}

int lastFileSystemError() { return lastError; }

bool copyFile(const std::string& from, const std::string& to, bool overwrite) {
  return record(platform::copyFile(from, to, overwrite));
}

bool moveFile(const std::string& from, const std::string& to, bool replace) {
  int error = platform::moveFile(from, to, replace);
  for (int attempt = 0; error != 0 && attempt < kMoveRetries; ++attempt) {
    std::this_thread::sleep_for(fileRetryPause());
    error = platform::moveFile(from, to, replace);
  }
  return record(error);
}

bool deleteFile(const std::string& path) { return record(platform::removeFile(path)); }

bool createDirectory(const std::string& path) {
  int error = platform::makeDirectory(path);
  if (error == 0) return true;
  platform::PathInfo info;
  // EEXIST alone is not enough, because a file of that name also gives it; only an existing
  // directory yields false, and lastFileSystemError is left untouched.
  if (error == EEXIST && platform::pathInfo(path, info) == 0 && info.isDirectory) {
    return false;
  }
  QUORIN_THROW(FileException, FL_CREATE_DIR, fileErrorContext(path, error));
}

bool setFileAttributes(const std::string& path, unsigned flags) {
  return record(platform::setReadOnly(path, (flags & kFileAttributeReadOnly) != 0));
}

bool pathExists(const std::string& path) {
  platform::PathInfo info;
  return platform::pathInfo(path, info) == 0;
}

bool fileTimes(const std::string& path, std::int64_t& created, std::int64_t& lastWrite) {
  platform::FileTimes times;
  if (platform::fileTimes(path, times) != 0) return false;
  created = times.created;
  lastWrite = times.lastWrite;
  return true;
}

std::string currentDirectory() {
  std::string dir;
  if (int error = platform::currentDirectory(dir)) {
    QUORIN_THROW(FileException, FL_GET_DIR, fileErrorContext(".", error));
  }
  return dir;
}

std::vector<DirectoryEntry> listDirectory(const std::string& directory,
                                          const std::string& pattern) {
  std::vector<platform::DirectoryEntry> all;
  if (int error = platform::readDirectory(directory, all)) {
    // ENOENT and ENOTDIR mean the path is missing or not a directory; every other error counts as
    // an access failure.
    const int code = (error == ENOENT || error == ENOTDIR) ? FL_NO_DIR : FL_ACCESS;
    QUORIN_THROW(FileException, code, fileErrorContext(directory, error));
  }
  std::vector<DirectoryEntry> out;
  for (auto& entry : all) {
    if (platform::matchFileName(pattern, entry.name)) {
      out.push_back({std::move(entry.name), !entry.isDirectory});
    }
  }
  return out;
}

std::vector<DirectoryEntry> listDirectorySorted(const std::string& directory,
                                                const std::string& pattern) {
  std::vector<DirectoryEntry> out = listDirectory(directory, pattern);
  // Each name is sorted with a letter for its kind appended ("F" file, "D" directory);
  // this only matters where one name is a prefix of another. std::string compares bytes
  // as unsigned values.
  auto key = [](const DirectoryEntry& e) { return e.name + (e.isFile ? 'F' : 'D'); };
  std::sort(out.begin(), out.end(),
            [&](const DirectoryEntry& a, const DirectoryEntry& b) { return key(a) < key(b); });
  return out;
}

}  // namespace Quorin
