// The collector: one object per run that reads the configured FlexNet debug logs from
// where the previous run stopped and appends their license-event and server lines to the
// data logs. The entry point constructs it, calls configure() and then run().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collector/command_line.h"
#include "logging/log_commons.h"

namespace Quorin {

class ConfReader;
class LogMessenger;
class LoggerCentre;
class LoggerUnit;

// The process-wide data-log format version: 3 unless "flexcollectors_logversion" says
// otherwise when the collector is constructed. Read and written by the main thread only.
extern std::int32_t LogVersion;

// The objects the product's logging and configuration code needs for one program.
struct ApplicationRecord {
  std::string startupLogDirectory;  // filled by the logging start-up
  std::string debugLogFileName;     // the collector's own debug log, set by configure()
  std::int32_t applicationNumber = 0;
  std::int32_t moduleNumber = 0;
  // Created by configure(); empty before. Every log call of the collector goes through
  // `logger`.
  SmartPointer<LoggerCentre> centre;
  SmartPointer<LogMessenger> messenger;
  SmartPointer<LoggerUnit> logger;
  SmartPointer<ConfReader> confReader;
};

class LogGleaner {
 public:
  // Records the command line as (option, value) pairs and applies
  // "flexcollectors_logversion" to LogVersion (C decimal conversion: no digits gives 0).
  // Never fails.
  LogGleaner(int argc, const char* const* argv);
  virtual ~LogGleaner();
  LogGleaner(const LogGleaner&) = delete;
  LogGleaner& operator=(const LogGleaner&) = delete;

  // True when the collector is ready to run. Not able to configure itself yet: always
  // false, so the entry point reports "Unable to configure." with the usage text.
  bool configure();

  // True when every source was visited. Only called after configure() returned true.
  bool run();

  // The usage text: "LogGleaner usage", an empty line and the command synopsis, each
  // line ended by a newline. Logs at debug level 1 that it was written (once logging is
  // up).
  std::string usage();

  // The command-line pairs still to be consumed (the program path is not among them).
  const CommandLineArguments& arguments() const { return arguments_; }

 private:
  ApplicationRecord application_;

  CommandLineArguments arguments_;
  std::string domainName_;
  std::string workingDirectory_;
  std::string temporaryDirectory_;

  // Reader state of the debug log being read.
  bool serverStartSeen_ = false;
  bool dateSeen_ = false;
  std::int32_t lastHour_ = -1;
  std::int32_t lastMinute_ = -1;
  bool inRepeatedHour_ = false;

  // Status of the debug log being read and of the backup directory.
  std::int32_t sameTimeCount_ = 0;
  std::int32_t debugLogHash_ = 0;
  std::int64_t resumePosition_ = 0;
  std::string newestBackupFile_;
  std::int64_t backupNumberLow_ = 0;
  std::int64_t backupNumberHigh_ = 0;

  bool backupMode_ = false;
  std::string dataLogPrefix_;
  std::string dataLogSuffix_;
  std::int32_t readerCounterA_ = 0;
  std::int32_t readerCounterB_ = 0;
  LogCommons logCommons_;

  std::string includeExcludeFile_;
  std::string sourceType_ = "FlexLog";
  bool useFullyQualifiedNames_ = false;
};

}  // namespace Quorin
