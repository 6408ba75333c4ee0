/*
 * Checks the tokenizer against a table of inputs and the token texts they must give, then checks
 * significance flags and line counting. It also checks the parser's unquote and unescape together,
 * as a value is stored.
 */
#include "config/conf_tokenizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/conf_parser.h"

namespace Quorin {
namespace {

// Collects every token's text, blank runs included.
std::vector<std::string> tokensOf(const std::string& text) {
  Tokenizer t(text);
  std::vector<std::string> out;
  Token tok;
  while (t.next(tok)) out.push_back(tok.text);
  return out;
}

TEST(Tokenizer, Tokens) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"delimiters end words", "a(b)=c{}", {"a", "(", "b", ")", "=", "c", "{", "}"}},
      {"run of one blank byte", "a  \t\tb", {"a", "  ", "\t\t", "b"}},
      {"bytes 0x80-0xFF and CR are blanks", "a\xA0\xA0\r\nb", {"a", "\xA0\xA0", "\r", "\n", "b"}},
      {"quoted with escaped quote", "\"a\\\"b c\" d", {"\"a\\\"b c\"", " ", "d"}},
      {"single quotes", "'x\"y'z", {"'x\"y'", "z"}},
      {"unclosed quote runs to the end", "\"ab\ncd", {"\"ab\ncd"}},
      {"quote ends a word", "ab'cd'", {"ab", "'cd'"}},
      {"hash comment to end of line", "#x=y\nz", {"#x=y", "\n", "z"}},
      {"hash inside a word is ordinary", "a#b", {"a#b"}},
      {"slash comment leaves CR out", "//c d\r\nx", {"//c d", "\r", "\n", "x"}},
      {"slash comment at end", "//c", {"//c"}},
      {"block comment spans lines", "/* a\n*/x", {"/* a\n*/", "x"}},
      {"unclosed block comment", "/* a", {"/* a"}},
      {"lone slash is ordinary", "a/b /", {"a/b", " ", "/"}},
      {"comment ends a word", "a//b\nc/*d*/", {"a", "//b", "\n", "c", "/*d*/"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokensOf(c.text), c.tokens);
  }
}

TEST(Tokenizer, SignificanceAndLines) {
  Tokenizer t("a \n\n b");
  Token tok;
  std::vector<bool> significant;
  while (t.next(tok)) significant.push_back(tok.significant);
  EXPECT_EQ(significant, (std::vector<bool>{true, false, true, true, false, true}));
  EXPECT_EQ(t.lineNumber(), 3);
}

TEST(Parser, UnquoteAndBackslash) {
  struct Case {
    const char* in;
    const char* unquoted;
    const char* stored;
  };
  // unquote strips only a matching pair of outer quotes: "\"abc'" stays as it is, and a lone quote
  // gives "". unescape turns "\\\\" into one backslash and "\\\"" into a quote, and keeps a
  // trailing backslash.
  const Case cases[] = {
      {"\"abc\"", "abc", "abc"},
      {"'abc'", "abc", "abc"},
      {"\"abc'", "\"abc'", "\"abc'"},
      {"\"", "", ""},
      {"\"\"", "", ""},
      {"C:\\\\Data", "C:\\\\Data", "C:\\Data"},
      {"\"say \\\"hi\\\"\"", "say \\\"hi\\\"", "say \"hi\""},
      {"end\\", "end\\", "end\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unquote(c.in), c.unquoted);
    EXPECT_EQ(unescape(unquote(c.in)), c.stored);
  }
}

}  // namespace
}  // namespace Quorin
