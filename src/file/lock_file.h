// A lock file that keeps two processes from writing the same file at once. The lock for
// "name" is the file "name.lock": four lines with the lock time, the expiry time (both
// compact UTC text, "20240102T030405Z"), the owner text and "original" or "missing"
// (whether the protected file existed when it was locked). A lock whose expiry has passed
// may be broken by anyone, so a writer that crashed blocks others only until then. The
// protected file itself is not held open while locked: an open descriptor keeps no other
// writer out here, so the lock file alone does that.
#pragma once

#include <string>

#include "time/date_time.h"
#include "time/time_span.h"

namespace Quorin {

// One object per protection attempt. Not thread-safe; distinct objects (in one process or
// several) exclude each other through the lock file. Reading, taking and releasing a lock
// each happen under a short advisory lock on the directory, so two objects never both
// believe they hold the same lock.
class LockFile {
 public:
  static constexpr const char* kLockSuffix = ".lock";

  enum class Result { kLocked, kHeldByOther, kFailed };

  // Builds this object's owner text (its creation time and 10 random printable
  // characters) and reads "path.lock" when it exists. Throws TimeException TM_INPUT,
  // naming the lock file, when its time lines cannot be read.
  explicit LockFile(const std::string& path);
  // Releases a held lock; errors are dropped.
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // True when the lock file read at construction (or by the last lock()) belongs to
  // another owner and has not expired.
  bool heldByOther() const;

  // Writes the lock file: lock time now, expiry now + `duration`. kHeldByOther when
  // another owner's lock is there and has not expired (an expired one is replaced);
  // kFailed when the lock file cannot be written, or is there but cannot be read
  // (systemError() tells why). The lock file appears complete or not at all.
  Result lock(const TimeSpan& duration);
  // Releases the lock: true when none is held or when the lock file was this object's and
  // is gone. False when another owner has since taken the lock (after this one expired)
  // and its lock has not expired, or when the lock file cannot be removed. The lock counts
  // as released in every case.
  bool unlock();

  // True when this object holds the lock and the lock file still names it (nobody has
  // broken it after it expired). A lock file that cannot be read counts as not ours.
  bool stillHeld();

  bool held() const { return held_; }
  const std::string& path() const { return path_; }
  std::string lockPath() const { return path_ + kLockSuffix; }
  const std::string& ownerText() const { return owner_; }
  // The owner text of the lock file last read; empty when there was none.
  const std::string& foundOwner() const { return foundOwner_; }
  const DateTime& lockTime() const { return lockTime_; }
  const DateTime& expiryTime() const { return expiryTime_; }
  // Whether the protected file was missing when the lock was taken.
  bool protectedFileMissing() const { return missing_; }
  int systemError() const { return systemError_; }

 private:
  // Reads the lock file into foundOwner_, lockTime_ and expiryTime_; false when there is
  // none or it cannot be opened (readError_ then holds the system's reason).
  bool readLockFile();
  bool isForeignAndLive() const;

  std::string path_;
  std::string owner_;
  std::string foundOwner_;
  DateTime lockTime_{0};
  DateTime expiryTime_{0};
  bool missing_ = false;
  bool held_ = false;
  int systemError_ = 0;
  int readError_ = 0;
};

}  // namespace Quorin
