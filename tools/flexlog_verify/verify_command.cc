/*
 * Runs the flexlog-verify command from its argument words. parseArguments turns them into a key
 * choice and a file list, or a usage error. runVerifyCommand then loads the checksum key and has
 * verifyDataLogSet check every file as one set. It prints each readable report with printReport
 * and always ends with printSummary. The outcome maps to the exit codes kVerifyOk, kVerifyFailed
 * and kVerifyUsageError.
 */
#include "flexlog_verify/verify_command.h"

#include <optional>
#include <system_error>

#include "datalog/data_log_verifier.h"
#include "datalog/key_source.h"
#include "datalog/redelivery.h"

namespace Quorin {

namespace {

// Prefix of every error line and the name shown in the usage text.
constexpr char kProgram[] = "flexlog-verify";

// Where the checksum key comes from.
struct KeyChoice {
  // Once parsing succeeds, at most one of these two is non-empty; with both empty, options.key
  // keeps the value DataLogVerifyOptions gives it.
  std::string keyFile;
  std::string configFile;
};

struct Arguments {
  KeyChoice key;
  std::vector<std::string> files;
  bool help = false;
};

// A problem with the arguments; the text goes to standard error.
struct UsageError {
  std::string text;
};

// Returns nothing on success. Words that do not start with '-', empty words, "-" itself and every
// word after "--" are files. An option needing a value takes the next word whatever it is, so "-c
// --help" reads a configuration file named "--help". A repeated option keeps its last value.
std::optional<UsageError> parseArguments(const std::vector<std::string>& args, Arguments& out) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      out.files.push_back(arg);
      continue;
    }
    // Advances i past the word it returns, so the loop does not see that word again.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      out.help = true;
    } else if (arg == "--key-file" || arg.starts_with("--key-file=")) {
      // sizeof counts the terminating NUL, so subtracting 1 gives the prefix length 11:
      // "--key-file=k.txt" yields "k.txt", and a bare "--key-file=" yields "", which is rejected.
      auto file = arg == "--key-file" ? value() : arg.substr(sizeof("--key-file=") - 1);
      if (!file || file->empty()) return UsageError{"--key-file needs a file name"};
      out.key.keyFile = *file;
    } else if (arg == "-c") {
      auto file = value();
      if (!file || file->empty()) return UsageError{"-c needs a configuration file name"};
      out.key.configFile = *file;
    } else if (arg == "--key" || arg.starts_with("--key=")) {
      // Anything on a command line can be read by other users of the machine.
      return UsageError{
          "the checksum key is not taken on the command line, where other users could read "
          "it; write its 64 hexadecimal digits to a file and give --key-file <file>"};
    } else {
      return UsageError{"unknown option \"" + arg + "\""};
    }
  }
  // Help skips the later checks, so "-h" alone succeeds with no file and "-h --key-file a -c b" is
  // not a conflict.
  if (out.help) return std::nullopt;
  if (!out.key.keyFile.empty() && !out.key.configFile.empty()) {
    return UsageError{"give the key either with --key-file or with -c, not both"};
  }
  if (out.files.empty()) return UsageError{"no data-log file given"};
  return std::nullopt;
}

