// The exception of child processes ("Job"): starting, watching or stopping a process
// failed. The detail text carries the system's error number and, for a failed start, the
// command line that could not be started.
#pragma once

#include <string>

#include "core/exception.h"

namespace Quorin {

enum JobErrorCode : int {
  JB_NONE = 0,
  JB_NEVER_STARTED = 1,
  JB_UNABLE_TO_START = 2,
  JB_UNABLE_TO_TERMINATE = 3,
  JB_STILL_RUNNING = 4,
  JB_UNKNOWN_ERROR = 5,
  JB_MEM = 6,
  JB_PROCESS = 7,
  JB_THREAD = 8,
};

inline constexpr ExceptionCode kJobExceptionCodes[] = {
    {JB_NONE, "JB_NONE", "No exception!"},
    {JB_NEVER_STARTED, "JB_NEVER_STARTED",
     "The job was never started. execute() missing or failed"},
    {JB_UNABLE_TO_START, "JB_UNABLE_TO_START",
     "Unable to start the job. Consult OS error code for more details."},
    {JB_UNABLE_TO_TERMINATE, "JB_UNABLE_TO_TERMINATE",
     "Unable to terminate the job. Consult OS error code for more details."},
    {JB_STILL_RUNNING, "JB_STILL_RUNNING",
     "The job is still running. This is not compatible with this method."},
    {JB_UNKNOWN_ERROR, "JB_UNKNOWN_ERROR",
     "An unknown error occured. Consult OS error code and contact developer."},
    {JB_MEM, "JB_MEM", "Out of memory."},
    {JB_PROCESS, "JB_PROCESS", "Unable to access external process."},
    {JB_THREAD, "JB_THREAD", "Unable to access thread in external process."},
};

// JobException(code, detail, file, line).
QUORIN_DEFINE_EXCEPTION(JobException, "Job", kJobExceptionCodes);

// Detail texts of JobException, each with the system's error number `error`.
inline std::string jobErrorCode(int error) { return "Error code " + std::to_string(error); }
inline std::string jobSystemErrorCode(int error) {
  return "Win32 error code is : " + std::to_string(error);
}
// For a start that failed: the command line in double quotes, ", " and the error number.
inline std::string jobStartFailure(const std::string& commandLine, int error) {
  return "\"" + commandLine + "\", " + jobSystemErrorCode(error);
}

}  // namespace Quorin
