/*
 * Table-driven checks of the command-line helpers. One table runs whole argv arrays through
 * parseCommandLine and expects the program path to be gone. A second table feeds raw lines to
 * tokenizeCommandLine to pin down the rules for separators, quotes and dashes. SCOPED_TRACE tags
 * each failed expectation with its case name.
 */
#include "collector/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quorin {
namespace {

using Pairs = CommandLineArguments;

// "empty argument" works because joining turns "" into a quoted empty word, which becomes the
// value of -c instead of vanishing.
TEST(CommandLine, ArgumentsBecomePairsWithoutTheProgramPath) {
  struct Case {
    const char* name;
    std::vector<const char*> argv;
    Pairs expected;
  } cases[] = {
      {"no arguments", {"LogGleaner"}, {}},
      {"configuration file", {"LogGleaner", "-c", "my.conf"}, {{"c", "my.conf"}}},
      {"positional debug log kept as a value",
       {"/opt/q/LogGleaner", "-c", "my.conf", "debug.log"},
       {{"c", "my.conf"}, {"", "debug.log"}}},
      {"debug log only", {"LogGleaner", "debug.log"}, {{"", "debug.log"}}},
      {"blanks inside an argument",
       {"C:\\Program Files\\LogGleaner.exe", "-c", "C:\\Program Files\\q.conf"},
       {{"c", "C:\\Program Files\\q.conf"}}},
      {"option without value before another",
       {"LogGleaner", "-v", "-c", "a"},
       {{"v", ""}, {"c", "a"}}},
      {"option at the end", {"LogGleaner", "-c"}, {{"c", ""}}},
      {"empty argument", {"LogGleaner", "-c", ""}, {{"c", ""}}},
  };
  // The loop goes on after a failure, so every case is reported, not just the first one that
  // fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseCommandLine(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
  }
  // "a b" gets quotes because of its blank; "-c" and the already-quoted word pass through
  // unchanged.
  EXPECT_EQ(joinCommandLine(3, std::vector<const char*>{"a b", "-c", "\"q\""}.data()),
            "\"a b\" -c \"q\"");
}

// These cases also show edge cases: a quoted "-c" is a plain value, "-cfile" stays one option with
// no value, and "- x" yields an empty option that looks just like a positional word.
TEST(CommandLine, TokenizerRules) {
  struct Case {
    const char* name;
    const char* line;
    Pairs expected;
  } cases[] = {
      {"empty line", "", {}},
      {"only separators", " \t\r\n ", {}},
      {"all separators count", "-c\tfile\r\n-d\nx", {{"c", "file"}, {"d", "x"}}},
      {"single quotes", "-c 'a b' 'c'", {{"c", "a b"}, {"", "c"}}},
      {"double quotes", "\"-c\" \"x y\"", {{"", "-c"}, {"", "x y"}}},
      {"unterminated quote runs to the end", "-c \"a b", {{"c", "a b"}}},
      {"two dashes", "--config x", {{"-config", "x"}}},
      {"value attached to the option letter", "-cfile", {{"cfile", ""}}},
      {"lone dash", "- x", {{"", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokenizeCommandLine(c.line), c.expected);
  }
}

}  // namespace
}  // namespace Quorin
