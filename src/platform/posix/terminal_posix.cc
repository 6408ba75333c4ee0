/*
 * True only when standard error is attached to a terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace Quorin::platform {

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace Quorin::platform
