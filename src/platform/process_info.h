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

// The full path of the running program's file, or an empty string when the system cannot
// tell.
std::string moduleFilePath();

}  // namespace Quorin
