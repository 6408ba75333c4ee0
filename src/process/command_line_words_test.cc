/*
 * Table-driven tests that pin down how argument text and whole command lines become words, how a
 * program and its arguments become one line, and that quoteArgument survives a round trip through
 * splitArguments. Each table case carries a name that SCOPED_TRACE attaches to any failing
 * expectation. The texts are C string literals, so a doubled backslash in them stands for one
 * backslash.
 */
#include "process/command_line_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorin {
namespace {

using Words = std::vector<std::string>;

// Example traced through splitArguments: "odd backslashes escape a quote" is a, three backslashes,
// a quote, b; three is 2n+1 with n = 1, so one backslash stays and the quote is literal, giving a,
// backslash, quote, b.
TEST(SplitArguments, FollowsTheWindowsRules) {
  struct Case {
    const char* name;
    const char* text;
    Words words;
  } cases[] = {
      {"empty", "", {}},
      {"blank only", " \t ", {}},
      {"blanks separate once", "  a\t b  c ", {"a", "b", "c"}},
      {"quotes group blanks", "\"a b\" c", {"a b", "c"}},
      {"quoted part inside a word", "d\"e f\"g h", {"de fg", "h"}},
      {"backslashes not before a quote are literal", "a\\\\\\b c\\\\", {"a\\\\\\b", "c\\\\"}},
      {"odd backslashes escape a quote", "a\\\\\\\"b c", {"a\\\"b", "c"}},
      {"even backslashes halve and the quote opens", "a\\\\\\\\\"b c\" d", {"a\\\\b c", "d"}},
      {"backslashes before the closing quote", "\"a\\\\\" b", {"a\\", "b"}},
      {"empty word", "\"\" x \"\"", {"", "x", ""}},
      {"doubled quote inside quotes is literal and closes", "a\"b\"\" c d", {"ab\"", "c", "d"}},
      {"tripled quotes", "\"\"\"a\"\"\"", {"\"a\""}},
      {"unterminated quote runs to the end", "\"a b", {"a b"}},
      {"windows path", "-c \"C:\\Program Files\\lic.dat\"", {"-c", "C:\\Program Files\\lic.dat"}},
      {"shell syntax is plain text",
       "; rm -rf x $(id) `id` | y && z > f",
       {";", "rm", "-rf", "x", "$(id)", "`id`", "|", "y", "&&", "z", ">", "f"}},
  };
  // The trace names the failing case in the failure output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitArguments(c.text), c.words);
  }
}

TEST(SplitCommandLine, ProgramWordHasItsOwnRule) {
  struct Case {
    const char* name;
    const char* line;
    Words words;
  } cases[] = {
      {"quoted program with blanks",
       "\"C:\\Program Files\\lmutil.exe\" lmstat -a",
       {"C:\\Program Files\\lmutil.exe", "lmstat", "-a"}},
      {"backslash before the program's closing quote is literal", "\"a\\\"b\" c", {"a\\", "b c"}},
      {"quote inside an unquoted program is literal", "/tmp/a\"b/prog x", {"/tmp/a\"b/prog", "x"}},
      {"text after the program's closing quote starts the next word",
       "\"a b\"c d",
       {"a b", "c", "d"}},
      {"program alone", "/bin/true", {"/bin/true"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitCommandLine(c.line), c.words);
  }
}

// Both the built line and the words come from the same program and argument text. A program that
// already begins with a quote is never quoted again. Text after its closing quote becomes leading
// words.
TEST(CommandLine, QuotesAProgramWithBlanksOnce) {
  struct Case {
    const char* name;
    const char* program;
    const char* arguments;
    const char* line;
    Words words;
  } cases[] = {
      {"plain",
       "/usr/bin/lmutil",
       "lmstat -a",
       "/usr/bin/lmutil lmstat -a",
       {"/usr/bin/lmutil", "lmstat", "-a"}},
      {"blank gets quotes",
       "/opt/flex lm/lmutil",
       "lmstat",
       "\"/opt/flex lm/lmutil\" lmstat",
       {"/opt/flex lm/lmutil", "lmstat"}},
      {"already quoted gets none",
       "\"/opt/flex lm/lmutil\"",
       "x",
       "\"/opt/flex lm/lmutil\" x",
       {"/opt/flex lm/lmutil", "x"}},
      {"no arguments, no trailing blank", "/bin/true", "", "/bin/true", {"/bin/true"}},
      // A path may hold a quote on POSIX: the program word is kept exactly.
      {"quote and blank in the path",
       "/tmp/a \"b/lm",
       "-q",
       "\"/tmp/a \"b/lm\" -q",
       {"/tmp/a \"b/lm", "-q"}},
      {"quoted program followed by words",
       "\"/a b/c\" -q",
       "x",
       "\"/a b/c\" -q x",
       {"/a b/c", "-q", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildCommandLine(c.program, c.arguments), c.line);
    EXPECT_EQ(commandWords(c.program, c.arguments), c.words);
  }
}

// Each quoted word must split back to itself alone. All of them, joined by blanks, must split back
// in order.
TEST(QuoteArgument, SplitsBackToTheSameWord) {
  const Words words = {"",          "plain",    "a b",          "a\"b",   "\"",
                       "a\\",       "a\\\\\"b", "\\\\srv\\s\\", "x\"\"y", "tab\there",
                       "C:\\P F\\", "\"\"\"",   "back\\slash"};
  std::string joined;
  for (const auto& w : words) {
    SCOPED_TRACE(w);
    EXPECT_EQ(splitArguments(quoteArgument(w)), Words{w});
    joined += quoteArgument(w) + " ";
  }
  // The trailing blank after the last word is skipped by splitArguments, so it adds no word.
  EXPECT_EQ(splitArguments(joined), words);
  // Even a word without blanks or quotes comes back wrapped in double quotes.
  EXPECT_EQ(quoteArgument("/tmp/QuorinInterfaceAb12"), "\"/tmp/QuorinInterfaceAb12\"");
}

}  // namespace
}  // namespace Quorin
