// Helpers of the child-process tests: the stand-in tool and the helper built beside the
// tests, and ways to see whether a process is gone. On Windows there are no zombies and no
// orphan reaper: a process is gone once it has ended.
#pragma once

#ifndef _WIN32
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process_info.h"
#include "support/test_support.h"

namespace Quorin::testing {

inline const std::string kFakeTool = LG_FAKE_LMUTIL;
inline const std::string kHelper = LG_QUORIN_EXEC;

// Makes this test process the reaper of orphans from the processes it starts, so a
// grandchild whose parent died becomes its child and can be checked and reaped here.
inline void becomeSubreaper() {
#ifndef _WIN32
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

// The process id written to `path`, waiting up to `waitMs` for the file; 0 if none.
inline int pidFromFile(const std::string& path, int waitMs = 3000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  do {
    std::string text = readFile(path);
    if (!text.empty()) return std::stoi(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  return 0;
}

// The state letter of /proc/<pid>/stat ('Z' zombie, 'T' stopped ...), or 0 when the
// process does not exist.
inline char processState(int pid) {
#ifdef _WIN32
  return processIsRunning(pid) ? 'R' : 0;
#else
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
#endif
}

// Waits up to `waitMs` for `pid` to be gone: an orphan that ended and was handed to this
// process is reaped here; anything else must vanish from the process table.
inline bool processGone(int pid, int waitMs = 3000) {
  if (pid <= 0) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  do {
#ifdef _WIN32
    if (!processIsRunning(pid)) return true;
#else
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == ECHILD && processState(pid) == 0) return true;
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// Whether `pid` is a child of this process that nobody has reaped yet (a zombie or alive).
inline bool unreapedChild(int pid) {
#ifdef _WIN32
  (void)pid;
  return false;
#else
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
#endif
}

// The number of descriptors this process has open.
inline int openDescriptorCount() {
#ifdef _WIN32
  return 0;  // the tests that count descriptors do not compare it there
#else
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
#endif
}

}  // namespace Quorin::testing
