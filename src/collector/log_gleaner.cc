/*
 * Holds the collector's construction, its failure bookkeeping, its summary formatting and its
 * logging forwarders. The constructor reads the command line and the log-version variable. The
 * forwarders pass each message to the logger unit; before configure() has created that unit, they
 * drop the message.
 */
#include "collector/log_gleaner.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <sstream>

#include "collector/debug_line_reader.h"
#include "config/conf_reader.h"
#include "core/strings.h"
#include "file/basic_file.h"
#include "logging/log_messenger.h"
#include "logging/logger_unit.h"

namespace Quorin {

namespace {

constexpr char kLogVersionVariable[] = "flexcollectors_logversion";
constexpr char kUsage[] =
    "LogGleaner usage\n"
    "\n"
    "LogGleaner [-c <configuration file>] <FlexLM log file>\n";

}  // namespace

// Default format version; the constructor may replace it.
std::int32_t LogVersion = 3;

LogGleaner::LogGleaner(int argc, const char* const* argv)
    : arguments_(parseCommandLine(argc, argv)) {
  // A variable set to an empty text counts as unset, as on Windows, where setting a
  // variable to nothing removes it.
  if (const char* version = std::getenv(kLogVersionVariable); version && *version) {
    // Out-of-range numbers saturate at the int32 limits, as a 32-bit atol does, instead of
    // wrapping into a small version ("4294967297" must not read as 1).
    LogVersion = static_cast<std::int32_t>(
        std::clamp<long>(parseLong(version), std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max()));
  }
}

// The output is abandoned without a trailer before the debug log is closed.
LogGleaner::~LogGleaner() {
  abandonOutputFile();
  closeDebugFile();
}

void LogGleaner::recordSourceFailure(const LogSource& source, const std::string& file,
                                     const std::string& cause) {
  // Matched by name, not by object.
  for (const auto& f : failures_) {
    if (f.source == source.name) return;
  }
  failures_.push_back({source.name, file, cause});
}

void LogGleaner::currentSourceFailed(const std::string& file, const std::string& cause) {
  // Outside a source visit currentSource_ is null and nothing is recorded.
  if (currentSource_) recordSourceFailure(*currentSource_, file, cause);
}

// A source "s" failing on "d.log" with cause "cannot open" gives: LogGleaner: source "s": "d.log":
// cannot open.
std::string LogGleaner::failureLine(const SourceFailure& failure) {
  return "LogGleaner: source \"" + failure.source + "\": \"" + failure.file +
         "\": " + failure.cause;
}

std::string LogGleaner::summaryLine(const SourceSummary& summary) {
  std::ostringstream s;
  s << "source \"" << summary.source << "\": " << summary.linesRead << " lines read, "
    << summary.linesWritten << " written to " << summary.dataLogs.size()
    << (summary.dataLogs.size() == 1 ? " data log" : " data logs");
  for (std::size_t i = 0; i < summary.dataLogs.size(); ++i) {
    const std::string& path = summary.dataLogs[i];
    // Only the file name is shown. find_last_of gives npos for a bare name, and npos plus one
    // wraps to 0, which keeps the whole text.
    s << (i == 0 ? " (" : ", ") << path.substr(path.find_last_of("\\/") + 1);
  }
  if (!summary.dataLogs.empty()) s << ")";
  if (summary.statusPosition < 0) {
    s << ", status unchanged";
  } else {
    s << ", status at " << summary.statusPosition << " of " << summary.logSize << " bytes";
    // The percentage uses integer division, so 2560 of 5120 gives 50. A zero size prints no
    // percentage, which avoids dividing by zero.
    if (summary.logSize > 0) s << " (" << summary.statusPosition * 100 / summary.logSize << "%)";
  }
  // Fixed notation with two decimals, for example 0.01 s.
  s << ", " << std::fixed << std::setprecision(2) << summary.seconds << " s";
  return s.str();
}

std::string LogGleaner::usage() {
  std::string text = kUsage;
  // Logs nothing before configure() has set up the logger; see debug.
  debug(1, "Wrote USAGE to stdout.");
  return text;
}

// Each forwarder below checks the logger first, because messages may arrive before configure() or
// after it failed.
void LogGleaner::debug(int level, const std::string& text) const {
  if (application_.logger) application_.logger->debug(level, text);
}

void LogGleaner::debug(int level, const std::string& format,
                       const QuorinCorelib::ParamStream& params) const {
  if (application_.logger) application_.logger->debug(level, format, params);
}

void LogGleaner::notice(int number) const {
  if (application_.logger) application_.logger->notice(number);
}

void LogGleaner::warning(int number, const QuorinCorelib::ParamStream& params) const {
  if (application_.logger) application_.logger->warning(number, params);
}

void LogGleaner::error(int number, const QuorinCorelib::ParamStream& params) const {
  if (application_.logger) application_.logger->error(number, params);
}

void LogGleaner::fatal(int number, const QuorinCorelib::ParamStream& params) const {
  if (application_.logger) application_.logger->fatal(number, params);
}

}  // namespace Quorin
