// Whether the program's standard error is a terminal, so that long work can show its
// progress there and stays quiet when the output goes to a file or a pipe.
#pragma once

namespace Quorin::platform {

// True when standard error is a terminal (a console on Windows). Thread-safe.
bool standardErrorIsTerminal();

}  // namespace Quorin::platform