// Only exactly 1 takes the singular: counted(0, "line", "lines") is "0 lines", counted(1, ...) is
// "1 line".
std::string counted(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Counts the failing and the delivered-again sections before printing, because the file's closing
// line needs both totals. A file without sections gets the single "empty" line and no closing
// line.
void printReport(const DataLogReport& report, std::ostream& out) {
  std::size_t failed = 0, delivered = 0;
  for (const auto& s : report.sections) {
    failed += s.acceptable() ? 0 : 1;
    delivered += s.deliveredAgain ? 1 : 0;
  }
  out << report.path << ": ";
  if (report.sections.empty()) {
    out << "empty, no sections\n";
    return;
  }
  // A logVersion of 0 is printed as "unknown".
  out << "LogVersion "
      << (report.logVersion ? std::to_string(report.logVersion) : std::string("unknown")) << ", "
      << counted(static_cast<std::int64_t>(report.sections.size()), "section", "sections") << ", "
      << counted(report.lineCount, "line", "lines") << "\n";
  for (std::size_t i = 0; i < report.sections.size(); ++i) {
    const DataLogSection& s = report.sections[i];
    // Sections are numbered from 1 for readers, while i stays 0-based for indexing.
    out << "  section " << i + 1 << ", lines " << s.firstLine << "-" << s.lastLine;
    if (!s.start.empty()) out << ", Start=" << s.start;
    out << ": " << counted(s.dataLineCount, "data line", "data lines") << ", ";
    // ok() is tested before deliveredAgain, so a section with both true prints as "ok".
    if (s.ok()) {
      out << "ok\n";
    } else if (s.deliveredAgain) {
      out << "cut, delivered again (" << s.reason << ")\n";
    } else {
      out << "FAILED: " << s.reason << "\n";
    }
  }
  // The suffix is added only when at least one section was delivered again; otherwise it is empty.
  const std::string cut =
      delivered ? " (" + counted(static_cast<std::int64_t>(delivered), "section", "sections") +
                      " cut, delivered again)"
                : std::string();
  if (failed == 0) {
    out << report.path << ": ok" << cut << "\n";
  } else {
    out << report.path << ": FAILED, " << failed << " of "
        << counted(static_cast<std::int64_t>(report.sections.size()), "section", "sections") << cut
        << "\n";
  }
}

// The closing line over every file given.
void printSummary(const std::vector<DataLogReport>& reports, std::ostream& out) {
  // Unreadable reports still count as files, and their lines and sections are added like any
  // other.
  std::int64_t sections = 0, lines = 0, failed = 0, delivered = 0, unreadable = 0;
  for (const DataLogReport& report : reports) {
    if (!report.readable()) ++unreadable;
    lines += report.lineCount;
    for (const auto& s : report.sections) {
      ++sections;
      failed += s.acceptable() ? 0 : 1;
      delivered += s.deliveredAgain ? 1 : 0;
    }
  }
  out << "summary: " << counted(static_cast<std::int64_t>(reports.size()), "file", "files");
  if (unreadable) out << " (" << unreadable << " unreadable)";
  out << ", " << counted(sections, "section", "sections") << ", " << counted(lines, "line", "lines")
      << ", " << counted(failed, "section", "sections") << " failed";
  if (delivered) out << ", " << counted(delivered, "section", "sections") << " cut, delivered again";
  out << "\n";
}

}  // namespace

std::string verifyUsage() {
  return std::string("Usage: ") + kProgram +
         " [--key-file <file> | -c <configuration file>] <data-log file>...\n"
         "\n"
         "Checks data-log files: every section's lines against the layout of the file's\n"
         "LogVersion, and every section's checksum. Prints each file's sections with their\n"
         "line counts and the reason for every section that fails, then one summary line.\n"
         "A section cut short by a crash whose lines all appear again in later complete\n"
         "sections of the same source (files of one source are read in day order) is\n"
         "shown as \"cut, delivered again\" and does not fail its file.\n"
         "\n"
         "  --key-file <file>  read the checksum key (64 hexadecimal digits) from <file>\n"
         "  -c <file>          read \"loggleaner.datalog.checksum-key\" from a collector\n"
         "                     configuration; the built-in key when it has none\n"
         "  -h, --help         show this text\n"
         "  --version          show the version\n"
         "\n"
         "Without --key-file or -c the built-in key is used.\n"
         "Exit code: 0 when every section verified or was cut and delivered again, 1 when\n"
         "a section failed, 2 for usage errors and files that cannot be read.\n";
}

// Every usage or key problem goes to err and returns before any file is read.
int runVerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Arguments arguments;
  if (auto problem = parseArguments(args, arguments)) {
    err << kProgram << ": " << problem->text << "\nTry '" << kProgram << " --help'.\n";
    return kVerifyUsageError;
  }
  if (arguments.help) {
    out << verifyUsage();
    return kVerifyOk;
  }
  DataLogVerifyOptions options;
  std::optional<std::string> keyProblem;
  // Parsing has already rejected giving both options, so at most one of these two loaders runs.
  if (!arguments.key.keyFile.empty()) keyProblem = datalog::checksumKeyFromFile(arguments.key.keyFile, options.key);
  if (!arguments.key.configFile.empty()) {
    keyProblem = datalog::checksumKeyFromConfiguration(arguments.key.configFile, options.key);
  }
  if (keyProblem) {
    err << kProgram << ": " << *keyProblem << "\n";
    return kVerifyUsageError;
  }
  bool unreadable = false;
  bool failed = false;
  // Read as one set, so that a section cut by a crash is matched against the later
  // sections of its source, whatever the order of the arguments.
  std::vector<DataLogReport> reports = datalog::verifyDataLogSet(arguments.files, options);
  for (const DataLogReport& report : reports) {
    if (!report.readable()) {
      // Flushing out first keeps the report lines before the error when both streams go to one
      // terminal.
      out.flush();
      err << kProgram << ": \"" << report.path << "\" " << report.error << "\n";
      unreadable = true;
      continue;
    }
    printReport(report, out);
    // Once a report makes failed true, it stays true for the rest of the loop.
    failed = failed || !report.acceptable();
  }
  // Printed even when some files were unreadable, so the closing line always appears.
  printSummary(reports, out);
  // An unreadable file outranks failed sections: a run with both exits with kVerifyUsageError.
  if (unreadable) return kVerifyUsageError;
  return failed ? kVerifyFailed : kVerifyOk;
}

}  // namespace Quorin
