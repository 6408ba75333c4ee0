// Identity of the running process and thread, as log lines and lock files record them,
// and the path of the running program.
#pragma once

#include <cstdint>
#include <string>

namespace Quorin {

// The kernel's id of the calling thread (not a library handle), so ids in log lines
// match what system tools show. Thread-safe.
std::uint64_t currentThreadId();

// The id of the running process. Thread-safe.
int currentProcessId();

// True while the process `pid` exists and has not ended (an ended child that nobody has
// reaped yet counts as ended where the system can tell).
bool processIsRunning(int pid);

// Ends this process at once, as a kill from outside would: no destructor, exit handler or
// stream flush runs. Its parent sees it killed (by SIGKILL on POSIX; on Windows by the exit
// code 128 + 9 that a job's termination also gives).
[[noreturn]] void killCurrentProcess();

// The full path of the running program's file, or an empty string when the system cannot
// tell.
std::string moduleFilePath();

}  // namespace Quorin
