// Command lines as text and as words. A command line is one text (the program, then its
// arguments); it is turned into the words a program receives by the Windows command-line
// rules, so a command line means the same on every platform, and the words are handed to
// the program directly: no shell ever reads them. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Quorin {

// The command line of `program` and the argument text `arguments`: the program, in double
// quotes when it contains a space and does not already begin with a double quote, then,
// when `arguments` is not empty, one space and `arguments`.
std::string buildCommandLine(const std::string& program, const std::string& arguments);

// Splits argument text (what follows the program) into words:
// - blanks (space, tab) outside double quotes separate words; runs of them count once;
// - a double quote opens or closes a quoted part and is dropped;
// - 2n backslashes before a double quote give n backslashes (the quote then acts as
//   above); 2n+1 backslashes before a double quote give n backslashes and a literal quote;
//   backslashes not before a double quote are literal;
// - consecutive double quotes: every third quote of a run counts as a literal quote, and a
//   quoted part closed by a run ends there (so `""` inside quotes gives one quote and ends
//   the quoted part); `""` alone is an empty word.
std::vector<std::string> splitArguments(std::string_view text);

// Splits a whole command line: the first word, the program, follows its own rule (one that
// begins with a double quote runs to the next double quote, backslashes and all; otherwise
// it runs to the first blank; quotes inside it are literal); the rest follows
// splitArguments.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The words of running `program` with `arguments`: the program as one word (a program that
// begins with a double quote is read by the program rule of splitCommandLine, and text
// after its closing quote counts as leading arguments; any other program is taken exactly
// as it stands, blanks and quotes included), then the words of `arguments`.
std::vector<std::string> commandWords(const std::string& program, const std::string& arguments);

// `word` as one argument for splitArguments: in double quotes, with quotes and the
// backslashes before them (or before the closing quote) escaped, so that splitting gives
// back exactly `word`.
std::string quoteArgument(std::string_view word);

}  // namespace Quorin
