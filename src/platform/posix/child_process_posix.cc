#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/child_process.h"

extern char** environ;

namespace Quorin::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds a remaining time up so a wait does not end a fraction of a millisecond early.
int remainingMsCeil(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

class SpawnSetup {
 public:
  SpawnSetup() {
    actionsOk_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attrOk_ = ::posix_spawnattr_init(&attr_) == 0;
  }
  ~SpawnSetup() {
    if (actionsOk_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attrOk_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return actionsOk_ && attrOk_; }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;

 private:
  bool actionsOk_ = false;
  bool attrOk_ = false;
};

void decode(const siginfo_t& info, ChildEnd& end) {
  end.ended = true;
  end.signaled = info.si_code != CLD_EXITED;
  end.code = info.si_status;
}

// A descriptor that becomes readable when the child ends, or -1 where the system has none.
int openPidFd(int pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

int spawnChild(const SpawnRequest& request, int& pid) {
  if (request.argv.empty() || request.argv[0].empty()) return EINVAL;
  std::vector<char*> argv;
  argv.reserve(request.argv.size() + 1);
  for (const auto& word : request.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (!setup.ok()) return ENOMEM;
  int rc = 0;
  if (request.stdoutFd >= 0 && request.stdoutFd != STDOUT_FILENO) {
    rc = ::posix_spawn_file_actions_adddup2(&setup.actions_, request.stdoutFd, STDOUT_FILENO);
    if (rc != 0) return rc;
  }
  if (request.stderrFd >= 0 && request.stderrFd != STDERR_FILENO) {
    rc = ::posix_spawn_file_actions_adddup2(&setup.actions_, request.stderrFd, STDERR_FILENO);
    if (rc != 0) return rc;
  }
  if (request.closeOtherDescriptors) {
    rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1);
    if (rc != 0) return rc;
  }
  // Signals this program ignores or blocks must not reach the child that way: a tool
  // that cannot be interrupted could not be stopped gracefully.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (request.newGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&setup.attr_, 0);
  }
  ::posix_spawnattr_setsigdefault(&setup.attr_, &all);
  ::posix_spawnattr_setsigmask(&setup.attr_, &none);
  ::posix_spawnattr_setflags(&setup.attr_, flags);

  pid_t child = 0;
  const char* program = request.argv[0].c_str();
  if (request.argv[0].find('/') != std::string::npos) {
    rc = ::posix_spawn(&child, program, &setup.actions_, &setup.attr_, argv.data(), environ);
  } else {
    rc = ::posix_spawnp(&child, program, &setup.actions_, &setup.attr_, argv.data(), environ);
  }
  if (rc != 0) return rc;
  pid = static_cast<int>(child);
  return 0;
}

int peekChild(int pid, ChildEnd& end) {
  end = ChildEnd{};
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno != EINTR) return errno;
  }
  if (info.si_pid != 0) decode(info, end);
  return 0;
}

int waitChildEnd(int pid, int timeoutMs, ChildEnd& end) {
  int rc = peekChild(pid, end);
  if (rc != 0 || end.ended || timeoutMs <= 0) return rc;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int pidFd = openPidFd(pid);
  if (pidFd >= 0) {
    // The descriptor turns readable at the moment the child ends: no polling delay.
    for (;;) {
      pollfd p{pidFd, POLLIN, 0};
      int n = ::poll(&p, 1, remainingMsCeil(deadline));
      if (n >= 0 || errno != EINTR) break;
    }
    ::close(pidFd);
    return peekChild(pid, end);
  }
  // Without such a descriptor: look again after short sleeps that grow to 100 ms, so a
  // child that ends at once is seen at once and a long wait costs little.
  auto step = std::chrono::microseconds(500);
  while (Clock::now() < deadline) {
    auto left = deadline - Clock::now();
    std::this_thread::sleep_for(std::min<Clock::duration>(step, left));
    rc = peekChild(pid, end);
    if (rc != 0 || end.ended) return rc;
    step = std::min<std::chrono::microseconds>(step * 2, std::chrono::milliseconds(100));
  }
  return peekChild(pid, end);
}

int reapChild(int pid, int timeoutMs) {
  ChildEnd end;
  int rc = waitChildEnd(pid, timeoutMs, end);
  if (rc != 0) return rc;
  if (!end.ended) return ETIMEDOUT;
  return waitChildExit(pid, end);
}

int waitChildExit(int pid, ChildEnd& end) {
  end = ChildEnd{};
  int status = 0;
  for (;;) {
    if (::waitpid(static_cast<pid_t>(pid), &status, 0) >= 0) break;
    if (errno != EINTR) return errno;
  }
  end.ended = true;
  if (WIFEXITED(status)) {
    end.code = WEXITSTATUS(status);
  } else {
    end.signaled = true;
    end.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return 0;
}

int signalGroup(int pgid, GroupSignal signal) {
  // 0 and -1 would address this program's own group or every process it may signal.
  if (pgid <= 1) return EINVAL;
  int sig = signal == GroupSignal::kKill   ? SIGKILL
            : signal == GroupSignal::kStop ? SIGSTOP
                                           : SIGTERM;
  if (::kill(-static_cast<pid_t>(pgid), sig) != 0) return errno;
  if (signal == GroupSignal::kAskToClose) ::kill(-static_cast<pid_t>(pgid), SIGCONT);
  return 0;
}

bool sleepUntilAskedToClose(int timeoutMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, timeoutMs)));
  return false;
}

int createPipe(int& readFd, int& writeFd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  readFd = fds[0];
  writeFd = fds[1];
  return 0;
}

void closeDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

int waitReadable(int fd, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, remainingMsCeil(deadline));
    if (n > 0) return 0;  // data, end of stream or an error that the read will report
    if (n == 0) {
      if (remainingMsCeil(deadline) == 0) return ETIMEDOUT;
      continue;  // woke a little early: wait out the rest
    }
    if (errno != EINTR) return errno;
  }
}

int readSome(int fd, char* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  ssize_t n = ::read(fd, buffer, size);
  if (n < 0) return errno;
  count = static_cast<std::size_t>(n);
  return 0;
}

}  // namespace Quorin::platform
