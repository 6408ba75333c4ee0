/*
 * Implements the front of the logging pipeline. LoggerUnit filters by the process-wide debug level
 * or severity threshold and forwards to a shared LoggerCentre, which builds a LogRecord stamped
 * with application, time, time-stamp mode and thread, encodes it and hands it to the messenger. An
 * entry that is filtered out counts as success; a missing centre or messenger gives false.
 */
#include "logging/logger_unit.h"

#include "platform/process_info.h"

namespace Quorin {

namespace {
constexpr const char* kCreated = "LoggerUnit: Created logger for the %s module.";
constexpr const char* kDestroyed = "LoggerUnit: Destroyed logger for the %s module.";
}  // namespace

bool LoggerCentre::send(const LogRecord& record) {
  // Without a messenger nothing is encoded and the entry is refused.
  if (!messenger_) return false;
  return messenger_->handle(encodeRecord(record));
}

LogRecord LoggerCentre::newRecord(LogRecord::Kind kind, int module) const {
  LogRecord r;
  r.kind = kind;
  r.application = application_;
  r.module = module;
  r.time = logNow();
  r.timeStampMode = LogSettings::timeStampMode();
  r.thread = currentThreadId();
  return r;
}

bool LoggerCentre::debug(int module, int level, const std::string& text) {
  LogRecord r = newRecord(LogRecord::kDebug, module);
  r.debugLevel = level;
  r.text = text;
  return send(r);
}

bool LoggerCentre::message(int module, int severity, int number,
                           const QuorinCorelib::ParamStream& params) {
  LogRecord r = newRecord(LogRecord::kMessage, module);
  r.severity = severity;
  r.messageNumber = number;
  r.text = params.text();
  return send(r);
}

LoggerUnit::LoggerUnit(int module, SmartPointer<LoggerCentre> centre)
    : module_(module), centre_(std::move(centre)) {
  // Sent at level 2, so it appears only when the debug level is 2 or higher.
  debug(2, kCreated, QuorinCorelib::params(moduleDisplayName(module_)));
}

LoggerUnit::~LoggerUnit() {
  try {
    debug(2, kDestroyed, QuorinCorelib::params(moduleDisplayName(module_)));
  } catch (...) {
    // A destructor must not throw; the line is lost, nothing else is.
  }
}

bool LoggerUnit::debug(int level, const std::string& text) {
  // The level is checked before any centre work: level 3 against debug level 2 returns true at
  // once.
  if (level > LogSettings::debugLevel()) return true;
  if (!centre_) return false;
  return centre_->debug(module_, level, text);
}

bool LoggerUnit::debug(int level, const std::string& format,
                       const QuorinCorelib::ParamStream& params) {
  // Filtering comes first, so a call that is filtered out never runs the "%" formatter.
  if (level > LogSettings::debugLevel()) return true;
  if (!centre_) return false;
  return centre_->debug(module_, level, QuorinCorelib::formatPercent(format, params));
}

bool LoggerUnit::message(int severity, int number, const QuorinCorelib::ParamStream& params) {
  // Passes when severity is at least the threshold. A severity equal to the threshold is sent.
  if (LogSettings::severityThreshold() > severity) return true;
  if (!centre_) return false;
  return centre_->message(module_, severity, number, params);
}

// Messages without parameters pass an empty stream.
bool LoggerUnit::notice(int number) { return message(kSeverityNotice, number, {}); }
bool LoggerUnit::warning(int number, const QuorinCorelib::ParamStream& params) {
  return message(kSeverityWarning, number, params);
}
bool LoggerUnit::error(int number) { return message(kSeverityError, number, {}); }
bool LoggerUnit::error(int number, const QuorinCorelib::ParamStream& params) {
  return message(kSeverityError, number, params);
}
bool LoggerUnit::fatal(int number, const QuorinCorelib::ParamStream& params) {
  return message(kSeverityFatal, number, params);
}

}  // namespace Quorin
