#include "config/conf_parser.h"

#include <memory>
#include <vector>

#include "config/config_exception.h"

namespace Quorin {

namespace {

enum State { kName, kOpenType, kType, kCloseType, kEquals, kValue, kOpenBlock };

// One open block: the node whose children are being read, the last child linked so far
// (so that linking never walks the list), and the entry being read in it.
struct Frame {
  explicit Frame(DOMNode* p) : parent(p) {}
  DOMNode* parent;
  DOMNode* lastChild = nullptr;
  std::unique_ptr<DOMNode> entry;
  State state = kName;
};

void link(Frame& f) {
  if (f.lastChild) {
    f.lastChild = f.lastChild->setNextSibling(std::move(f.entry));
  } else {
    f.lastChild = f.parent->addChild(std::move(f.entry));
  }
}

[[noreturn]] void fail(const std::function<void(const std::string&)>& onError,
                       const char* message) {
  if (onError) onError(message);
  QUORIN_THROW(ConfigException, CF_CONF, message);
}

}  // namespace

std::string unquote(std::string_view text) {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    return std::string(text.substr(1, text.size() - 2));
  }
  // A lone quote is a text of one character that begins and ends with the same quote.
  if (text.size() == 1 && (text[0] == '"' || text[0] == '\'')) return {};
  return std::string(text);
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

void parseConfig(Tokenizer& tokens, DOMNode& root,
                 const std::function<void(const std::string&)>& onError) {
  std::vector<Frame> stack;
  stack.emplace_back(&root);
  Token tok;
  while (tokens.next(tok)) {
    if (!tok.significant || tok.text == "\n") continue;
    Frame& f = stack.back();
    switch (f.state) {
      case kName:
        if (tok.text == "}") {
          if (stack.size() == 1) return;  // a stray top-level "}" hides the rest
          stack.pop_back();
          Frame& outer = stack.back();
          link(outer);
          outer.state = kName;
        } else {
          f.entry = std::make_unique<DOMNode>(tok.text);
          f.state = kOpenType;
        }
        break;
      case kOpenType:
        if (tok.text != "(") fail(onError, "ConfReader: Missing '('.");
        f.state = kType;
        break;
      case kType:
        if (tok.text == ")") {
          f.state = kEquals;
        } else {
          f.entry->setType(tok.text);
          f.state = kCloseType;
        }
        break;
      case kCloseType:
        if (tok.text != ")") fail(onError, "ConfReader: Missing ')'.");
        f.state = kEquals;
        break;
      case kEquals:
        if (tok.text != "=") fail(onError, "ConfReader: Missing '='.");
        f.state = kValue;
        break;
      case kValue: {
        std::string value = unquote(tok.text);
        if (!value.empty()) f.entry->setValue(unescape(value));
        f.state = kOpenBlock;
        break;
      }
      case kOpenBlock: {
        if (tok.text != "{") fail(onError, "ConfReader: Missing '{'.");
        DOMNode* owner = f.entry.get();
        stack.emplace_back(owner);  // `f` is invalid from here on
        break;
      }
    }
  }
  // End of text: blocks still open are complete as far as they go, so their entries are
  // linked; an entry not yet past its value and "{" is dropped with its frame.
  while (stack.size() > 1) {
    stack.pop_back();
    link(stack.back());
    stack.back().state = kName;
  }
}

}  // namespace Quorin
