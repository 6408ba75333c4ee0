/*
 * Reports whether the C run-time's standard error stream is a console.
 */
#include "platform/terminal.h"

#include <io.h>
#include <stdio.h>

namespace Quorin::platform {

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace Quorin::platform
