// The front of the logging pipeline: each component owns a LoggerUnit of its module and
// logs debug texts (filtered by the debug level) and catalogue messages (filtered by the
// severity threshold) through it. Units share a LoggerCentre, which stamps each entry
// and passes its wire form to the messenger.
#pragma once

#include <memory>
#include <string>

#include "core/param_stream.h"
#include "logging/log_messenger.h"
#include "logging/log_record.h"
#include "logging/log_settings.h"

namespace Quorin {

class LoggerCentre {
 public:
  // `messenger` may be null: entries are then refused (false).
  LoggerCentre(int application, SmartPointer<LogMessenger> messenger)
      : application_(application), messenger_(std::move(messenger)) {}

  // Stamps a debug text with the time and calling thread and hands it on. Returns the
  // messenger's result. Thread-safe.
  bool debug(int module, int level, const std::string& text);
  // Same for catalogue message `number` with its parameter stream.
  bool message(int module, int severity, int number, const QuorinCorelib::ParamStream& params);

  int application() const { return application_; }
  const SmartPointer<LogMessenger>& messenger() const { return messenger_; }

 private:
  // A record of this centre's application stamped with now, the time-stamp mode and the
  // calling thread.
  LogRecord newRecord(LogRecord::Kind kind, int module) const;
  bool send(const LogRecord& record);

  int application_;
  SmartPointer<LogMessenger> messenger_;
};

class LoggerUnit {
 public:
  // Writes "LoggerUnit: Created logger for the <module> module." at debug level 1.
  // `centre` may be null: calls are accepted and return false.
  LoggerUnit(int module, SmartPointer<LoggerCentre> centre);
  // Writes the matching "Destroyed" text. Never throws.
  ~LoggerUnit();
  LoggerUnit(const LoggerUnit&) = delete;
  LoggerUnit& operator=(const LoggerUnit&) = delete;

  // All calls: true when written or filtered out, false when there is no centre or the
  // sink failed. Thread-safe.

  // A debug text of `level`, passed when level <= the debug level.
  bool debug(int level, const std::string& text);
  // The same with `format` filled from `params` by the "%" formatter.
  bool debug(int level, const std::string& format, const QuorinCorelib::ParamStream& params);

  // Catalogue messages, passed when the severity threshold is at most their severity.
  bool notice(int number);
  bool warning(int number, const QuorinCorelib::ParamStream& params);
  bool error(int number);
  bool error(int number, const QuorinCorelib::ParamStream& params);
  bool fatal(int number, const QuorinCorelib::ParamStream& params);

  int module() const { return module_; }
  const SmartPointer<LoggerCentre>& centre() const { return centre_; }

 private:
  bool message(int severity, int number, const QuorinCorelib::ParamStream& params);

  int module_;
  SmartPointer<LoggerCentre> centre_;
};

// The seconds now, as log entries are stamped (the program's clock).
std::int32_t logNow();

}  // namespace Quorin
