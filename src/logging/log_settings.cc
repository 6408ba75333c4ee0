/*
 * Maps severity, module and application numbers to names through constant tables searched in
 * order, so the first matching row wins. Also holds the storage and initial values of the
 * LogSettings atomics, and applySchemeWords, which turns scheme text into rotation bits.
 */
#include "logging/log_settings.h"

#include "core/strings.h"

namespace Quorin {

namespace {

struct SeverityRow {
  int number;
  const char* name;
};
// Two rows share kSeverityNone: parseSeverity accepts both names, while severityName returns
// "NONE" because that row comes first.
constexpr SeverityRow kSeverities[] = {
    {kSeverityNotice, "NOTICE"},     {kSeverityWarning, "WARNING"}, {kSeverityError, "ERROR"},
    {kSeverityCritical, "CRITICAL"}, {kSeverityFatal, "FATAL"},     {kSeverityNone, "NONE"},
    {kSeverityNone, "NOTHING"},
};

struct ModuleRow {
  int number;
  const char* key;      // lower-case name as read from file names and settings
  const char* display;  // name shown in log lines
};
// "log" is a second key for the logger module; both rows display "Logger".
constexpr ModuleRow kModules[] = {
    {kModuleCore, "core", "Core"},
    {kModuleConfiguration, "configuration", "Configuration"},
    {kModuleLogger, "logger", "Logger"},
    {kModuleLogger, "log", "Logger"},
    {kModuleProtocol, "protocol", "Protocol"},
    {kModuleTime, "time", "Time"},
    {kModuleLogGleaner, "loggleaner", "LogGleaner"},
};

struct ApplicationRow {
  int number;
  const char* name;
};
constexpr ApplicationRow kApplications[] = {
    {kApplicationLogGleaner, "LogGleaner"},
};

constexpr const char* kUnknownName = "<<Unknown>>";

}  // namespace

const char* severityName(int severity) {
  for (const auto& row : kSeverities) {
    if (row.number == severity) return row.name;
  }
  // Unlike the module and application lookups, an unknown severity gives an empty name.
  return "";
}

int parseSeverity(std::string_view name) {
  for (const auto& row : kSeverities) {
    if (name == row.name) return row.number;
  }
  return kSeverityInvalid;
}

int moduleNumber(std::string_view lowerName) {
  for (const auto& row : kModules) {
    if (lowerName == row.key) return row.number;
  }
  return kModuleUnknown;
}

const char* moduleDisplayName(int module) {
  for (const auto& row : kModules) {
    if (row.number == module) return row.display;
  }
  return kUnknownName;
}

const char* applicationName(int application) {
  for (const auto& row : kApplications) {
    if (row.number == application) return row.name;
  }
  return kUnknownName;
}

std::atomic<int> LogSettings::debugLevel_{5};
std::atomic<int> LogSettings::threshold_{0};
std::atomic<int> LogSettings::timeMode_{kTimeStampLocal};
std::atomic<int> LogSettings::scheme_{0};
std::atomic<long> LogSettings::sizeMb_{10};
std::atomic<int> LogSettings::interval_{0};
std::atomic<bool> LogSettings::initPending_{true};
std::atomic<bool> LogSettings::notices_{true};

void LogSettings::setDebugLevel(int level) {
  // Out-of-range values such as 6 or -1 are dropped silently and keep the previous level.
  if (level >= 0 && level <= 5) debugLevel_.store(level, std::memory_order_relaxed);
}

void LogSettings::setSeverityThreshold(int severity) {
  if (severity >= 0 && severity <= 5) threshold_.store(severity, std::memory_order_relaxed);
}

void LogSettings::setRotationScheme(int bits, bool orIn) {
  int old = scheme_.load(std::memory_order_relaxed);
  int now = orIn ? (old | bits) : bits;
  scheme_.store(now, std::memory_order_relaxed);
  // The init rotation is re-armed only when the bit goes from clear to set. For example, old 1
  // with bits 4 and orIn gives 5 and no re-arm, while old 4 with bits 1 gives 1 and re-arms.
  if ((now & kRotateInit) && !(old & kRotateInit)) setInitPending(true);
}

void LogSettings::reset() {
  debugLevel_ = 5;
  threshold_ = 0;
  timeMode_ = kTimeStampLocal;
  scheme_ = 0;
  sizeMb_ = 10;
  interval_ = 0;
  initPending_ = true;
  notices_ = true;
}

int applySchemeWords(int bits, std::string_view words) {
  for (const std::string& raw : split(words, ',')) {
    std::string word = toLower(trim(raw));
    // Words are trimmed, lower-cased and applied in order, so "none" clears only the bits set
    // before it. For example, "size, none, init" gives 1 whatever the starting bits.
    if (word == "none") {
      bits = 0;
    } else if (word == "init") {
      bits |= kRotateInit;
    } else if (word == "time") {
      bits |= kRotateTime;
    } else if (word == "size") {
      bits |= kRotateSize;
    }
  }
  return bits;
}

}  // namespace Quorin
