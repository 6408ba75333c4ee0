// Start-up of the program's logging: reads the start-up values from the registry,
// installs the messenger that writes the debug log and forwards catalogue messages, and
// creates the program's LoggerUnit. The configuration file's logging keys are applied
// later through a hook, so this room does not depend on the configuration reader.
#pragma once

#include <functional>
#include <string>

#include "logging/log_messenger_ipc.h"
#include "logging/logger_agent_file.h"
#include "logging/logger_unit.h"

namespace Quorin {

struct LoggingOptions {
  int application = kApplicationLogGleaner;
  int module = kModuleLogGleaner;
  // The debug log's file name inside the log directory.
  std::string fileName = "Quorin_Debug.log";
  // The log directory; empty reads the registry value "StartupLogDir".
  std::string directory;
  // Applies the configuration file's logging keys; run by a later startLogging call
  // once the unit exists. May be empty.
  std::function<void()> configure;
  // The receiver of forwarded catalogue messages.
  std::string endpoint = LogMessengerIPC::kEndpoint;
};

// First call: sets up the pipeline as described above and returns true. Prints "ERROR!!!"
// on standard output when no directory is given and none is registered, and logs to
// the file name in the current directory then. Later calls only run `configure`.
// Not thread-safe against itself; call it from the main thread.
bool startLogging(const LoggingOptions& options);

// The program's unit, centre and file writer; null before startLogging.
SmartPointer<LoggerUnit> loggingUnit();
SmartPointer<LoggerCentre> loggingCentre();
SmartPointer<LoggerAgentFile> loggingAgent();

// The current log directory (with a trailing separator, or empty) and file name.
std::string loggingDirectory();
std::string loggingFileName();

// Moves the debug log to `directory` (normalised, trailing separator added); the file
// keeps its name. Returns false before startLogging or when the writer refuses.
bool moveLogDirectory(const std::string& directory);

// Tears the pipeline down: the unit writes its farewell and, once no other owner holds
// them, the writer closes the file with its closing notice. The program calls it before
// it exits (lines are flushed one by one, so nothing is lost without it, only the
// farewell and closing notice). The settings stay as they are.
void stopLogging();

// `path` with its separators normalised and a trailing separator; empty stays empty.
std::string normaliseLogDirectory(const std::string& path);

}  // namespace Quorin
