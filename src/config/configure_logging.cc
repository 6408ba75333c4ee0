/*
 * Moves the debug log to the configured directory and copies the logging keys into LogSettings.
 * The directory is handled first; then each key is read into a local that holds a default, so a
 * missing key gives that default. The hook is a lambda that reads the shared pointer only when it
 * runs.
 */
#include "config/configure_logging.h"

#include <climits>
#include <filesystem>
#include <system_error>

#include "config/conf_reader.h"
#include "core/strings.h"
#include "logging/log_settings.h"
#include "logging/logging_start.h"
#include "time/time_span.h"

namespace Quorin {

namespace {

void configureLogDirectory(const ConfReader& reader) {
  std::string dir;
  // A missing, invalid or empty key leaves the log where it is.
  if (reader.getDirName("Quorin.directories.log", dir) != CONF_OK || dir.empty()) return;
#ifdef _WIN32
  // File names are case-insensitive there; one spelling keeps the comparison below true.
  dir = toLower(dir);
#endif
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // This covers a path that is blocked by an existing file: create_directories fails quietly
  // through ec, and the check then fails.
  if (!std::filesystem::is_directory(dir, ec)) return;  // cannot be created: key ignored
  // The log is moved only when the normalised path differs from the current one, so running this
  // again with the same key moves nothing.
  if (normaliseLogDirectory(dir) != loggingDirectory()) moveLogDirectory(dir);
}

}  // namespace

void configureLogging(const ConfReader* reader) {
  if (!reader) return;
  configureLogDirectory(*reader);

  std::string time = "local";
  reader->getString("log.time", time, true);
  // Any word other than "local" or "zulu", such as "utc", selects kTimeStampOther.
  LogSettings::setTimeStampMode(time == "local"  ? kTimeStampLocal
                                : time == "zulu" ? kTimeStampZulu
                                                 : kTimeStampOther);

  std::string scheme;
  if (reader->getString("log.rotation.scheme", scheme, true, true) == CONF_OK) {
    LogSettings::setRotationScheme(applySchemeWords(0, scheme));
  }
  TimeSpan interval;
  reader->getTimeSpan("log.rotation.time", interval);
  // A missing key leaves the default TimeSpan, which the header documents as no rotation interval.
  LogSettings::setRotationInterval(interval.seconds());
  long size = 0;
  reader->getInteger("log.rotation.size", size);
  LogSettings::setRotationSize(size);

  std::string severity = "NOTICE";
  reader->getString("log.global.severity", severity, true);
  // Names that parseSeverity does not know give a value above kSeverityNone, which keeps the old
  // threshold.
  if (const int s = parseSeverity(severity); s <= kSeverityNone) {
    LogSettings::setSeverityThreshold(s);
  }
  long level = 0;
  reader->getInteger("log.global.debug-level", level);
  // A missing key leaves level at 0, which is set. A value outside 0 to 5 changes nothing.
  if (level >= 0 && level <= 5) LogSettings::setDebugLevel(static_cast<int>(level));
}

std::function<void()> configureLoggingHook(const std::shared_ptr<ConfReader>& slot) {
  // The lambda captures the shared_ptr by reference, so it uses whatever reader the slot holds at
  // call time, including one assigned after the hook was made.
  return [&slot] { configureLogging(slot.get()); };
}

}  // namespace Quorin
