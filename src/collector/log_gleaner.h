// The collector: one object per run that reads the configured FlexNet debug logs from
// where the previous run stopped and appends their license-event and server lines to the
// data logs. The entry point constructs it, calls configure() and then run().
//
// The work is split by job over several files: configure.cc (the configuration),
// status_files.cc (status and backup-status files, the debug log's identity),
// data_log_output.cc (the data-log files), event_reader.cc (reading and dating lines),
// start_search.cc (where a run starts in a log it does not know), run_loop.cc (the run).
// Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "collector/command_line.h"
#include "collector/debug_line_reader.h"
#include "collector/log_source.h"
#include "core/param_stream.h"
#include "crypto/section_checksum.h"
#include "logging/log_commons.h"
#include "time/date_time.h"

namespace Quorin {

class BasicFile;
class ConfReader;
class DebugLineReader;
class LogMessenger;
class LoggerCentre;
class LoggerUnit;
struct LineFacts;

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

// stringHash37: h = h * 37 + b over the bytes taken as signed chars, wrapping at 32 bits,
// starting from `seed` (0 for the hash of a text; a running hash continues with it).
std::int32_t stringHash37(std::string_view text, std::int32_t seed = 0);

// Continues `seed` with one line: a hash of all its bytes and its length. Only the lines
// of one time are hashed, so hashing every byte costs little, and lines that differ
// only near their end (a long user or display name) are told apart.
std::int32_t lineHash(std::string_view line, std::int32_t seed);
// The same over the first 48 bytes of the line only, as status files of earlier versions
// hold it: a status written before the change is still recognised.
std::int32_t lineHashOfFirstBytes(std::string_view line, std::int32_t seed);

// The two numbers of a rotated log's name ("license_12_3.log" gives 12 and 3): its
// second and third "_"-separated fields; fewer fields give 0 and 0.
std::pair<std::int64_t, std::int64_t> backupFileNumbers(const std::string& path);

// The numbers of a status file's line "<first>_<second>"; 0 and 0 when it holds none.
std::pair<std::int64_t, std::int64_t> backupsOfStatusLine(std::string_view line);

class LogGleaner {
 public:
  // Records the command line as (option, value) pairs and applies
  // "flexcollectors_logversion" to LogVersion (C decimal conversion: no digits gives 0).
  // Never fails.
  LogGleaner(int argc, const char* const* argv);
  virtual ~LogGleaner();
  LogGleaner(const LogGleaner&) = delete;
  LogGleaner& operator=(const LogGleaner&) = delete;

  // Starts the collector's logging, reads the configuration file ("-c" or
  // "loggleaner.conf" of the configuration directory) and builds the sources. True when
  // the collector is ready to run; on false the reason is logged (and, for problems a
  // user must fix, written to standard error).
  bool configure();

  // One collection pass over every source, in configuration order. True when every
  // source was visited (a failing source is logged and does not change the result);
  // false only when the run could not start at all.
  bool run();

  // A source that this run could not collect completely.
  struct SourceFailure {
    std::string source;  // the source's name
    std::string file;    // the file at fault: debug log, rotated copy, status file, data log
    std::string cause;   // what went wrong, in the words of the collector's debug log
  };

  // Records that `source` could not be collected completely in this run because of
  // `file`, for the reason `cause`. Every failure of a source goes through here. Logs
  // nothing: the caller has logged its own message. The first failure of a source is
  // kept and later ones of the same run are dropped (they are mostly its consequences).
  // The entry point turns any recorded failure into exit code 2 and writes one line per
  // failed source on standard error (failureLine). Not thread-safe (main thread only).
  void recordSourceFailure(const LogSource& source, const std::string& file,
                           const std::string& cause);
  // The failures recorded so far, one per source, in the order they happened.
  const std::vector<SourceFailure>& sourceFailures() const { return failures_; }
  // The standard-error line of a failure: "LogGleaner: source "<name>": "<file>": <cause>".
  static std::string failureLine(const SourceFailure& failure);

