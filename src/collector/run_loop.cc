// One collection pass: for every source, the rotated copies of its debug log that no
// earlier run read, then the live log, each from where the last run stopped.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "collector/debug_line_reader.h"
#include "collector/log_gleaner.h"
#include "file/basic_file.h"
#include "file/file_functions.h"
#include "platform/file_system.h"

namespace Quorin {

namespace {

constexpr char kRunLockName[] = "loggleaner.lock";
constexpr std::size_t kStreamBuffer = 64 * 1024;
constexpr char kFollowingSuffix[] = ".next";
constexpr char kRetryInfix[] = "-retry-";

// The part of a path after its last "\\" or "/".
std::string baseName(const std::string& path) {
  auto pos = path.find_last_of("\\/");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string systemErrorText(int e) {
  return e ? std::generic_category().message(e) : std::string("reason unknown");
}

}  // namespace

bool LogGleaner::run() {
  notice(1);
  // One collection at a time per temporary directory: two runs would resume from the
  // same status and write every new line twice. A run that finds another one going
  // leaves the work to it.
  platform::ExclusiveFileLock runLock;
  const std::string lockPath = temporaryDirectory_ + kRunLockName;
  if (int e = runLock.tryLock(lockPath)) {
    if (e == EWOULDBLOCK) {
      debug(1, "LogGleaner::run: another collection run holds \"%s\"; this run ends without "
               "reading.",
            QuorinCorelib::params(lockPath));
      return true;
    }
    error(14, QuorinCorelib::params(lockPath));
    debug(1, "LogGleaner::run: cannot lock \"%s\": %s",
          QuorinCorelib::params(lockPath, std::string(std::strerror(e))));
    return false;
  }
  lastDurableCheckpoint_ = 0;
  // A source that fails is logged and the next one is read all the same.
  for (const auto& source : sources_) processSource(source);
  return true;
}

void LogGleaner::processSource(const LogSource& source) {
  summaries_.push_back(SourceSummary{});
  summary_ = &summaries_.back();
  summary_->source = source.name;
  const auto started = std::chrono::steady_clock::now();
  visitSource(source);
  summary_->seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  debug(1, "%s", QuorinCorelib::params(summaryLine(*summary_)));
  summary_ = nullptr;
}

std::string LogGleaner::retryFileName(const LogSource& source, const BackupNumbers& numbers) const {
  return temporaryDirectory_ + baseName(source.name) + kRetryInfix + std::to_string(numbers.first) +
         "_" + std::to_string(numbers.second) + ".status";
}

bool LogGleaner::saveRetry(const LogSource& source, const BackupNumbers& numbers) {
  // The copy is read later from the status in force now, as this run would have read it.
  const std::string path = retryFileName(source, numbers);
  if (pathExists(path)) return true;
  const StatusChoice choice = chooseStatus(statusFileName(source));
  // The status's own lines: a following status file holds more after them, which a
  // status read from its first line ignores beyond its ninth.
  std::string content;
  const auto lines = statusLines(choice);
  for (std::size_t i = 0; i < lines.size() && i < 9; ++i) content += lines[i] + "\n";
  BasicFile file;
  const std::string temp = path + ".tmp";
  platform::removeFile(temp);
  bool ok = file.open(temp, BasicFile::kWrite, BasicFile::kCreateNew) && file.write(content) &&
            file.sync();
  ok = file.close() && ok;
  ok = ok && platform::replaceFile(temp, path, true) == 0;
  if (!ok) {
    platform::removeFile(temp);
    error(14, QuorinCorelib::params(path));
  }
  return ok;
}

bool LogGleaner::visitSource(const LogSource& source) {
  const std::string backupStatus = backupStatusFileName(source);
  const bool loaded = loadBackupStatus(backupStatus);
  if (!loaded && pathExists(backupStatus)) {
    recordSourceFailure(source, backupStatus,
                        "the backup status file cannot be used (see the collector's debug log).");
  }
  getBackupFiles(source);
  bool ok = true;
  // A copy that fails is reported and read again by a later run.
  auto copyFailed = [&](const std::string& path) {
    warning(13, QuorinCorelib::params(path));
    recordSourceFailure(source, path,
                        "reading the rotated debug log failed; it is read again at the "
                        "next run.");
    ok = false;
  };
  // Copies that an earlier run could not read: each continues from its own status.
  for (const auto& path : backupFiles_) {
    const BackupNumbers numbers = backupFileNumbers(path);
    const std::string retry = retryFileName(source, numbers);
    if (!pathExists(retry)) continue;
    LogTask task;
    task.statusPath = retry;
    task.retry = true;
    if (!processDebugFile(source, path, true, task)) {
      copyFailed(path);
      continue;
    }
    platform::removeFile(retry);
  }

  // The newest copy read: what the backup status says, or the status itself when a run
  // stopped after it had moved on to the next log but before the backup status.
  const BackupNumbers stored =
      loaded ? BackupNumbers{backupNumberFirst_, backupNumberSecond_} : BackupNumbers{0, 0};
  BackupNumbers done = stored;
  const auto current = statusLines(chooseStatus(statusFileName(source)));
  if (current.size() > 8) done = std::max(done, backupsOfStatusLine(current[8]));
  for (const auto& path : backupFiles_) {
    const BackupNumbers numbers = backupFileNumbers(path);
    if ((loaded || done != BackupNumbers{0, 0}) && numbers <= done) continue;
    LogTask task;
    task.backupsDone = done;
    if (!processDebugFile(source, path, true, task)) {
      copyFailed(path);
      // A later run reads this copy from where this one would have: the copies after
      // it and the live log are read now. Without that record the source waits.
      if (!saveRetry(source, numbers)) return false;
    }
    done = numbers;
  }
  LogTask live;
  live.backupsDone = done;
  if (!processDebugFile(source, source.debugFile, false, live)) {
    warning(13, QuorinCorelib::params(source.debugFile));
    // A live log that holds no date yet is waited for: its lines are read once the
    // server has written one. Any other stop is a failure (recorded here when the step
    // that failed did not say more).
    if (!noDateFound_) {
      recordSourceFailure(source, source.debugFile,
                          "reading the debug log failed (see the collector's debug log).");
    }
    ok = false;
  }
  // The status names the copies read already; the backup status follows it.
  if ((done != stored || !loaded) && done != BackupNumbers{0, 0} &&
      !saveBackupStatus(backupStatus, done.first, done.second)) {
    recordSourceFailure(source, backupStatus, "the backup status file cannot be written.");
    ok = false;
  }
  return ok;
}

bool LogGleaner::processDebugFile(const LogSource& source, const std::string& path, bool isBackup,
                                  const LogTask& task) {
  state_ = ReaderState{};
  state_.backupsDone = task.backupsDone;
  resetTimeCaches();
  noDateFound_ = false;
  currentSource_ = nullptr;
  sourceType_ = "FlexLog";
  if (!pathExists(path)) {
    fatal(4, QuorinCorelib::params(path));
    recordSourceFailure(source, path, "the debug log does not exist.");
    return false;
  }
  currentSource_ = &source;
  setCustomer();
  if (source.hasZone) state_.lastRecordTime.setZone(source.zone);
  statusPath_ = task.statusPath.empty() ? statusFileName(source) : task.statusPath;
  const bool ok = readDebugFile(source, path, isBackup, task);
  abandonOutputFile();
  closeDebugFile();
  currentSource_ = nullptr;
  return ok;
}

bool LogGleaner::readDebugFile(const LogSource& source, const std::string& path, bool isBackup,
                               const LogTask& task) {
  const std::string followingPath = statusPath_ + kFollowingSuffix;
  const StatusChoice choice = chooseStatus(statusPath_);
  platform::PathInfo info;
  // A retry file without content: no status was known when the copy failed.
  const bool haveStatus =
      choice.exists && !(task.retry && choice.path == statusPath_ &&
                         platform::pathInfo(statusPath_, info) == 0 && info.size == 0);
  const std::string& loadPath = choice.path;
  savedStatus_.clear();
  debugFile_ = std::make_unique<BasicFile>();
  if (!debugFile_->open(path, BasicFile::kRead)) {
    error(5, QuorinCorelib::params(path));
    if (const int e = debugFile_->systemError()) {
      debug(1, "LogGleaner::readDebugFile: \"%s\": %s",
            QuorinCorelib::params(path, std::string(std::strerror(e))));
    }
    recordSourceFailure(source, path,
                        "the debug log cannot be opened for reading (" +
                            systemErrorText(debugFile_->systemError()) + ").");
    return false;
  }
  debugFile_->setStreamBuffer(kStreamBuffer);
  // An empty file holds nothing to read, and its identity (no first bytes, offset 0)
  // would match any file: a status written for it would make the next log of the source
  // be read from its start. The status stays as it is.
  if (debugFile_->size() == 0) {
    debug(5, "The debug log \"%s\" is empty.", QuorinCorelib::params(path));
    return true;
  }
  lineReader_ = std::make_unique<DebugLineReader>(*debugFile_);
  // The server may still be writing the live log's last line; a rotated copy is whole.
  lineReader_->setHoldBack(!isBackup);

  if (!haveStatus) {
    debug(5, "Hash code created.");
    debugLogHash_ = debugHash();
    // Without a status the data logs still say how far the source was collected (a
    // retry's copy was not collected at all).
    if (!task.retry && resumeFromDataLogs(source)) {
      if (!searchByTime()) return false;
      return finishReading(source, followingPath, isBackup);
    }
    // A rotated copy is read from its first date, never from its end: its lines were
    // never collected.
    const bool found = source.timestampCorrection && !isBackup ? searchLastClockTime()
                                                              : searchByDate();
    if (!found) {
      if (isBackup && noDateFound_) {
        // A rotated copy without any date cannot be dated now or later; it is passed
        // over so that the copies after it and the live log are still read.
        warning(13, QuorinCorelib::params(path));
        return true;
      }
      return false;
    }
  } else {
    if (!loadStatus(loadPath, choice.firstLine)) {
      // Said at every debug level: the log stays unread until someone acts.
      error(23, QuorinCorelib::params(loadPath, path));
      recordSourceFailure(source, loadPath,
                          "the status file cannot be used, so the debug log \"" + path +
                              "\" is not read; delete the status file to read that log "
                              "afresh.");
      return false;
    }
    const std::int32_t stored = debugLogHash_;
    const std::int32_t hash = debugHash();
    // The same first bytes are not enough: a log restarted at the same time of day starts
    // with the same lines. The resume position must lie within the file and follow the
    // same bytes as when the status was written.
    std::int32_t tail = 0;
    // A log that was shorter than the identity bytes then (stored hash 0) is the same log
    // when the bytes before the position are the same.
    const bool tailMatches = resumeTailHash_ && resumePosition_ <= debugFile_->size() &&
                             tailHash(resumePosition_, tail) && tail == *resumeTailHash_;
    const bool recognised =
        resumePosition_ <= debugFile_->size() &&
        ((hash == stored && (!resumeTailHash_ || tailMatches)) || (stored == 0 && tailMatches));
    if (recognised) {
      debug(5, "Hash code recognized.");
      debugLogHash_ = hash;
      if (!lineReader_->seek(resumePosition_)) {
        error(5, QuorinCorelib::params(path));
        return false;
      }
    } else {
      warning(22, QuorinCorelib::params(stored, hash));
      debug(5, "Hash code not recognized. Create.");
      debugLogHash_ = hash;
      if (!searchByTime()) return false;
    }
  }
  return finishReading(source, followingPath, isBackup);
}

bool LogGleaner::finishReading(const LogSource& source, const std::string& followingPath,
                               bool isBackup) {
  searchVendorName();
  if (lineReader_->position() < debugFile_->size()) {
    if (!readEvents(source.productNameTemplate, source.timestampCorrection, source.skipIgnored,
                    source.requiredOnly)) {
      return false;
    }
  }
  if (!saveStatus(statusPath_, lineReader_->position(), true)) return false;
  if (summary_ && !isBackup) {
    summary_->statusPosition = lineReader_->position();
    summary_->logSize = debugFile_->size();
  }
  // The status holds all of it now; a following status left beside it would be older.
  if (pathExists(followingPath)) deleteFile(followingPath);
  return true;
}

void LogGleaner::closeDebugFile() {
  lineReader_.reset();
  if (debugFile_) debugFile_->close();
  debugFile_.reset();
}

}  // namespace Quorin
