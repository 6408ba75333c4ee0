// The collector's command line as (option, value) pairs: "-c file" gives ("c", "file"),
// a word without an option before it gives ("", word).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quorin {

using CommandLineArguments = std::vector<std::pair<std::string, std::string>>;

// Joins the arguments into one line separated by single blanks; an argument whose first
// character is neither "-" nor a double quote is enclosed in double quotes, so a path
// with blanks stays one word.
std::string joinCommandLine(int argc, const char* const* argv);

// Splits a command line into (option, value) pairs. Words are separated by blanks, tabs,
// carriage returns and newlines; a word that starts with a double or single quote runs to
// the matching quote (or the end of the line) and is taken without its quotes. An unquoted
// word that begins with "-" names an option (the text after the "-", so "--x" gives "-x");
// the next word that is not an option is its value, and an option followed by another
// option or by the end of the line has an empty value. A word with no option before it
// forms a pair with an empty option.
CommandLineArguments tokenizeCommandLine(std::string_view line);

// The pairs of a program's arguments: joined, tokenized, and without the first pair, which
// stands for the program path.
CommandLineArguments parseCommandLine(int argc, const char* const* argv);

}  // namespace Quorin
