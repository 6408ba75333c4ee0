#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/named_mutex.h"
#include "platform/platform_error.h"
#include "platform/posix/unique_fd.h"
#include "platform/runtime_dir.h"

namespace Quorin {

// The mutex is an flock on a file of the runtime directory. flock belongs to the open
// file description, so each object opens the file itself: two objects of one name then
// exclude each other even inside one process, and the kernel drops the lock when the
// holder's descriptor goes away, including when the process dies.
class NamedMutex::Handle {
 public:
  explicit Handle(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (fd_.get() < 0) {
      throw PlatformError("named mutex file \"" + path +
                          "\" cannot be opened: " + std::strerror(errno));
    }
  }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  platform::UniqueFd fd_;
};

NamedMutex::NamedMutex(const std::string& name)
    : name_(name),
      handle_(std::make_unique<Handle>(runtimeDirectory() + safeFileName(name) + ".mutex")) {}

NamedMutex::~NamedMutex() { unlock(); }

bool NamedMutex::tryLock() {
  if (held_) return true;
  int rc;
  do {
    rc = ::flock(handle_->fd(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  held_ = rc == 0;
  return held_;
}

bool NamedMutex::tryLockFor(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!tryLock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void NamedMutex::lock() {
  if (held_) return;
  int rc;
  do {
    rc = ::flock(handle_->fd(), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    throw PlatformError("named mutex file \"" + handle_->path() +
                        "\" cannot be locked: " + std::strerror(errno));
  }
  held_ = true;
}

void NamedMutex::unlock() {
  if (!held_) return;
  ::flock(handle_->fd(), LOCK_UN);
  held_ = false;
}

}  // namespace Quorin
