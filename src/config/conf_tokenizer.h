// Splits configuration text into tokens: runs of one blank byte (insignificant), the
// one-character delimiters "=", "(", ")", "{", "}" and "\n", quoted strings, comments
// ("#", "//", "/* */") and plain words. The parser reads the significant ones.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace Quorin {

// One token: its text exactly as it stands in the input, and whether the parser must
// look at it (false only for runs of blanks).
struct Token {
  std::string text;
  bool significant = false;
};

// Finds where a token that starts at a given position ends. The table of delimiter bytes
// is built once per process, on first construction, and shared by all searchers.
// Thread-safe: it holds only a reference to the immutable shared table.
class ConfSearcher {
 public:
  ConfSearcher();

  // True for a blank: a byte whose signed value is at most 32, other than "\n".
  static bool isBlank(char c) { return static_cast<signed char>(c) <= 32 && c != '\n'; }
  // True for "=", "(", ")", "{", "}" and "\n".
  bool isDelimiter(char c) const { return (*delimiters_)[static_cast<unsigned char>(c)]; }

  // The end (one past the last byte) of the token that starts at `pos` < text.size().
  // Never fails: unclosed quotes and comments run to the end of the text.
  std::size_t tokenEnd(std::string_view text, std::size_t pos) const;

 private:
  using Table = std::array<bool, 256>;
  static const Table& sharedTable();
  const Table* delimiters_;
};

// Reads tokens one after the other from a text it borrows (the text must outlive it).
// Not thread-safe: one tokenizer per parse.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // Reads the next token into `out`; false (and `out` untouched) at the end of the text.
  bool next(Token& out);

  // Position after the last token read, and the position where that token started.
  std::size_t position() const { return pos_; }
  std::size_t previousPosition() const { return prev_; }
  // The number of "\n" before the current position, plus one.
  int lineNumber() const;

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t prev_ = 0;
  ConfSearcher searcher_;
};

}  // namespace Quorin
