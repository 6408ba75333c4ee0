#include "platform/command_line_quote.h"

namespace Quorin::platform {

std::string quoteCommandLineWord(std::string_view word) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled so it still closes.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace Quorin::platform
