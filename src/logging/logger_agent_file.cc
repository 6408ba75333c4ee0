#include "logging/logger_agent_file.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "core/strings.h"
#include "logging/log_settings.h"
#include "logging/logger_unit.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/path_separator.h"
#include "platform/registry.h"
#include "time/date_time.h"
#include "time/time_exception.h"

namespace Quorin {

namespace {

constexpr const char* kOpenedValue = "LogOpened";
constexpr const char* kCounterValue = "LogCounter";
constexpr const char* kLineEnd = "\r\n";

// The part of `path` after its last separator.
std::string baseName(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string localText(std::int32_t seconds) {
  return DateTime(static_cast<int64_t>(seconds)).toLocalText(false, false);
}

// Reads the opening time as stored (toUtcText's compact form); false for anything else.
bool parseStoredTime(const std::string& text, std::int32_t& out) {
  try {
    out = DateTime::fromUtcText(text).seconds();
    return true;
  } catch (const TimeException&) {
    return false;
  }
}

std::string decimal(double value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

}  // namespace

LogRegistry LogRegistry::moduleKey() {
  LogRegistry r;
  r.read = [](const std::string& name, std::string& out) {
    return readRegistryString(name, out) == kRegistryOk;
  };
  r.write = [](const std::string& name, const std::string& text) {
    // Without a registry there is nowhere to keep the counters: the log starts them
    // afresh, as on the first run.
    if (!registryPresent()) return true;
    return writeRegistryString(name, text) == 0;
  };
  return r;
}

LoggerAgentFile::LoggerAgentFile(std::string programName, LogRegistry registry)
    : programName_(std::move(programName)), registry_(std::move(registry)) {}

LoggerAgentFile::~LoggerAgentFile() {
  try {
    close("Quitting Logger Agent");
  } catch (...) {
    // Nothing can be reported from here; the file is closed below either way.
  }
  if (stream_) std::fclose(stream_);
}

std::string LoggerAgentFile::registryName(const char* suffix) const {
  return programName_ + suffix;
}

std::string LoggerAgentFile::describe() const { return "file:///" + path_; }

bool LoggerAgentFile::acquire() {
  inProcess_.enforce();
  // Notices written while the lock is held (banner, rotation) nest instead of asking the
  // system lock a second time, which would refuse them.
  if (namedDepth_++ > 0) return true;
  named_ = std::make_unique<Monopoly>(lockName_);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    // The wait, rather than a pause between attempts, lets a writer in when the holder
    // releases the lock, also while others keep writing.
    if (named_->enforceFor(kLockPauseMs)) return true;
    if (named_->unavailable()) {
      // A lock that cannot be set up does not appear by waiting: rather than stall two
      // seconds and drop every line, write under the in-process lock alone.
      named_.reset();
      return true;
    }
  }
  named_.reset();
  --namedDepth_;
  inProcess_.relax();
  return false;
}

void LoggerAgentFile::release() {
  if (--namedDepth_ == 0 && named_) {
    named_->relax();
    named_.reset();
  }
  inProcess_.relax();
}

bool LoggerAgentFile::ensureOpen() {
  if (stream_) return true;
  if (path_.empty()) return false;
  std::int32_t opened = logNow();
  platform::PathInfo info;
  bool existed = platform::pathInfo(path_, info) == 0;
  if (existed) {
    std::string stored;
    std::int32_t seconds = 0;
    if (registry_.read && registry_.read(registryName(kOpenedValue), stored) &&
        parseStoredTime(trim(stored), seconds)) {
      opened = seconds;
    }
  } else {
    LogSettings::setInitPending(false);
  }
  if (platform::openStream(path_, "ab", stream_) != 0) {
    stream_ = nullptr;
    return false;
  }
  unflushed_ = 0;
  if (state_ != kRotating) {
    State before = state_;
    state_ = kBanner;
    DateTime now;
    writeRaw(std::string(kLineEnd) + "Quorin " + kVersion + " " + kRevision + kLineEnd +
             "Opened log file \"" + path_ + "\". Time: " + now.toLocalText() + " " +
             now.effectiveZone().toText() + kLineEnd);
    state_ = before;
  }
  if (!existed && registry_.write) {
    registry_.write(registryName(kOpenedValue),
                    DateTime(static_cast<int64_t>(opened)).toUtcText(true, false));
  }
  openedAt_ = opened;
  computeNextRotation();
  return true;
}

bool LoggerAgentFile::writeRaw(const std::string& line) {
  if (!ensureOpen()) return false;
  std::string out = line;
  out += kLineEnd;
  platform::seekStream(stream_, 0, SEEK_END);
  bool ok = std::fwrite(out.data(), 1, out.size(), stream_) == out.size();
  if (++unflushed_ >= 1) {  // the flush interval is one line
    ok = std::fflush(stream_) == 0 && ok;
    unflushed_ = 0;
  }
  if (!ok) std::clearerr(stream_);
  return ok;
}

void LoggerAgentFile::notice(const std::string& text) {
  if (LogSettings::notices()) writeRaw(text);
}

void LoggerAgentFile::closeLocked(const std::string& reason) {
  if (!stream_) return;
  if (LogSettings::notices()) {
    // The notice ends with its own line end and the write adds one: an empty line
    // separates it from whatever a later opening appends.
    writeRaw("Closing log file \"" + path_ + "\". Time: " + localText(logNow()) +
             ". Reason: " + reason + "." + kLineEnd);
  }
  std::fclose(stream_);
  stream_ = nullptr;
}

void LoggerAgentFile::close(const std::string& reason) {
  MonopolyGuard guard(inProcess_);
  if (!stream_) return;
  if (!acquire()) {
    // Without the cross-process lock no notice may be written; the file is still closed.
    std::fclose(stream_);
    stream_ = nullptr;
    return;
  }
  closeLocked(reason);
  release();
}

void LoggerAgentFile::followRenamedFile() {
  // Another process may have rotated the file: our stream then writes to the renamed
  // copy. Unless the path still names the file the stream is open on, reopen the path.
  if (!stream_) return;
  platform::PathInfo info;
  platform::FileIdentity open;
  if (platform::pathInfo(path_, info) == 0 && platform::streamIdentity(stream_, open) == 0 &&
      info.identity == open) {
    return;
  }
  std::fclose(stream_);
  stream_ = nullptr;
}

void LoggerAgentFile::takeOverSettings() {
  int interval = LogSettings::rotationInterval();
  long size = LogSettings::rotationSize();
  if (interval != interval_ || size != sizeMb_) {
    interval_ = interval;
    sizeMb_ = size;
    if (stream_) computeNextRotation();
  }
}

void LoggerAgentFile::computeNextRotation() {
  nextRotation_ = 0;
  // A negative interval, or one whose next moment lies beyond the largest instant, has no
  // next moment: clamping would give one at or before the opening, due at every line.
  if (interval_ <= 0 || int64_t{openedAt_} + interval_ > DateTime::kMaxSeconds) return;
  TimeSpan span(interval_);
  DateTime now;
  DateTime next(static_cast<int64_t>(openedAt_) + interval_);
  next.alignDown(span);
  if (next.seconds() < static_cast<int64_t>(now.seconds()) - interval_) {
    next = now;
    next.alignDown(span);
  }
  while (next.seconds() < now.seconds() && next.seconds() < DateTime::kMaxSeconds - interval_) {
    next += span;
  }
  if (next.seconds() > openedAt_) nextRotation_ = next.seconds();
}

bool LoggerAgentFile::hasTimeRotation() const { return interval_ > 0 && nextRotation_ > openedAt_; }

void LoggerAgentFile::checkRotation() {
  state_ = kChecking;
  std::string conditions;
  auto add = [&](const std::string& condition) {
    if (!conditions.empty()) conditions += " AND";
    conditions += condition;
  };
  int scheme = LogSettings::rotationScheme();
  if ((scheme & kRotateInit) && LogSettings::initPending()) add(" Init");
  if ((scheme & kRotateTime) && hasTimeRotation()) {
    std::int32_t now = logNow();
    if (nextRotation_ <= now) add(" Time " + localText(nextRotation_) + " <= " + localText(now));
  }
  if (scheme & kRotateSize) {
    std::int64_t megabytes = platform::streamFileSize(stream_) >> 20;
    double limit = sizeFactor_ * static_cast<double>(sizeMb_);
    if (static_cast<double>(megabytes) >= limit) {
      add(" Size " + std::to_string(megabytes) + " >= " + decimal(limit));
    }
  }
  if (conditions.empty()) {
    state_ = kIdle;
    return;
  }
  notice("\nRotate condition(s):" + conditions);
  rotate();
}

void LoggerAgentFile::rotate() {
  state_ = kRotating;
  notice("\nRotation process started...");

  // Only a "." in the file name starts an extension, not one in a directory name.
  size_t sep = path_.find_last_of("/\\");
  size_t dot = path_.rfind('.');
  bool hasExtension = dot != std::string::npos && (sep == std::string::npos || dot > sep);
  std::string stem = hasExtension ? path_.substr(0, dot) : path_;
  std::string extension = hasExtension ? path_.substr(dot) : "";
  std::string stamp = DateTime(static_cast<int64_t>(openedAt_)).toLocalText(true, false);

  std::string stored;
  long counter = 0;
  if (registry_.read && registry_.read(registryName(kCounterValue), stored)) {
    counter = parseLong(stored);
  }
  std::string target;
  platform::PathInfo info;
  // An existing copy is never replaced: when the counter could not be kept, the next
  // free number is used instead, so no rotated file is overwritten.
  do {
    target = stem + "_" + stamp + "_" + std::to_string(counter) + extension;
  } while (platform::pathInfo(target, info) == 0 && ++counter > 0);
  if (registry_.write) registry_.write(registryName(kCounterValue), std::to_string(counter + 1));

  notice("Renaming file from \"" + path_ + "\" to \"" + target + "\".");
  closeLocked("Rotating log file");
  int error = platform::moveFile(path_, target, true);
  if (error != 0) {
    sizeFactor_ += 0.25;
    // One attempt at start-up is enough; retrying on every line would flood the log.
    LogSettings::setInitPending(false);
    notice("Log file rotation error. (" + std::to_string(error) + ")");
  } else {
    sizeFactor_ = 1.0;
    notice("Log continued from \"" + baseName(target) + "\".");
  }
  state_ = kIdle;
}

bool LoggerAgentFile::write(const std::string& line) {
  {
    MonopolyGuard guard(inProcess_);
    if (path_.empty()) return false;
  }
  if (!acquire()) return false;
  bool ok = false;
  try {
    takeOverSettings();
    followRenamedFile();
    // The rotation check needs the file open. At the first line after a start with the
    // init rotation pending, open it before the check, so that an existing log is rotated
    // before this line rather than after it.
    if (!stream_ && (LogSettings::rotationScheme() & kRotateInit) && LogSettings::initPending()) {
      ensureOpen();
    }
    if (stream_ && state_ == kIdle) checkRotation();
    ok = writeRaw(line);
  } catch (const std::exception&) {
    ok = false;
  }
  release();
  return ok;
}

bool LoggerAgentFile::setFile(const std::string& path) {
  MonopolyGuard guard(inProcess_);
  if (path == path_) return true;
  std::string oldPath = path_;
  bool wasOpen = stream_ != nullptr;
  if (wasOpen) close("Log file moved to \"" + path + "\".");
  path_ = path;
  lockName_ = baseName(path);  // holds no separator, so Monopoly keeps it as it is
  if (wasOpen && LogSettings::notices()) {
    if (!acquire()) return false;
    bool ok = writeRaw("Log continued from \"" + oldPath + "\"." + kLineEnd);
    release();
    return ok;
  }
  return true;
}

}  // namespace Quorin
