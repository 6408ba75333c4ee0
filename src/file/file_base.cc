#include "file/file_base.h"

#include <atomic>
#include <exception>
#include <new>
#include <thread>

#include "file/basic_file.h"
#include "file/file_exception.h"
#include "file/file_functions.h"
#include "platform/file_system.h"

namespace Quorin {

namespace {

constexpr const char* kDoesNotExist = "-->File does not exist.";
constexpr const char* kUpdateFailed = "Failed to update the file ";
constexpr std::int32_t kDefaultLockSeconds = 30;

std::atomic<std::int32_t> defaultLockSeconds{kDefaultLockSeconds};

}  // namespace

void FileBase::setDefaultLockDuration(const TimeSpan& duration) {
  defaultLockSeconds = duration.seconds();
}

TimeSpan FileBase::defaultLockDuration() { return TimeSpan(defaultLockSeconds.load()); }

FileBase::FileBase(std::string path)
    : path_(std::move(path)), lockDuration_(defaultLockDuration()) {}

FileBase::~FileBase() = default;

std::string FileBase::beginOpen(std::uint16_t flags, int& mode) {
  if (!closed_) QUORIN_THROW(FileException, FL_IS_OPEN, path_);
  const bool readAccess = (flags & FILE_READ) != 0;
  const bool writeAccess = (flags & FILE_WRITE) != 0;
  if ((!readAccess && !writeAccess) ||
      (!writeAccess && (flags & (FILE_TRUNCATE | FILE_CREATE | FILE_APPEND))) ||
      ((flags & FILE_TRUNCATE) && (flags & FILE_APPEND))) {
    QUORIN_THROW(FileException, FL_ACCESS_COMB, path_);
  }
  platform::PathInfo info;
  const bool exists = platform::pathInfo(path_, info) == 0;
  if (!writeAccess && !exists) {
    QUORIN_THROW(FileException, FL_EXISTS_NOT, path_ + kDoesNotExist);
  }
  // Refused before any lock or copy is made: a stream on a directory is useless and a
  // temporary copy could never replace it.
  if (exists && info.isDirectory) {
    QUORIN_THROW(FileException, FL_CANNOT_OPEN, fileErrorContext(path_, EISDIR));
  }
  if (!writeAccess) {
    mode = BasicFile::kRead;
    tempCopy_ = false;
    return path_;
  }

  const bool append = (flags & FILE_APPEND) != 0;
  const bool truncate = (flags & FILE_TRUNCATE) != 0;
  if (readAccess) {
    mode = append ? BasicFile::kReadAppend
                  : (truncate ? BasicFile::kReadWriteNew : BasicFile::kReadWrite);
  } else {
    mode = append ? BasicFile::kAppend : BasicFile::kWrite;
  }

  std::unique_ptr<LockFile> lock;
  if (!(flags & FILE_NO_LOCK)) {
    try {
      lock = std::make_unique<LockFile>(path_);
    } catch (const std::bad_alloc&) {
      QUORIN_THROW(FileException, FL_MEM, path_);
    }
    if (lock->heldByOther()) QUORIN_THROW(FileException, FL_IS_LOCKED, path_);
    // The lock is taken before the temporary copy is touched: the copy belongs to the
    // lock holder, and another writer may be working on it until then.
    switch (lock->lock(lockDuration_)) {
      case LockFile::Result::kLocked:
        break;
      case LockFile::Result::kHeldByOther:
        QUORIN_THROW(FileException, FL_IS_LOCKED, path_);
      case LockFile::Result::kFailed:
        QUORIN_THROW(FileException, FL_CANNOT_LOCK,
                     fileErrorContext(lock->lockPath(), lock->systemError()));
    }
  }

  std::string working = path_;
  bool temp = false;
  if (!(flags & FILE_DIRECT)) {
    working = tempPath();
    temp = true;
    const bool emptied = mode == BasicFile::kWrite || mode == BasicFile::kReadWriteNew;
    // Asked again under the lock: a writer that held it until a moment ago may have
    // created the file, and its content must be carried over, not lost.
    if (pathExists(path_) && !emptied) {
      if (!copyFile(path_, working, true)) {
        QUORIN_THROW(FileException, FL_CANNOT_COPY, fileErrorContext(path_, lastFileSystemError()));
      }
    } else {
      // A copy left by a writer that died must not become this file's content.
      platform::removeFile(working);
    }
  }
  if (mode == BasicFile::kReadWrite && (flags & FILE_CREATE) && !pathExists(working)) {
    mode = BasicFile::kReadWriteNew;  // "r+b" cannot create; the new file is empty anyway
  }
  lock_ = std::move(lock);
  tempCopy_ = temp;
  return working;
}

void FileBase::failOpen(int systemError) {
  if (tempCopy_) removeTempCopy();
  tempCopy_ = false;
  releaseLock();
  QUORIN_THROW(FileException, FL_CANNOT_OPEN, fileErrorContext(path_, systemError));
}

void FileBase::finishOpen(std::uint16_t flags) {
  flags_ = flags;
  closed_ = false;
  uncaughtAtOpen_ = std::uncaught_exceptions();
}

void FileBase::removeTempCopy() { platform::removeFile(tempPath()); }

bool FileBase::releaseLock() {
  if (!lock_) return true;
  const bool ok = lock_->unlock();
  lock_.reset();
  return ok;
}

void FileBase::endOpen(bool commit, bool streamClosed, int systemError) {
  closed_ = true;
  const bool temp = tempCopy_;
  tempCopy_ = false;
  if (!streamClosed) {
    // The last data did not reach the file: a partial copy must not replace the real file.
    if (temp) removeTempCopy();
    releaseLock();
    if (commit) {
      QUORIN_THROW(FileException, FL_CANNOT_CLOSE, fileErrorContext(path_, systemError));
    }
    return;
  }
  if (temp && !commit) removeTempCopy();
  if (temp && commit) {
    // Someone broke the lock after it expired and now owns the temporary copy: moving it
    // would publish their unfinished work, so this update is given up.
    if (lock_ && !lock_->stillHeld()) {
      lock_.reset();
      QUORIN_THROW(FileException, FL_IS_LOCKED, path_);
    }
    // The copy replaces the real file while the lock is still held, so no other writer
    // can take a copy of the old content in between.
    bool moved = false;
    for (int attempt = 1; attempt <= kCommitAttempts && !moved; ++attempt) {
      moved = moveFile(tempPath(), path_, true);
      if (!moved && attempt < kCommitAttempts) std::this_thread::sleep_for(fileRetryPause());
    }
    if (!moved) {
      releaseLock();
      QUORIN_THROW(FileException, FL_RENAME, kUpdateFailed + ("\"" + path_ + "\""));
    }
  }
  if (!releaseLock() && commit) QUORIN_THROW(FileException, FL_CANNOT_UNLOCK, path_);
}

}  // namespace Quorin
