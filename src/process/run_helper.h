// Where runProgram finds its helper program, quorin_exec, which runs a program and writes
// the program's standard output to a file.
#pragma once

#include <optional>
#include <string>

#include "platform/path_separator.h"

namespace Quorin {

// The helper's file name: "quorin_exec", with ".exe" on Windows.
inline const std::string kRunHelperName = std::string("quorin_exec") + kExecutableSuffix;

// Exit codes of the helper's own failures; any other exit code is the program's. When it
// cannot start the program (127: not found, 126: found but not runnable) it removes the
// output file, so a program that itself exits with 126 or 127 is told apart by the file.
inline constexpr int kRunHelperUsageFailed = 125;  // bad command line, unwritable output file
inline constexpr int kRunHelperCannotRun = 126;
inline constexpr int kRunHelperNotFound = 127;

// The environment variable that names the helper to use instead of looking for it.
inline constexpr char kRunHelperVariable[] = "QUORIN_RUN_HELPER";

// The helper runProgram uses, or an empty string when it runs programs directly:
// 1. the path set with setRunHelperPath, else the value of $QUORIN_RUN_HELPER when set;
//    either is used when it names an existing file, and means "run directly" otherwise;
// 2. else <installation directory>bin<separator><helper's file name> (see getInstallDir);
// 3. else the helper's file in the running program's own directory (see getProgramDir).
// Resolves the environment (initEnvironment) on first use. Thread-safe.
std::string locateRunHelper();

// Sets the helper path of step 1 for the whole process (std::nullopt forgets it, so the
// variable and the search apply again). Meant for tests and for programs that ship the
// helper elsewhere. Thread-safe.
void setRunHelperPath(std::optional<std::string> path);

}  // namespace Quorin
