/*
 * Reads the command line into an Arguments record, loads the checksum key, then finds the data
 * logs, reads them through a ReportSink into a UsageModel, and writes the usage to `out`, plus the
 * optional HTML page and Prometheus file. The order in runReportCommand matters: the sink's
 * begin() must come before reading, so that a printed event list starts with its header, and the
 * progress line is cleared before any usage is written. Argument and key problems return
 * kReportUsageError before any file is read. Input problems and output failures still produce a
 * report but give kReportIncomplete.
 */
#include "loggleaner_report/report_command.h"

#include <chrono>
#include <optional>

#include "datalog/data_log_lines.h"
#include "datalog/key_source.h"
#include "loggleaner_report/data_log_reader.h"
#include "loggleaner_report/report_output.h"
#include "loggleaner_report/usage_model.h"

namespace Quorin::report {

namespace {

constexpr char kProgram[] = "loggleaner-report";
// Seconds per UTC day; turns the day numbers of --from and --to into second bounds for the usage
// model.
constexpr std::int64_t kDay = 86400;

struct Arguments {
  std::string keyFile, configFile;
  std::optional<std::int64_t> fromDay, toDay;
  std::vector<std::string> sources, features, inputs;
  bool byHour = false;
  Format format = Format::kTable;
  bool events = false;
  std::string html, prometheus;
  bool help = false;
};

// Days since 1970-01-01 of "YYYY-MM-DD"; nothing when the text is no such date.
std::optional<std::int64_t> parseDay(const std::string& text) {
  // The shape must be exactly four digits, '-', two digits, '-', two digits, so the std::stoi
  // calls below cannot throw.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      !datalog::isDigits(text.substr(0, 4)) || !datalog::isDigits(text.substr(5, 2)) ||
      !datalog::isDigits(text.substr(8, 2))) {
    return std::nullopt;
  }
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  // February is listed with 29 days; a 29 February outside a leap year is rejected by the extra
  // test below.
  static constexpr int kLengths[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month < 1 || month > 12 || day < 1 || day > kLengths[month - 1] ||
      (month == 2 && day == 29 && !leap)) {
    return std::nullopt;
  }
  // Counts the year from 1 March, so January and February belong to the year before and a leap day
  // falls at its end; 400-year eras have 146097 days. For 1970-01-01: y=1969, era=4, yoe=369,
  // doy=306, which gives 584388+134685+92-3+306-719468 = 0.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = y / 400;
  const std::int64_t yoe = y - era * 400;
  // The day of the year counted from 1 March: March is month index 0, and February is index 11.
  const std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

std::optional<std::string> parseArguments(const std::vector<std::string>& args, Arguments& a) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--", and for an empty argument, a word without a leading '-', or a lone "-", the
    // argument is taken as an input path.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      a.inputs.push_back(arg);
      continue;
    }
    std::string name = arg, inlineValue;
    bool hasInline = false;
    // Only long options split at '=', so "-c=x" keeps its whole text as the name and is reported
    // as an unknown option.
    if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
      name = arg.substr(0, arg.find('='));
      inlineValue = arg.substr(arg.find('=') + 1);
      hasInline = true;
    }
    // Without an inline value, this advances `i` to the next argument, so the loop does not read
    // that argument again as an option or input.
    auto value = [&]() -> std::optional<std::string> {
      if (hasInline) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto needValue = [&](const char* what) -> std::optional<std::string> {
      auto v = value();
      // An empty value, whether inline or the next argument, counts as missing, so "--html=" fails
      // with "needs a value".
      if (!v || v->empty()) return std::nullopt;
      (void)what;
      return v;
    };
    if (name == "--") {
      optionsEnded = true;
    } else if (name == "-h" || name == "--help") {
      a.help = true;
    } else if (name == "--key-file" || name == "-c" || name == "--source" ||
               name == "--feature" || name == "--from" || name == "--to" || name == "--by" ||
               name == "--format" || name == "--html" || name == "--prometheus") {
      auto v = needValue(name.c_str());
      if (!v) return name + " needs a value";
      if (name == "--key-file") {
        a.keyFile = *v;
      } else if (name == "-c") {
        a.configFile = *v;
      } else if (name == "--source") {
        a.sources.push_back(*v);
      } else if (name == "--feature") {
        a.features.push_back(*v);
      } else if (name == "--from" || name == "--to") {
        auto day = parseDay(*v);
        if (!day) return name + " takes a date as YYYY-MM-DD, not \"" + *v + "\"";
        (name == "--from" ? a.fromDay : a.toDay) = day;
      } else if (name == "--by") {
        if (*v != "day" && *v != "hour") return "--by takes \"day\" or \"hour\", not \"" + *v + "\"";
        a.byHour = *v == "hour";
      } else if (name == "--format") {
        if (*v == "table") {
          a.format = Format::kTable;
        } else if (*v == "csv") {
          a.format = Format::kCsv;
        } else if (*v == "json") {
          a.format = Format::kJson;
        } else {
          return "--format takes \"table\", \"csv\" or \"json\", not \"" + *v + "\"";
        }
      } else if (name == "--html") {
        a.html = *v;
      } else {
        a.prometheus = *v;
      }
    } else if (name == "--events") {
      a.events = true;
    } else if (name == "--key") {
      // Anything on a command line can be read by other users of the machine.
      return "the checksum key is not taken on the command line, where other users could read "
             "it; write its 64 hexadecimal digits to a file and give --key-file <file>";
    } else {
      return "unknown option \"" + arg + "\"";
    }
  }
  // Help skips the remaining checks, so "--help" works without inputs or a key.
  if (a.help) return std::nullopt;
  if (!a.keyFile.empty() && !a.configFile.empty()) {
    return "give the key either with --key-file or with -c, not both";
  }
  // Equal days are allowed and select one whole day.
  if (a.fromDay && a.toDay && *a.fromDay > *a.toDay) return "--from is after --to";
  if (a.inputs.empty()) return "no data log or folder given";
  return std::nullopt;
}

