/*
 * Finds token boundaries in configuration text. ConfSearcher::tokenEnd looks at the byte at a
 * position, picks the token kind from it, and scans to that token's end. Tokenizer::next cuts that
 * range out, marks it significant unless it began with a blank, and moves on. The delimiter table
 * is built on first use and shared by every searcher. lineNumber counts newlines from the start of
 * the text again on every call.
 */
#include "config/conf_tokenizer.h"

#include <algorithm>

namespace Quorin {

namespace {

bool isQuote(char c) { return c == '"' || c == '\''; }

// Both bytes must exist, so a lone "/" as the last byte is an ordinary word.
bool startsComment(std::string_view text, std::size_t pos) {
  return pos + 1 < text.size() && text[pos] == '/' &&
         (text[pos + 1] == '/' || text[pos + 1] == '*');
}

}  // namespace

const ConfSearcher::Table& ConfSearcher::sharedTable() {
  // A function-local static is initialised only once, even when several threads make the first
  // call at the same time.
  static const Table table = [] {
    Table t{};
    for (unsigned char c : std::string_view("=(){}\n")) t[c] = true;
    return t;
  }();
  return table;
}

ConfSearcher::ConfSearcher() : delimiters_(&sharedTable()) {}

std::size_t ConfSearcher::tokenEnd(std::string_view text, std::size_t pos) const {
  const std::size_t size = text.size();
  const char c = text[pos];
  // A run holds copies of one byte only, so "  \t\t" gives the tokens "  " and "\t\t".
  if (isBlank(c)) {
    std::size_t end = pos + 1;
    while (end < size && text[end] == c) ++end;
    return end;
  }
  if (isDelimiter(c)) return pos + 1;
  // "#" starts a comment only at the start of a token. The word scan below does not stop at it, so
  // "a#b" stays one word. The newline is not part of the comment.
  if (c == '#') {
    const std::size_t nl = text.find('\n', pos);
    return nl == std::string_view::npos ? size : nl;
  }
  if (isQuote(c)) {
    for (std::size_t i = pos + 1; i < size; ++i) {
      if (text[i] == '\\') {
        // If the backslash is the last byte, i passes the end, the loop stops, and the token runs
        // to the end of the text.
        ++i;  // the escaped byte never closes the quote
      } else if (text[i] == c) {
        return i + 1;
      }
    }
    return size;
  }
  if (startsComment(text, pos)) {
    if (text[pos + 1] == '/') {
      const std::size_t nl = text.find('\n', pos);
      if (nl == std::string_view::npos) return size;
      // The "\r" before the newline is left out, so it becomes a blank token of its own. The guard
      // keeps the token at least the two bytes "//".
      return (nl > pos + 2 && text[nl - 1] == '\r') ? nl - 1 : nl;
    }
    const std::size_t close = text.find("*/", pos + 2);
    return close == std::string_view::npos ? size : close + 2;
  }
  std::size_t end = pos + 1;
  while (end < size) {
    const char d = text[end];
    if (isBlank(d) || isDelimiter(d) || isQuote(d) || startsComment(text, end)) break;
    ++end;
  }
  return end;
}

bool Tokenizer::next(Token& out) {
  if (pos_ >= text_.size()) return false;
  const std::size_t end = searcher_.tokenEnd(text_, pos_);
  out.text.assign(text_.substr(pos_, end - pos_));
  // Significance depends only on the first byte, so "\n" is significant because it is a delimiter
  // and not a blank.
  out.significant = !ConfSearcher::isBlank(text_[pos_]);
  prev_ = pos_;
  pos_ = end;
  return true;
}

int Tokenizer::lineNumber() const {
  const auto upto = text_.substr(0, std::min(pos_, text_.size()));
  return static_cast<int>(std::count(upto.begin(), upto.end(), '\n')) + 1;
}

}  // namespace Quorin
