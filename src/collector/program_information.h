// What the LogGleaner program says outside a collection: its help and version, asked for
// on the command line, and a warning when its debug log cannot be written.
#pragma once

#include <ostream>

namespace Quorin {

// For the command lines "--help" and "--version" (the only argument): writes the help
// text or "LogGleaner <version>" to `out` and returns true. Every other command line
// returns false and writes nothing: it goes to the collector, whose usage text and exit
// codes stay as they are.
bool printProgramInformation(int argc, const char* const* argv, const char* version,
                             std::ostream& out);

// Once the collector's logging is configured: when its debug log cannot be written (the
// file or, for a file not yet there, its directory), writes one line to `err` naming
// the file and the reason. Creates nothing. The collection goes on without the log.
void warnIfDebugLogUnwritable(std::ostream& err);

}  // namespace Quorin
