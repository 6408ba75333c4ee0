// Monopoly: the program's recursive lock object, in two modes. Without a name it is an
// in-process lock that the owning thread may take again; with a name it is a
// cross-process lock that never waits, so callers choose their own retry policy.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Quorin {

class NamedMutex;

class Monopoly {
 public:
  // In-process mode.
  Monopoly();
  // Named mode; "/" and "\" in `name` become "_". An empty name makes every enforce fail.
  explicit Monopoly(const std::string& name);
  // In-process mode: waits until a thread leaving relax() is out before the lock goes
  // away. Named mode: releases the named lock if held. Never throws.
  ~Monopoly();
  Monopoly(const Monopoly&) = delete;
  Monopoly& operator=(const Monopoly&) = delete;

  // In-process mode: blocks until the calling thread holds the lock; nested calls count.
  // Always true. Named mode: on the first level takes the system lock without waiting;
  // false when another holder has it, when no name is set, or when the system lock
  // cannot be set up. Nested calls succeed.
  bool enforce();
  // Named mode: as enforce, but waits up to `milliseconds` for another holder to release
  // the system lock. In-process mode: as enforce.
  bool enforceFor(int milliseconds);
  // Undoes one enforce. In-process mode: false when the calling thread does not hold
  // the lock. Named mode: true without effect when not held; releases the system lock
  // when the count reaches zero.
  bool relax();

  // Named mode: true when the last enforce failed because the system lock could not be
  // set up at all (for example an unusable runtime directory), not because another holder
  // has it. Waiting does not cure that.
  bool unavailable() const { return unavailable_; }

  bool named() const { return named_; }
  const std::string& name() const { return name_; }
  int count() const { return count_; }

 private:
  bool named_;
  std::string name_;
  int count_ = 0;
  // In-process mode.
  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  std::atomic<bool> closing_{false};
  // Named mode.
  std::unique_ptr<NamedMutex> system_;
  bool unavailable_ = false;
};

// Holds `enforce` for the life of the guard when it succeeded.
class MonopolyGuard {
 public:
  explicit MonopolyGuard(Monopoly& lock) : lock_(lock), held_(lock.enforce()) {}
  ~MonopolyGuard() {
    if (held_) lock_.relax();
  }
  MonopolyGuard(const MonopolyGuard&) = delete;
  MonopolyGuard& operator=(const MonopolyGuard&) = delete;
  bool held() const { return held_; }

 private:
  Monopoly& lock_;
  bool held_;
};

}  // namespace Quorin
