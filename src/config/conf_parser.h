// The grammar of configuration files: a sequence of entries
//   NAME "(" [TYPE] ")" "=" VALUE "{" { entry } "}"
// read from a Tokenizer into a DOMNode tree.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/conf_tokenizer.h"
#include "config/dom_node.h"

namespace Quorin {

// Parses entries from `tokens` and links them, in file order, as children of `root`.
// Blank and "\n" tokens are skipped. The end of the text ends the parse in any state
// without error: an entry whose value or "{" has not been read yet is dropped, an entry
// whose block is still open is kept. A "}" at top level ends the parse and the rest of
// the text is ignored. On a syntax error `onError` receives the message (for example
// "ConfReader: Missing '('.") and ConfigException CF_CONF is thrown with the same text as
// detail; entries linked before stay, the entry being read and those enclosing it are
// dropped. Iterative: nesting depth is bounded only by memory.
void parseConfig(Tokenizer& tokens, DOMNode& root,
                 const std::function<void(const std::string&)>& onError);

// Removes a pair of matching quotes (single or double) around `text`, if present.
std::string unquote(std::string_view text);

// Stores a value: a backslash makes the byte after it literal ("\\" gives one backslash,
// "\"" a quote); a backslash at the very end stays as it is.
std::string unescape(std::string_view text);

}  // namespace Quorin
