// The flexlog-verify command: checks data-log files section by section (the layout for
// the file's format version and each section's checksum) and reports every section.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Quorin {

// Exit codes of the command.
inline constexpr int kVerifyOk = 0;          // every section of every file verified
inline constexpr int kVerifyFailed = 1;      // some section did not verify
inline constexpr int kVerifyUsageError = 2;  // bad arguments, or a file that cannot be read

// The help text, each line ended by "\n".
std::string verifyUsage();

// Runs the command on `args` (without the program name): the report goes to `out`,
// errors (naming the file or option) to `err`. The checksum key comes from "--key-file
// <file>" (64 hexadecimal digits), from "loggleaner.datalog.checksum-key" of the
// configuration given with "-c <file>", or is the built-in one; it is never taken from
// the command line itself, where other users could read it, and never printed. Every file
// is checked even after one fails. Returns kVerifyUsageError when any argument or file
// could not be used, else kVerifyFailed when a section failed, else kVerifyOk.
int runVerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace Quorin
