#include "logging/monopoly.h"

#include <chrono>

#include "core/strings.h"
#include "platform/named_mutex.h"

namespace Quorin {

Monopoly::Monopoly() : named_(false) {}

Monopoly::Monopoly(const std::string& name)
    : named_(true), name_(replaceAll(replaceAll(name, "/", "_"), "\\", "_")) {}

Monopoly::~Monopoly() {
  if (named_) {
    system_.reset();  // releases the system lock if held
    return;
  }
  closing_ = true;
  // A thread still leaving relax() holds the mutex until it is out: taking it once waits
  // exactly that long (a fixed pause would cost every short-lived program its time).
  std::lock_guard<std::recursive_mutex> last(mutex_);
}

bool Monopoly::enforce() { return enforceFor(0); }

bool Monopoly::enforceFor(int milliseconds) {
  if (!named_) {
    mutex_.lock();
    ++count_;
    owner_ = std::this_thread::get_id();
    return true;
  }
  ++count_;
  if (count_ > 1) return true;
  if (name_.empty() || system_) {
    --count_;
    return false;
  }
  unavailable_ = false;
  try {
    auto lock = std::make_unique<NamedMutex>(name_);
    if (!(milliseconds > 0 ? lock->tryLockFor(milliseconds) : lock->tryLock())) {
      --count_;
      return false;
    }
    system_ = std::move(lock);
    return true;
  } catch (const std::exception&) {
    // The lock file cannot be made (runtime directory unusable): the caller learns it
    // through unavailable() and decides whether to go on without the lock.
    --count_;
    unavailable_ = true;
    return false;
  }
}

bool Monopoly::relax() {
  if (!named_) {
    // Only the owner may look at the count; anyone else is refused.
    if (owner_.load() != std::this_thread::get_id() || count_ == 0) return false;
    if (--count_ == 0) owner_ = std::thread::id();
    mutex_.unlock();
    return true;
  }
  if (count_ == 0) return true;
  if (--count_ == 0 && system_) {
    system_->unlock();
    system_.reset();
  }
  return true;
}

}  // namespace Quorin
