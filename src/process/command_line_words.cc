#include "process/command_line_words.h"

#include "platform/command_line_quote.h"

namespace Quorin {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the program word at the start of `text` by the program rule; `next` is the index
// after it (after its closing quote, when it has one).
std::string programWord(std::string_view text, std::size_t& next) {
  if (!text.empty() && text[0] == '"') {
    std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos) {
      next = text.size();
      return std::string(text.substr(1));
    }
    next = close + 1;
    return std::string(text.substr(1, close - 1));
  }
  std::size_t end = 0;
  while (end < text.size() && !isBlank(text[end])) ++end;
  next = end;
  return std::string(text.substr(0, end));
}

}  // namespace

std::string buildCommandLine(const std::string& program, const std::string& arguments) {
  std::string line;
  if (program.find(' ') != std::string::npos && (program.empty() || program[0] != '"')) {
    line = "\"" + program + "\"";
  } else {
    line = program;
  }
  if (!arguments.empty()) {
    line += ' ';
    line += arguments;
  }
  return line;
}

std::vector<std::string> splitArguments(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  while (i < n) {
    std::string word;
    std::size_t backslashes = 0;  // directly before the current character
    int quotes = 0;               // 1 inside a quoted part, else 0
    while (i < n) {
      char c = text[i];
      if (isBlank(c) && quotes == 0) break;
      if (c == '\\') {
        word += c;
        ++backslashes;
        ++i;
      } else if (c == '"') {
        if (backslashes % 2 == 0) {
          // Half the backslashes stay; the quote opens or closes a quoted part.
          word.resize(word.size() - backslashes / 2);
          ++quotes;
        } else {
          // Half the backslashes stay, the last one escapes a literal quote.
          word.resize(word.size() - backslashes / 2 - 1);
          word += '"';
        }
        ++i;
        backslashes = 0;
        // A run of quotes: each third one is literal and leaves the quoted part.
        while (i < n && text[i] == '"') {
          if (++quotes == 3) {
            word += '"';
            quotes = 0;
          }
          ++i;
        }
        if (quotes == 2) quotes = 0;
      } else {
        word += c;
        backslashes = 0;
        ++i;
      }
    }
    words.push_back(std::move(word));
    while (i < n && isBlank(text[i])) ++i;
  }
  return words;
}

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
  std::size_t next = 0;
  std::vector<std::string> words{programWord(commandLine, next)};
  for (auto& w : splitArguments(commandLine.substr(next))) words.push_back(std::move(w));
  return words;
}

std::vector<std::string> commandWords(const std::string& program, const std::string& arguments) {
  if (program.empty() || program[0] != '"') {
    std::vector<std::string> words{program};
    for (auto& w : splitArguments(arguments)) words.push_back(std::move(w));
    return words;
  }
  return splitCommandLine(arguments.empty() ? program : program + " " + arguments);
}

std::string quoteArgument(std::string_view word) { return platform::quoteCommandLineWord(word); }

}  // namespace Quorin