  // Looks at the configuration as a run would need it, without reading any debug log
  // or writing anything of a run (no data log, status or lock): per source whether its
  // debug log exists and can be read and how big it is, whether its backup folder can
  // be listed and how many rotated logs it holds, whether its status file can be used and
  // how far it has read. One line per source and a last line go to `out`. True when no
  // source has a problem. Call after configure() returned true.
  bool check(std::ostream& out);

  // What the run did for one source: lines read from its debug logs and written to data
  // logs, the data logs it wrote to, where its status stands and how long it took.
  struct SourceSummary {
    std::string source;
    std::int64_t linesRead = 0;
    std::int64_t linesWritten = 0;
    std::vector<std::string> dataLogs;
    std::int64_t statusPosition = -1;  // -1: no status was written
    std::int64_t logSize = -1;         // the live debug log's size, -1 when unknown
    double seconds = 0;
  };
  // One summary per source visited by run(), in configuration order.
  const std::vector<SourceSummary>& summaries() const { return summaries_; }
  // The summary as one line: "source "s1": 120 lines read, 80 written to 2 data logs,
  // status at 5120 of 5120 bytes (100%), 0.01 s".
  static std::string summaryLine(const SourceSummary& summary);

  // Set by configure() from the command line: "--check" and "-v"/"--verbose".
  bool checkRequested() const { return checkRequested_; }
  bool verbose() const { return verbose_; }

  // The usage text: "LogGleaner usage", an empty line and the command synopsis, each
  // line ended by a newline. Logs at debug level 1 that it was written (once logging is
  // up).
  std::string usage();

  // The command-line pairs still to be consumed (the program path is not among them).
  const CommandLineArguments& arguments() const { return arguments_; }
  const std::vector<LogSource>& sources() const { return sources_; }
  const std::vector<IncludeExcludeRule>& includeExcludeRules() const { return rules_; }

  // Reads include/exclude rules from `fileName` (appending to the rules). False when
  // the file cannot be opened.
  bool loadIncludeExclude(const std::string& fileName);

  // The two numbers of a rotated copy of a debug log (see backupFileNumbers).
  using BackupNumbers = std::pair<std::int64_t, std::int64_t>;

  // What one reading of a debug log needs besides the log itself.
  struct LogTask {
    // The status file that the reading continues from and writes; empty: the source's.
    std::string statusPath;
    // The numbers of the newest rotated copy whose lines lie before this log's: stored
    // with the status, so that moving from the copies to the live log is one change of
    // the status file.
    BackupNumbers backupsDone{0, 0};
    // The status file is a retry file of a copy that could not be read: empty, it means
    // that no status was known then.
    bool retry = false;
  };

  // Reads one debug log of `source` from where the last run stopped (or from a start
  // search) to its end and writes its status. `isBackup` marks a rotated copy: it is
  // read to its very end and never by the live log's position alone. False when the log
  // could not be read or written; its status is then left as it was.
  bool processDebugFile(const LogSource& source, const std::string& path, bool isBackup,
                        const LogTask& task);
  bool processDebugFile(const LogSource& source, const std::string& path, bool isBackup) {
    return processDebugFile(source, path, isBackup, LogTask{});
  }

  // One source: the rotated copies that earlier runs could not read, those no run read
  // yet, then the live log. False when any of them failed (each failure is logged with
  // the file's name); a copy that fails does not keep the others or the live log from
  // being read, and is tried again by later runs.
  bool visitSource(const LogSource& source);

 private:
  friend class LogGleanerTestPeer;

 public:
  struct CivilDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    bool operator==(const CivilDate&) const = default;
  };

 private:

  // The state that dates the lines of a log: the last line's time, what the day logic
  // needs of it, and how many lines in a row carried that time.
  // Values of ReaderState::lastHour that steer the next lineTime: -1 the hour is not
  // known (taken from the last record time), -2 a line before a found date may lie on the
  // day before, -3 the line lies on the day of the last record time.
  static constexpr std::int32_t kBackMark = -2;
  static constexpr std::int32_t kSameDayMark = -3;

