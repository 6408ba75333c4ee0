// The loggleaner-report command: license usage from verified data logs, as a table, CSV
// or JSON on standard output, the events one by one, an HTML page and Prometheus metrics.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Quorin::report {

// Exit codes of the command.
inline constexpr int kReportOk = 0;          // every input was used
inline constexpr int kReportIncomplete = 1;  // the report was made, but some input was not used
                                             // (a failing section, an unreadable file, an empty
                                             // folder) or an output file could not be written
inline constexpr int kReportUsageError = 2;  // bad arguments or key

// The help text, each line ended by "\n".
std::string reportUsage();

// Runs the command on `args` (without the program name); the report goes to `out`,
// messages (each naming the file or option) to `err`. `terminal` says whether `err` is a
// terminal, where a report that takes more than a second shows its progress.
int runReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     bool terminal = false);

}  // namespace Quorin::report
