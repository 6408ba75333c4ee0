/*
 * Reports the current thread and process ids, tells whether a process id is still running, ends
 * this process, and returns the full path of the running executable.
 */
#include <windows.h>

#include <cstdlib>

#include "platform/process_info.h"

namespace Quorin {

std::uint64_t currentThreadId() { return ::GetCurrentThreadId(); }

int currentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

bool processIsRunning(int pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  // A zero time-out wait gives WAIT_TIMEOUT only while the process has not exited.
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

void killCurrentProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 128 + 9);
  std::abort();
}

std::string moduleFilePath() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut short, so the buffer doubles from
    // MAX_PATH until it passes 32768.
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() > 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace Quorin
