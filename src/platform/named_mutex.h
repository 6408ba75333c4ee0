// A mutex shared by name between processes, as the logging library uses to serialise
// writers of one log file across processes. A holder that dies releases it, so a
// crashed process never blocks the others.
#pragma once

#include <memory>
#include <string>

namespace Quorin {

class NamedMutex {
 public:
  // Creates or opens the mutex `name` (any text; it is made safe for use as a file name).
  // The mutex starts unlocked for this object. Throws PlatformError (naming the mutex file
  // and the reason) when it cannot be opened.
  explicit NamedMutex(const std::string& name);
  // Releases the lock if this object holds it. Never throws.
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Takes the mutex without waiting: false when another holder (another process, or
  // another NamedMutex object of the same name in this process) has it. Returns true at
  // once when this object already holds it.
  bool tryLock();
  // As tryLock, but waits up to `milliseconds` for the holder to release it. On Windows the
  // wait queues in the system, so a waiter gets the mutex when the holder releases it
  // instead of racing the holder's next attempt.
  bool tryLockFor(int milliseconds);
  // Waits until the mutex is taken. Throws PlatformError if the system refuses the wait.
  void lock();
  // Releases the mutex if this object holds it.
  void unlock();
  bool held() const { return held_; }

  const std::string& name() const { return name_; }

  // One object is not meant to be shared by threads without a lock of their own; distinct
  // objects of one name exclude each other like distinct processes do.

 private:
  class Handle;
  std::string name_;
  std::unique_ptr<Handle> handle_;
  bool held_ = false;
};

// Holds a NamedMutex for the life of the guard.
class NamedMutexGuard {
 public:
  explicit NamedMutexGuard(NamedMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~NamedMutexGuard() { mutex_.unlock(); }
  NamedMutexGuard(const NamedMutexGuard&) = delete;
  NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

 private:
  NamedMutex& mutex_;
};

}  // namespace Quorin
