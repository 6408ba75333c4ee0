// Runs a program to completion under a time-out and collects its standard output, either
// through the helper program quorin_exec (which writes the output to a file) or directly
// through a pipe. Used by the license-server interface to run the license manager's tool.
#pragma once

#include <string>

namespace Quorin {

// Outcome codes of runProgram.
enum RunOutcome : int {
  kRunSuccess = 0,
  kRunPipeFailed = 1,         // the output pipe could not be set up
  kRunStartFailed = 2,        // the process could not be started
  kRunReadFailed = 3,         // reading the output failed
  kRunTimeoutKillFailed = 4,  // time-out, and stopping the process failed
  kRunTimeout = 5,            // time-out; the process was stopped
  kRunNoMemory = 6,           // no memory for the helper's output
};

// Runs `program` with the command-line text `arguments` (split into words by the Windows
// command-line rules; no shell sees it). `tempFileName` is the file the helper writes the
// output to (see makeTemporaryName); it is removed when the run ends, whichever way it
// went. Returns a RunOutcome; on success `output` holds the program's whole standard
// output and `exitCode` its exit code. Never throws. Blocks the calling thread for at most
// about `timeoutSeconds` (plus the forced-kill grace second).
int runProgram(const std::string& tempFileName, const std::string& program,
               const std::string& arguments, int& exitCode, std::string& output,
               int timeoutSeconds);

// A new, empty temporary file made with mkstemp in $TMPDIR (else /tmp) whose name begins
// with `prefix`; returns its path, or an empty string when none could be made.
std::string makeTemporaryName(const std::string& prefix);

}  // namespace Quorin
