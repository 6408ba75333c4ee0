/*
 * Reports thread and process identity and liveness from Linux-specific sources: the gettid system
 * call, kill with signal 0, and /proc.
 */
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/process_info.h"

namespace Quorin {

std::uint64_t currentThreadId() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

int currentProcessId() { return static_cast<int>(::getpid()); }

bool processIsRunning(int pid) {
  if (pid <= 0) return false;
  // Signal 0 only checks for existence. EPERM means the process exists under another user, so it
  // still counts.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie has ended: its state letter in /proc says so.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  // The command name in parentheses may itself contain ')', so the last one is used; the state
  // letter follows ") ". An unreadable file counts as running.
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

void killCurrentProcess() {
  ::raise(SIGKILL);
  // Reached only if raise returns, so the process still ends.
  std::abort();
}

std::string moduleFilePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace Quorin
