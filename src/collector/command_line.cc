/*
 * Turns a program's argv into (option, value) pairs in two passes. joinCommandLine builds one line
 * and wraps every word that is not an option in double quotes. nextWord then reads that line back,
 * with quotes, one word at a time and moves a shared position forward. tokenizeCommandLine keeps
 * at most one option waiting for a value and pairs it with the next word that is not an option.
 * parseCommandLine chains the two passes and drops the pair for the program path.
 */
#include "collector/command_line.h"

#include <optional>

namespace Quorin {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct Word {
  std::string text;
  // Set for words read between quotes, so "-c" in quotes is a value and not an option.
  bool quoted = false;
};

// The next word at or after `pos`, or nullopt at the end of the line.
std::optional<Word> nextWord(std::string_view line, size_t& pos) {
  while (pos < line.size() && isSeparator(line[pos])) ++pos;
  if (pos >= line.size()) return std::nullopt;
  Word w;
  char quote = line[pos];
  if (quote == '"' || quote == '\'') {
    // With no closing quote, the word runs to the end of the line and pos ends there; otherwise
    // pos moves just past the closing quote.
    size_t close = line.find(quote, pos + 1);
    size_t end = close == std::string_view::npos ? line.size() : close;
    w.text = std::string(line.substr(pos + 1, end - pos - 1));
    w.quoted = true;
    pos = close == std::string_view::npos ? line.size() : close + 1;
    return w;
  }
  size_t start = pos;
  while (pos < line.size() && !isSeparator(line[pos])) ++pos;
  w.text = std::string(line.substr(start, pos - start));
  return w;
}

}  // namespace

std::string joinCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    if (i > 0) line += ' ';
    // A word that already starts with a double quote is copied as it is, so joining "\"q\"" gives
    // "\"q\"" and not "\"\"q\"\"".
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '"')) {
      line += arg;
    } else {
      line += '"';
      line += arg;
      line += '"';
    }
  }
  return line;
}

CommandLineArguments tokenizeCommandLine(std::string_view line) {
  CommandLineArguments pairs;
  std::optional<std::string> option;  // an option still waiting for its value
  size_t pos = 0;
  while (auto word = nextWord(line, pos)) {
    if (!word->quoted && !word->text.empty() && word->text[0] == '-') {
      // A second option in a row sends the first one out with an empty value: "-v -c a" gives
      // ("v","") then ("c","a").
      if (option) pairs.emplace_back(std::move(*option), "");
      option = word->text.substr(1);
      continue;
    }
    pairs.emplace_back(option.value_or(""), std::move(word->text));
    option.reset();
  }
  if (option) pairs.emplace_back(std::move(*option), "");
  return pairs;
}

CommandLineArguments parseCommandLine(int argc, const char* const* argv) {
  CommandLineArguments pairs = tokenizeCommandLine(joinCommandLine(argc, argv));
  // The first pair always comes from argv[0]: "LogGleaner -c x" gives ("","LogGleaner"),("c","x"),
  // and only ("c","x") is kept.
  if (!pairs.empty()) pairs.erase(pairs.begin());
  return pairs;
}

}  // namespace Quorin
