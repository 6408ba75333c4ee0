// Named mutexes are the system's own (CreateMutexA). A mutex is owned by a thread, so a
// second object of the same name in the same thread would simply enter it again; the
// objects here must exclude each other as processes do, so each lock is a wait with a
// zero or infinite time-out and ownership is tracked by the object. A holder that dies
// abandons the mutex, and the next waiter receives it.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/platform_error.h"
#include "platform/win32/win32_util.h"

namespace Quorin {

namespace {

// Mutex names may not hold a backslash (it would name a namespace); everything else is
// allowed.
std::string mutexName(const std::string& name) {
  std::string out = name.empty() ? "%" : name;
  for (char& c : out) {
    if (c == '\\') c = '_';
  }
  if (out.size() > MAX_PATH - 1) out.resize(MAX_PATH - 1);
  return out;
}

}  // namespace

class NamedMutex::Handle {
 public:
  explicit Handle(const std::string& name) : name_(mutexName(name)) {
    handle_.reset(::CreateMutexA(nullptr, FALSE, name_.c_str()));
    if (!handle_.valid()) {
      throw PlatformError("named mutex \"" + name_ +
                          "\" cannot be opened: " + platform::win32Message(::GetLastError()));
    }
  }
  HANDLE get() const { return handle_.get(); }
  const std::string& name() const { return name_; }

  DWORD wait(DWORD timeoutMs) { return ::WaitForSingleObject(handle_.get(), timeoutMs); }

 private:
  std::string name_;
  platform::UniqueHandle handle_;
};

namespace {

// How many objects of this process hold each mutex name: the system would let the owning
// thread enter again, which must read as "held by another" for a second object.
CRITICAL_SECTION* heldLock() {
  static CRITICAL_SECTION cs;
  static bool init = [] {
    ::InitializeCriticalSection(&cs);
    return true;
  }();
  (void)init;
  return &cs;
}

struct HeldNames {
  std::vector<std::string> names;
  bool contains(const std::string& n) const {
    for (const auto& x : names) {
      if (x == n) return true;
    }
    return false;
  }
  void remove(const std::string& n) {
    for (auto it = names.begin(); it != names.end(); ++it) {
      if (*it == n) {
        names.erase(it);
        return;
      }
    }
  }
};

HeldNames& heldNames() {
  static HeldNames held;
  return held;
}

bool acquired(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

}  // namespace

NamedMutex::NamedMutex(const std::string& name)
    : name_(name), handle_(std::make_unique<Handle>(name)) {}

NamedMutex::~NamedMutex() { unlock(); }

bool NamedMutex::tryLock() {
  if (held_) return true;
  ::EnterCriticalSection(heldLock());
  const bool heldHere = heldNames().contains(handle_->name());
  bool ok = false;
  if (!heldHere) {
    ok = acquired(handle_->wait(0));
    if (ok) heldNames().names.push_back(handle_->name());
  }
  ::LeaveCriticalSection(heldLock());
  held_ = ok;
  return held_;
}

bool NamedMutex::tryLockFor(int milliseconds) {
  if (held_) return true;
  ::EnterCriticalSection(heldLock());
  const bool heldHere = heldNames().contains(handle_->name());
  ::LeaveCriticalSection(heldLock());
  if (heldHere) {
    // Another object of this process holds it: the system would let this thread in
    // again, so the wait happens here, and the answer is tryLock's.
    ::Sleep(static_cast<DWORD>(std::max(0, milliseconds)));
    return tryLock();
  }
  const DWORD wait = handle_->wait(static_cast<DWORD>(std::max(0, milliseconds)));
  if (!acquired(wait)) return false;
  ::EnterCriticalSection(heldLock());
  if (heldNames().contains(handle_->name())) {
    // Another object of this process took it meanwhile: the system counted a second entry.
    ::ReleaseMutex(handle_->get());
  } else {
    heldNames().names.push_back(handle_->name());
    held_ = true;
  }
  ::LeaveCriticalSection(heldLock());
  return held_;
}

void NamedMutex::lock() {
  if (held_) return;
  for (;;) {
    if (tryLock()) return;
    // Held by another object of this process or by another process: wait for the
    // system's release, then take it as tryLock does.
    DWORD wait = handle_->wait(20);
    if (acquired(wait)) {
      ::EnterCriticalSection(heldLock());
      const bool heldHere = heldNames().contains(handle_->name());
      if (!heldHere) {
        heldNames().names.push_back(handle_->name());
        held_ = true;
      } else {
        // Another object of this thread holds it: the system counted a second entry.
        ::ReleaseMutex(handle_->get());
      }
      ::LeaveCriticalSection(heldLock());
      if (held_) return;
      ::Sleep(5);
    } else if (wait == WAIT_FAILED) {
      throw PlatformError("named mutex \"" + handle_->name() +
                          "\" cannot be locked: " + platform::win32Message(::GetLastError()));
    }
  }
}

void NamedMutex::unlock() {
  if (!held_) return;
  ::EnterCriticalSection(heldLock());
  heldNames().remove(handle_->name());
  ::ReleaseMutex(handle_->get());
  ::LeaveCriticalSection(heldLock());
  held_ = false;
}

}  // namespace Quorin
