#include "file/lock_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <random>

#include "file/basic_file.h"
#include "platform/file_system.h"
#include "platform/process_info.h"
#include "time/time_exception.h"

namespace Quorin {

namespace {

constexpr const char* kOriginal = "original";
constexpr const char* kMissing = "missing";
constexpr const char* kNewSuffix = ".new";
constexpr int kOwnerRandomChars = 10;

std::string directoryOf(const std::string& path) {
  auto pos = path.find_last_of("/\\");
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

// Ten printable characters (codes 32 to 125). The generator mixes the time with the
// process and a counter, so owners created in the same second, in one process or in
// several, still differ.
std::string randomOwnerSuffix() {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  std::seed_seq seed{static_cast<unsigned>(std::time(nullptr)),
                     static_cast<unsigned>(currentProcessId()), counter++,
                     static_cast<unsigned>(ticks), static_cast<unsigned>(ticks >> 32)};
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> printable(32, 125);
  std::string out;
  for (int i = 0; i < kOwnerRandomChars; ++i) out += static_cast<char>(printable(generator));
  return out;
}

}  // namespace

LockFile::LockFile(const std::string& path)
    : path_(path), owner_(DateTime().toUtcText(true) + randomOwnerSuffix()) {
  platform::DirectoryLock guard(directoryOf(lockPath()));
  readLockFile();
}

LockFile::~LockFile() {
  try {
    unlock();
  } catch (...) {
    // A destructor must not throw; a lock left behind expires on its own.
  }
}

bool LockFile::readLockFile() {
  foundOwner_.clear();
  readError_ = 0;
  BasicFile file;
  if (!file.open(lockPath(), BasicFile::kRead)) {
    if (file.systemError() != ENOENT) readError_ = file.systemError();
    return false;
  }
  std::string lines[3];
  for (auto& line : lines) {
    if (!file.atEnd()) file.readLine(line);
  }
  DateTime lockTime(0), expiry(0);
  try {
    lockTime = DateTime::fromUtcText(lines[0]);
    expiry = DateTime::fromUtcText(lines[1]);
  } catch (const TimeException& e) {
    QUORIN_THROW(
        TimeException, e.code(),
        "Lock file " + lockPath() + " holds no valid lock and expiry time (" + e.detail() + ")");
  }
  lockTime_ = lockTime;
  expiryTime_ = expiry;
  foundOwner_ = lines[2];
  return true;
}

bool LockFile::isForeignAndLive() const {
  return !foundOwner_.empty() && foundOwner_ != owner_ && expiryTime_ > DateTime();
}

bool LockFile::heldByOther() const { return !held_ && isForeignAndLive(); }

LockFile::Result LockFile::lock(const TimeSpan& duration) {
  if (held_) return Result::kLocked;
  platform::DirectoryLock guard(directoryOf(lockPath()));
  if (!guard.held()) {
    systemError_ = guard.error();
    return Result::kFailed;
  }
  // Another writer may have come between construction and now.
  if (readLockFile() && isForeignAndLive()) return Result::kHeldByOther;
  if (readError_ != 0) {
    // A lock file that is there but cannot be read may well be live: never overwrite it.
    systemError_ = readError_;
    return Result::kFailed;
  }

  const DateTime now;
  const DateTime expiry = now + duration;
  platform::PathInfo info;
  const bool missing = platform::pathInfo(path_, info) != 0;

  // The lock file is written beside its place and renamed there, so no reader ever sees
  // half a lock file, even after a crash.
  const std::string temp = lockPath() + kNewSuffix;
  BasicFile file;
  bool ok = file.open(temp, BasicFile::kWrite) && file.writeLine(now.toUtcText(true)) &&
            file.writeLine(expiry.toUtcText(true)) && file.writeLine(owner_) &&
            file.writeLine(missing ? kMissing : kOriginal);
  int error = file.systemError();
  ok = file.close() && ok;
  if (ok) {
    error = platform::moveFile(temp, lockPath(), true);
    ok = error == 0;
  } else if (error == 0) {
    error = file.systemError() ? file.systemError() : EIO;
  }
  if (!ok) {
    platform::removeFile(temp);
    systemError_ = error;
    return Result::kFailed;
  }
  lockTime_ = now;
  expiryTime_ = expiry;
  foundOwner_ = owner_;
  missing_ = missing;
  held_ = true;
  return Result::kLocked;
}

bool LockFile::stillHeld() {
  if (!held_) return false;
  platform::DirectoryLock guard(directoryOf(lockPath()));
  try {
    return readLockFile() && foundOwner_ == owner_;
  } catch (const TimeException&) {
    return false;
  }
}

bool LockFile::unlock() {
  if (!held_) return true;
  held_ = false;
  platform::DirectoryLock guard(directoryOf(lockPath()));
  try {
    if (!readLockFile()) return true;  // someone removed it already
  } catch (const TimeException&) {
    return false;  // not a lock file this object wrote: leave it alone
  }
  if (isForeignAndLive()) return false;
  // Ours, or another owner's that has expired as well.
  if (int error = platform::removeFile(lockPath()); error != 0 && error != ENOENT) {
    systemError_ = error;
    return false;
  }
  return true;
}

}  // namespace Quorin