// Shows on a terminal which file the report reads, once it has taken a second.
class Progress {
 public:
  // Does nothing unless `err` is a terminal.
  Progress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
  void operator()(std::size_t done, std::size_t total) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // Stays silent for the first second after construction, then redraws at most every 200 ms.
    if (now - started_ < std::chrono::seconds(1) || now - shown_ < std::chrono::milliseconds(200)) {
      return;
    }
    shown_ = now;
    // The "\r" returns the cursor to the line start, so each update overwrites the last.
    err_ << "\r" << kProgram << ": reading data logs, " << done << " of " << total << " files"
         << std::flush;
    visible_ = true;
  }
  void clear() {
    // Blanks out the progress text with 72 spaces and returns the cursor, so the report that
    // follows starts on a clean line.
    if (visible_) err_ << "\r" << std::string(72, ' ') << "\r" << std::flush;
    visible_ = false;
  }

 private:
  std::ostream& err_;
  bool terminal_;
  bool visible_ = false;
  // Set when the Progress is built, just before the data logs are read.
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  // The clock's epoch, so the first update after the one-second wait is not held back by the 200
  // ms limit.
  std::chrono::steady_clock::time_point shown_{};
};

}  // namespace

std::string reportUsage() {
  return std::string("Usage: ") + kProgram +
         " [--key-file <file> | -c <configuration file>] [--from <YYYY-MM-DD>]\n"
         "         [--to <YYYY-MM-DD>] [--source <name>]... [--feature <pattern>]...\n"
         "         [--by hour|day] [--format table|csv|json] [--events] [--html <file>]\n"
         "         [--prometheus <file>] <data log or folder>...\n"
         "\n"
         "Reports license usage from LogGleaner's data logs: per source, vendor, feature and\n"
         "day (or hour) the checkouts, denials, queued requests, distinct users, the peak of\n"
         "licenses in use and when it was first reached, and license-hours; the licenses in\n"
         "use at the end of the data and the top users by license-hours. Folders are searched\n"
         "for data logs (<prefix>-<source>-<YYYYMMDD>.<suffix>). Only sections that verify\n"
         "with the checksum key are used; sections that fail are named on standard error.\n"
         "Times are UTC.\n"
         "\n"
         "  --key-file <file>    read the checksum key (64 hexadecimal digits) from <file>\n"
         "  -c <file>            read \"loggleaner.datalog.checksum-key\" from a collector\n"
         "                       configuration; the built-in key when it has none\n"
         "  --from, --to <day>   only these UTC days (inclusive)\n"
         "  --source <name>      only these sources (\"*\" and \"?\" match; repeatable)\n"
         "  --feature <pattern>  only these features (\"*\" and \"?\" match; repeatable)\n"
         "  --by hour|day        the period of the usage rows (default: day)\n"
         "  --format table|csv|json  the output on standard output (default: table)\n"
         "  --events             print every license event instead of the usage (CSV:\n"
         "                       utc,source,vendor,kind,feature,user,host,count,detail;\n"
         "                       with --format json, an \"events\" array before the usage)\n"
         "  --html <file>        also write a self-contained page with charts per feature\n"
         "  --prometheus <file>  also write the figures for node_exporter's textfile\n"
         "                       collector (written to <file>.tmp, then renamed)\n"
         "  -h, --help           show this text\n"
         "  --version            show the version\n"
         "\n"
         "Exit code: 0 when every input was used, 1 when the report was made but some input\n"
         "was not used (its reason on standard error) or an output file could not be\n"
         "written, 2 for usage errors.\n";
}

int runReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     bool terminal) {
  Arguments a;
  // Every argument problem gets the same hint to read the help text.
  if (auto problem = parseArguments(args, a)) {
    err << kProgram << ": " << *problem << "\nTry '" << kProgram << " --help'.\n";
    return kReportUsageError;
  }
  if (a.help) {
    out << reportUsage();
    return kReportOk;
  }
  ReadOptions options;
  std::optional<std::string> keyProblem;
  // parseArguments rejects giving both options, so at most one of these two lines runs. With
  // neither option, options.key keeps the value ReadOptions gives it.
  if (!a.keyFile.empty()) keyProblem = datalog::checksumKeyFromFile(a.keyFile, options.key);
  if (!a.configFile.empty()) {
    keyProblem = datalog::checksumKeyFromConfiguration(a.configFile, options.key);
  }
  if (keyProblem) {
    err << kProgram << ": " << *keyProblem << "\n";
    return kReportUsageError;
  }
  options.sources = a.sources;
  options.features = a.features;
  UsageOptions usage;
  usage.period = a.byHour ? Period::kHour : Period::kDay;
  if (a.fromDay) {
    options.fromDay = *a.fromDay;
    // The first second of the first day.
    usage.from = *a.fromDay * kDay;
  }
  if (a.toDay) {
    options.toDay = *a.toDay;
    // An exclusive end, the start of the day after --to, so the whole last day counts; --to
    // 1970-01-02 gives 172800.
    usage.to = (*a.toDay + 1) * kDay;
  }
  Progress progress(err, terminal);
  // The lambda captures `progress` by reference. `progress` lives to the end of this function,
  // which is after readDataLogs returns.
  options.progress = [&progress](std::size_t done, std::size_t total) { progress(done, total); };

  UsageModel model(usage);
  // With no events stream, the sink only feeds the model.
  ReportSink sink(model, a.events ? &out : nullptr, a.format);
  ReadStats stats;
  // File-finding problems are counted into `stats` first; readDataLogs adds to those counts and
  // returns them.
  const std::vector<std::string> files = findDataLogs(a.inputs, err, stats);
  // Writes the CSV event header or opens the JSON events array before the first event is read.
  sink.begin();
  stats = readDataLogs(files, options, sink, err, stats);
  // Clears the progress text before anything else is written.
  progress.clear();
  // With --events, table or CSV output shows only the events. JSON always adds the usage, which
  // also closes the open events array.
  if (!a.events || a.format == Format::kJson) {
    writeUsage(out, model, a.format, a.byHour, stats, sink.printsJsonEvents());
  }
  // Flushes the report before any message on `err` that follows it.
  out.flush();
  bool outputFailed = false;
  std::string error;
  // `error` is shared by both writers; each one sets it only when it fails.
  if (!a.html.empty() && !writeHtmlPage(a.html, model, a.byHour, error)) {
    err << kProgram << ": the HTML page " << error << "\n";
    outputFailed = true;
  }
  if (!a.prometheus.empty() && !writePrometheusFile(a.prometheus, model, error)) {
    err << kProgram << ": the Prometheus file " << error << "\n";
    outputFailed = true;
  }
  // The summary also appears for cut sections delivered again and for unknown event shapes, but
  // only `problems` and a failed output file change the exit code.
  if (stats.problems > 0 || stats.cutDeliveredAgain > 0 || stats.unknownShapes > 0) {
    err << kProgram << ": " << stats.files << (stats.files == 1 ? " file, " : " files, ")
        << stats.sectionsUsed << " of " << stats.sections << " sections used, "
        << stats.sectionsFailed << " failed, " << stats.cutDeliveredAgain
        << " cut, delivered again, " << stats.unknownShapes << " event lines of unknown shape\n";
  }
  return stats.problems > 0 || outputFailed ? kReportIncomplete : kReportOk;
}

}  // namespace Quorin::report