  struct ReaderState {
    DateTime lastRecordTime{std::int64_t{0}};
    std::int32_t lastHour = -1;
    std::int32_t lastMinute = -1;
    std::int32_t lastSecond = -1;
    bool inRepeatedHour = false;
    bool serverStartSeen = false;
    bool dateSeen = false;
    std::int32_t sameTimeCount = 0;
    // lineHash over those lines: tells whether lines of that time
    // found in another copy of the log are the ones collected.
    std::int32_t sameTimeHash = 0;
    // The newest rotated copy whose lines lie before this log's (stored with the status).
    BackupNumbers backupsDone{0, 0};
  };

  // The lines of the debug log that share one time: the hash of those before `from`
  // (`seed`) and the offset from which the rest lie, up to where the run stands.
  struct SameTimeLines {
    std::int32_t seed = 0;
    std::int64_t from = 0;
  };
  // The hash of those lines up to `end`: `seed` continued with the lines between `from`
  // and `end`, read again from the debug log.
  std::int32_t sameTimeHash(const SameTimeLines& lines, std::int64_t end) const;

  // Counts `line`, just dated, into the run of lines that share its time.
  static void countLine(ReaderState& state, const DateTime& previous, const std::string& line);

  // Logging through the collector's unit; nothing happens before logging is up.
  void debug(int level, const std::string& text) const;
  void debug(int level, const std::string& format, const QuorinCorelib::ParamStream& params) const;
  void notice(int number) const;
  void warning(int number, const QuorinCorelib::ParamStream& params) const;
  void error(int number, const QuorinCorelib::ParamStream& params) const;
  void fatal(int number, const QuorinCorelib::ParamStream& params) const;

  // configure.cc
  void loadLogMessages();
  bool configureSource(const std::string& childName, const std::string& hostName,
                       const std::string& architecture, const std::string& osName);
  void reportConfigurationProblem(const std::string& text);

  // Where the next run continues when this one stops after a given line: the offset of
  // the line after it, its time and the count and hash of the lines of that time.
  struct Resume {
    std::int64_t position = 0;
    DateTime time{std::int64_t{0}};
    std::int32_t count = 0;
    std::int32_t hash = 0;
  };

  // status_files.cc
  std::string statusFileName(const LogSource& source) const;
  // The status text for a resume at `position` with the reader state's time, count and
  // hash; false when the debug log's bytes before the position cannot be read.
  bool statusText(std::int64_t position, std::string& content);
  // The status text of `resume`.
  bool resumeText(const Resume& resume, std::string& content);
  // Writes the following status ("<status>.next") just before a section's trailer: the
  // status of `resume` (after the section), valid once the data log `dataLog` holds
  // `endSize` bytes that end with the trailer, and the status before the section
  // (precedingText_) for when it does not. A run killed after the trailer but before the
  // next status continues after the section; one killed before it repeats the section.
  bool saveFollowingStatus(const Resume& resume, const std::string& dataLog,
                           std::int64_t endSize);
  // Which status of the following status file at `path` holds: the line it starts at
  // (0 when the trailer reached the data log, that of the status before the section when
  // not), or kNoFollowingStatus when the file is no following status.
  static constexpr std::size_t kNoFollowingStatus = static_cast<std::size_t>(-1);
  std::size_t followingStatusLine(const std::string& path);
  // Which status a reading continues from: the following status when its section's
  // trailer reached the data log, else the furthest along of the status before that
  // section and the status file for the same log.
  struct StatusChoice {
    bool exists = false;
    std::string path;
    std::size_t firstLine = 0;
  };
  StatusChoice chooseStatus(const std::string& statusPath);
  // The lines of the status that `choice` names; empty when it cannot be read.
  static std::vector<std::string> statusLines(const StatusChoice& choice);
  std::string backupStatusFileName(const LogSource& source) const;
  // Reads the status that begins at line `firstLine` of the file.
  bool loadStatus(const std::string& path, std::size_t firstLine = 0);
  // Writes the status for a resume at `position` with the current reader state, through
  // a temporary file renamed over the old one; with `durable` it reaches the disk before
  // the rename. Nothing is written when the content is what the file already holds.
  bool saveStatus(const std::string& path, std::int64_t position, bool durable);
  bool loadBackupStatus(const std::string& path);
  bool saveBackupStatus(const std::string& path, std::int64_t first, std::int64_t second);
  void getBackupFiles(const LogSource& source);
  std::int32_t debugHash();
  // stringHash37 of the (up to 200) bytes before `position`; 0 at the start.
  bool tailHash(std::int64_t position, std::int32_t& hash);

