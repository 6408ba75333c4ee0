// Quoting one word of a Windows command line, which the child's C run-time splits back
// into its words. The process room splits such lines by the same rules; the Windows
// implementation of child processes builds them.
#pragma once

#include <string>
#include <string_view>

namespace Quorin::platform {

// `word` in double quotes, with each quote and the backslashes before it escaped, and the
// backslashes before the closing quote doubled, so that splitting the command line gives
// back exactly `word`.
std::string quoteCommandLineWord(std::string_view word);

}  // namespace Quorin::platform