  // data_log_output.cc
  std::string outputFileName() const;
  bool openOutputFile();
  bool writeLine(const std::string& text);
  bool writeTimestampLine();
  // "@END=" with `endTime`, the checksum line, the section checksum reset; then the file
  // is flushed (with `durable`, to the disk) and closed. With `following`, its following
  // status is written before the trailer. False when any of it failed.
  bool finishOutputFile(const DateTime& endTime, bool durable, const Resume* following);
  // Brings the data logs finished without reaching the disk, and the folder entries of
  // new ones, to the disk: a status that reaches the disk covers their lines. False
  // (logged) when that failed.
  bool syncEarlierDataLogs();
  // Closes the output without a trailer (after a failure) and resets the checksum.
  void abandonOutputFile();
  // Hands the pending lines to the output file; false when that write failed.
  bool flushOutput();
  // Feeds the pending lines not yet fed to the section checksum.
  void feedChecksum();
  void setCustomer();

  // event_reader.cc
  bool readEvents(const std::string& sourceName, bool timestampCorrection, bool skipIgnored,
                  bool requiredOnly);
  // The absolute time of `line`; `ownTime` tells whether the line carries a time of its
  // own. Updates the reader state.
  DateTime lineTime(const std::string& line, bool& ownTime);
  DateTime lineTime(const std::string& line, const LineFacts& facts, bool& ownTime);
  void learnVendor(const std::string& line);
  // The local date of `t` in its zone, remembered for the last instant asked about.
  CivilDate localDate(const DateTime& t);
  // The instant of local time `tod` seconds into `date` in `zone`, when that day has no
  // daylight change (false otherwise: the caller converts the fields itself).
  bool wallClock(const CivilDate& date, const TimeZone& zone, int tod, DateTime& out);
  void resetTimeCaches();
  // True when a debug log is open for reading; otherwise logs catalogue message 19 with
  // `checkPoint`, the number that tells which step found none.
  bool debugLogReady(int checkPoint) const;
  // The next line of the debug log being read; a read error is logged with its name.
  DebugLineReader::Result nextLine(std::string& line);
  bool includeLine(const std::string& sourceName, const std::string& line) const;
  // After a day's trailer: the status that resumes at the line that opened the new day.
  bool checkpoint(const Resume& resume, bool durable);
  // True (and the clock restarted) when the last checkpoint that reached the disk is a
  // second or more ago.
  bool durableCheckpointDue();

  // data_log_resume.cc
  // For a log without a status: sets the reader state to the last line of the newest
  // complete section of the source's data logs (its time, and the count and hash of the
  // lines of that time), so that a search by time starts after it. False when no data
  // log holds such a line.
  bool resumeFromDataLogs(const LogSource& source);

  // start_search.cc
  bool searchByTime();
  bool searchLastClockTime();
  bool searchByDate();
  bool searchVendorName();
  void learnServer(const std::string& line);

  // run_loop.cc
  // The whole status path of one log: hash, status, start search, reader, status.
  bool readDebugFile(const LogSource& source, const std::string& path, bool isBackup,
                     const LogTask& task);
  // From the start position on: the lines to the end, then the status.
  bool finishReading(const LogSource& source, const std::string& followingPath, bool isBackup);
  void closeDebugFile();
  // Visits one source and keeps its summary.
  void processSource(const LogSource& source);

  // recordSourceFailure for the source being read; nothing outside a source.
  void currentSourceFailed(const std::string& file, const std::string& cause);

  // Takes the options from the command line pairs: "-c <file>" (the first), "--check",
  // "-v"/"--verbose". Unknown options are named on standard error and ignored. False
  // (with the reason on standard error) for "-c" without a file.
  bool readOptions(std::string& configurationFile);
  // Reads the configuration file into the reader; false with the reason on standard
  // error when the file is missing, no regular file, too large, unreadable or has a
  // syntax error.
  bool readConfigurationFile(const std::string& configurationFile);
  // Names on standard error and in the debug log every key under "loggleaner" and under
  // each source that the collector does not know, with the nearest known key.
  void warnUnknownKeys();

  // The retry file of the rotated copy with `numbers`, and the numbers of a retry file.
  std::string retryFileName(const LogSource& source, const BackupNumbers& numbers) const;
  // Records that the rotated copy `numbers` must be read by a later run, from the status
  // in force now. False when that could not be written.
  bool saveRetry(const LogSource& source, const BackupNumbers& numbers);

  ApplicationRecord application_;
  std::vector<SourceFailure> failures_;
  std::vector<SourceSummary> summaries_;
  SourceSummary* summary_ = nullptr;  // the source being visited, null outside run()
  bool checkRequested_ = false;
  bool verbose_ = false;
  std::string configurationFile_;

  CommandLineArguments arguments_;
  std::vector<LogSource> sources_;
  const LogSource* currentSource_ = nullptr;
  std::string domainName_;
  std::string workingDirectory_;
  std::string temporaryDirectory_;
  std::unique_ptr<BasicFile> debugFile_;
  std::unique_ptr<DebugLineReader> lineReader_;

  ReaderState state_;

  // Status of the debug log being read.
  std::int32_t debugLogHash_ = 0;
  std::int64_t resumePosition_ = 0;
  // The hash of the bytes before the resume position, and of the last lines of one time,
  // when the status file had them.
  std::optional<std::int32_t> resumeTailHash_;
  std::optional<std::int32_t> storedSameTimeHash_;
  std::string statusPath_;
  // The status file's content as last read or written, so an unchanged status is not
  // written again.
  std::string savedStatus_;
  // The status texts around the section being written: before it, and after it once its
  // trailer is written.
  std::string precedingText_;
  std::string followingText_;
  // The last searchByDate found no line with a date (not a read error).
  bool noDateFound_ = false;

  // Rotated copies of the debug log: the list, ordered by their two numbers, and the
  // numbers of the newest one read by an earlier run.
  std::vector<std::string> backupFiles_;
  std::string newestBackupFile_;
  std::int64_t backupNumberFirst_ = 0;
  std::int64_t backupNumberSecond_ = 0;

  std::string dataLogPrefix_;
  std::string dataLogSuffix_;
  std::unique_ptr<BasicFile> outputFile_;
  // Data logs finished since the last status that reached the disk, without reaching it
  // themselves, and whether a data log was created since (its folder entry).
  std::vector<std::string> unsyncedDataLogs_;
  bool dataLogCreated_ = false;
  // Lines written but not yet handed to the output file: written in large pieces. The
  // first `checksumFed_` bytes of it went into the section checksum already.
  std::string outputPending_;
  std::size_t checksumFed_ = 0;
  SectionChecksum checksum_;
  SmartPointer<LogCommons> logCommons_ = std::make_shared<LogCommons>();

  std::string includeExcludeFile_;
  std::vector<IncludeExcludeRule> rules_;
  std::string sourceType_ = "FlexLog";
  bool useFullyQualifiedNames_ = false;
  // What lineTime last worked out: the local date of an instant, and the first instant of
  // a local day without daylight change.
  // Both hold for the zone of the debug log being read: resetTimeCaches() forgets them.
  struct {
    std::int64_t seconds = -1;
    CivilDate date;
  } dateCache_;
  struct {
    bool valid = false;
    CivilDate date;
    std::int64_t start = 0;
    bool uniform = false;
  } dayCache_;
  // Whether daylight time is in force, with one year's bounds of one zone kept.
  class DstClock {
   public:
    bool at(const TimeZone& zone, std::int64_t t);

   private:
    std::int64_t from_ = 0, to_ = 0;  // the UTC year the bounds are for
    bool never_ = true;
    std::int32_t start_ = 0, end_ = 0;
  } dstClock_;
  // Checkpoints since the last one that reached the disk.
  std::int64_t lastDurableCheckpoint_ = 0;
};

}  // namespace Quorin
