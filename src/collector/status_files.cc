// The two small files that carry a source's reading position between runs, the list of
// rotated copies of its debug log, and the identity hash of a debug log.
//
// Status file (temporary directory, "<hash of the name's directory part>-<name>.status"),
// one value per line, each line ended by "\n":
//   1 time of the last line read (seconds since 1970, UTC)
//   2 byte offset at which the next run continues (64-bit)
//   3 how many lines in a row before that offset had that time
//   4 hash of the debug log's first 200 bytes
//   5 the "server" variable, 6 the "vendor" variable (may be missing or empty)
//   7 hash of the 200 bytes before the offset
//   8 hash of the lines counted on line 3 (7 and 8 may be missing; older files lack them)
//   9 "<first>_<second>", the numbers of the newest rotated copy whose lines lie before
//     this log's (may be missing)
// Following status ("<status>.next"): the status after a section, the size of the data
// log once the section's trailer is in it, that data log's name, and the status before
// the section.
// Backup status file ("<name>-backup.status"): "<first>_<second>\n", the numbers of the
// newest rotated copy read.
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <system_error>

#include "collector/log_gleaner.h"
#include "core/strings.h"
#include "file/basic_file.h"
#include "file/file_functions.h"
#include "license/product_name_generator.h"
#include "platform/file_system.h"
#include "platform/path_separator.h"

namespace Quorin {

namespace {

constexpr std::int64_t kHashLength = 200;
constexpr char kFollowingSuffix[] = ".next";
constexpr char kBackupPattern[] = "license_*.log";

// The part of a path after its last "\" or "/".
std::string baseName(const std::string& path) {
  auto pos = path.find_last_of("\\/");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// A whole decimal number: blanks around it, an optional "-", digits, nothing else.
bool parseWholeNumber(std::string_view text, std::int64_t& out) {
  std::string t = trim(text);
  const char* begin = t.data();
  const char* end = t.data() + t.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end) return false;
  auto [ptr, ec] = std::from_chars(begin, end, out);
  return ec == std::errc() && ptr == end;
}

// "-" and the digits up to the first other character; no digits give 0.
std::int64_t leadingNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
      value = std::numeric_limits<std::int64_t>::max();
      continue;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::vector<std::string> splitDroppingEmpty(std::string_view text, char sep) {
  std::vector<std::string> pieces;
  for (auto& piece : split(text, sep)) {
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

// Writes `content` to `path` through a temporary file beside it that replaces the old
// file in one rename, after both reached the disk: a crash or a power loss leaves either
// the old or the new file, never half of one. Returns the system's error number.
// The temporary file is created afresh and never through a link: the folder may be one
// that others can write, and a planted link must not make this run write elsewhere.
int replaceDurably(const std::string& path, const std::string& content) {
  const std::string temp = path + ".tmp";
  BasicFile file;
  // A temporary file left by a killed run is removed (a link by that name is removed
  // itself, not its target).
  platform::removeFile(temp);
  if (!file.open(temp, BasicFile::kWrite, BasicFile::kCreateNew)) {
    return file.systemError() ? file.systemError() : EIO;
  }
  bool ok = file.write(content) && file.sync();
  int error = ok ? 0 : (file.systemError() ? file.systemError() : EIO);
  if (!file.close() && !error) error = file.systemError() ? file.systemError() : EIO;
  if (!error) error = platform::replaceFile(temp, path, true);
  if (error) platform::removeFile(temp);
  return error;
}

// Writes `content` over the start of the existing file at `path` in one write, padded
// with empty lines to the file's old length so that nothing is truncated: a process
// killed at any moment leaves the old or the new status. Cheaper than a rename, which
// some file systems turn into a wait for the disk. Returns the system's error number
// (ENOENT when there is no file yet).
int overwriteInPlace(const std::string& path, std::string content) {
  platform::PathInfo info;
  if (int e = platform::pathInfo(path, info)) return e;
  if (static_cast<std::int64_t>(content.size()) < info.size) {
    content.append(static_cast<std::size_t>(info.size) - content.size(), '\n');
  }
  BasicFile file;
  if (!file.open(path, BasicFile::kReadWrite, BasicFile::kNoFollow)) {
    return file.systemError() ? file.systemError() : EIO;
  }
  bool ok = file.write(content) && file.flush();
  int error = ok ? 0 : (file.systemError() ? file.systemError() : EIO);
  if (!file.close() && !error) error = file.systemError() ? file.systemError() : EIO;
  return error;
}

int writeStatusFile(const std::string& path, const std::string& content, bool durable) {
  if (!durable) {
    int e = overwriteInPlace(path, content);
    if (e != ENOENT) return e;
  }
  return replaceDurably(path, content);
}

}  // namespace

std::int32_t stringHash37(std::string_view text, std::int32_t seed) {
  auto h = static_cast<std::uint32_t>(seed);
  for (char c : text) {
    h = h * 37u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  }
  return static_cast<std::int32_t>(h);
}

namespace {

std::int32_t hashBytes(std::string_view line, std::int32_t seed, std::size_t limit) {
  // Eight bytes at a time.
  constexpr std::uint64_t kPrime = 0x100000001B3ull;
  std::uint64_t h = static_cast<std::uint32_t>(seed) ^ 0x9E3779B97F4A7C15ull;
  const std::size_t n = std::min<std::size_t>(line.size(), limit);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, line.data() + i, 8);
    h = (h ^ word) * kPrime;
    h ^= h >> 29;
  }
  std::uint64_t rest = 0;
  std::memcpy(&rest, line.data() + i, n - i);
  h = (h ^ rest ^ (static_cast<std::uint64_t>(line.size()) << 40)) * kPrime;
  h ^= h >> 32;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(h));
}

}  // namespace

std::int32_t lineHash(std::string_view line, std::int32_t seed) {
  return hashBytes(line, seed, line.size());
}

std::int32_t lineHashOfFirstBytes(std::string_view line, std::int32_t seed) {
  return hashBytes(line, seed, 48);
}

std::pair<std::int64_t, std::int64_t> backupsOfStatusLine(std::string_view line) {
  auto pieces = splitDroppingEmpty(line, '_');
  if (pieces.size() < 2) return {0, 0};
  return {leadingNumber(pieces[0]), leadingNumber(pieces[1])};
}

std::pair<std::int64_t, std::int64_t> backupFileNumbers(const std::string& path) {
  if (path.empty()) return {0, 0};
  auto pieces = splitDroppingEmpty(baseName(path), '_');
  if (pieces.size() < 3) return {0, 0};
  return {leadingNumber(pieces[1]), leadingNumber(pieces[2])};
}

std::string LogGleaner::statusFileName(const LogSource& source) const {
  auto pos = source.name.find_last_of("\\/");
  std::string directory = pos == std::string::npos ? "" : source.name.substr(0, pos + 1);
  auto hash = static_cast<std::uint32_t>(stringHash37(directory));
  return temporaryDirectory_ + std::to_string(hash) + "-" + baseName(source.name) + ".status";
}

std::string LogGleaner::backupStatusFileName(const LogSource& source) const {
  return temporaryDirectory_ + baseName(source.name) + "-backup.status";
}

bool LogGleaner::loadStatus(const std::string& path, std::size_t firstLine) {
  BasicFile file;
  if (!file.open(path, BasicFile::kRead)) {
    error(14, QuorinCorelib::params(path));
    return false;
  }
  // A status file is a few short lines; anything longer is not one of ours.
  std::string content;
  if (!file.readExact(content, 64 * 1024)) {
    error(14, QuorinCorelib::params(path));
    return false;
  }
  std::vector<std::string> lines = split(content, '\n');
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(firstLine, lines.size())));
  // A status written in place may be followed by empty padding lines.
  while (lines.size() > 4 && lines.back().empty()) lines.pop_back();
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (auto& l : lines) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
  }
  auto refuse = [&](const char* reason) {
    error(18, QuorinCorelib::params(path, reason));
    return false;
  };
  if (lines.size() < 4) return refuse("EOF");
  std::int64_t time = 0, position = 0, count = 0, hash = 0;
  if (!parseWholeNumber(lines[0], time) || !parseWholeNumber(lines[1], position) ||
      !parseWholeNumber(lines[2], count) || !parseWholeNumber(lines[3], hash)) {
    return refuse("not a number");
  }
  if (position < 0 || count < 0 || count > std::numeric_limits<std::int32_t>::max() ||
      hash < std::numeric_limits<std::int32_t>::min() ||
      hash > std::numeric_limits<std::int32_t>::max()) {
    return refuse("value out of range");
  }
  TimeZone zone = state_.lastRecordTime.zone();
  state_.lastRecordTime = DateTime(std::max<std::int64_t>(0, time));
  state_.lastRecordTime.setZone(zone);
  state_.dateSeen = true;
  state_.lastHour = state_.lastMinute = state_.lastSecond = -1;
  state_.inRepeatedHour = false;
  state_.sameTimeCount = static_cast<std::int32_t>(count);
  resumePosition_ = position;
  debugLogHash_ = static_cast<std::int32_t>(hash);
  if (currentSource_ && currentSource_->generator) {
    if (lines.size() > 4 && !trim(lines[4]).empty()) {
      currentSource_->generator->setVariable("server", trim(lines[4]));
    }
    if (lines.size() > 5 && !trim(lines[5]).empty()) {
      currentSource_->generator->setVariable("vendor", trim(lines[5]));
    }
  }
  resumeTailHash_.reset();
  storedSameTimeHash_.reset();
  state_.sameTimeHash = 0;
  std::int64_t value = 0;
  if (lines.size() > 6 && parseWholeNumber(lines[6], value)) {
    resumeTailHash_ = static_cast<std::int32_t>(value);
  }
  if (lines.size() > 7 && parseWholeNumber(lines[7], value)) {
    storedSameTimeHash_ = static_cast<std::int32_t>(value);
    state_.sameTimeHash = *storedSameTimeHash_;
  }
  if (lines.size() > 8) {
    state_.backupsDone = std::max(state_.backupsDone, backupsOfStatusLine(lines[8]));
  }
  savedStatus_ = std::move(content);
  return true;
}

bool LogGleaner::statusText(std::int64_t position, std::string& content) {
  std::int32_t tail = 0;
  if (!tailHash(position, tail)) {
    error(20, QuorinCorelib::params(debugFile_ ? debugFile_->path() : std::string()));
    return false;
  }
  std::string server, vendor;
  if (currentSource_ && currentSource_->generator) {
    server = currentSource_->generator->variable("server");
    vendor = currentSource_->generator->variable("vendor");
  }
  content = std::to_string(state_.lastRecordTime.seconds()) + "\n" + std::to_string(position) +
            "\n" + std::to_string(state_.sameTimeCount) + "\n" + std::to_string(debugLogHash_) +
            "\n" + server + "\n" + vendor + "\n" + std::to_string(tail) + "\n" +
            std::to_string(state_.sameTimeHash) + "\n" + std::to_string(state_.backupsDone.first) +
            "_" + std::to_string(state_.backupsDone.second) + "\n";
  return true;
}

bool LogGleaner::saveStatus(const std::string& path, std::int64_t position, bool durable) {
  std::string content;
  if (!statusText(position, content)) return false;
  if (content == savedStatus_) return true;  // nothing changed since it was read or written
  if (const int e = writeStatusFile(path, content, durable); e != 0) {
    error(14, QuorinCorelib::params(path));
    currentSourceFailed(
        path, "the status file cannot be written (" + std::generic_category().message(e) + ").");
    return false;
  }
  savedStatus_ = std::move(content);
  return true;
}

bool LogGleaner::resumeText(const Resume& resume, std::string& content) {
  const ReaderState current = state_;
  state_.lastRecordTime = resume.time;
  state_.sameTimeCount = resume.count;
  state_.sameTimeHash = resume.hash;
  bool ok = statusText(resume.position, content);
  state_ = current;
  return ok;
}

bool LogGleaner::saveFollowingStatus(const Resume& resume, const std::string& dataLog,
                                     std::int64_t endSize) {
  if (!resumeText(resume, followingText_)) return false;
  // The status after the section, its condition, and the status before it.
  std::string content = followingText_ + std::to_string(endSize) + "\n" + dataLog + "\n" +
                        precedingText_;
  const std::string path = statusPath_ + kFollowingSuffix;
  if (const int e = writeStatusFile(path, content, false); e != 0) {
    error(14, QuorinCorelib::params(path));
    currentSourceFailed(
        path, "the status file cannot be written (" + std::generic_category().message(e) + ").");
    return false;
  }
  return true;
}

namespace {

// The lines of the file at `path` from `firstLine` on; empty when it cannot be read.
std::vector<std::string> fileLines(const std::string& path, std::size_t firstLine) {
  BasicFile file;
  std::string content;
  if (!file.open(path, BasicFile::kRead) || !file.readExact(content, 64 * 1024)) return {};
  auto lines = split(content, '\n');
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(firstLine, lines.size())));
  return lines;
}

// How many lines the status at the start of a following status file has: a status with
// the rotated copies' numbers has 9, one written before they were stored 8.
std::size_t followingStatusLength(const std::vector<std::string>& lines) {
  return lines.size() > 8 && lines[8].find('_') != std::string::npos ? 9 : 8;
}

}  // namespace

std::size_t LogGleaner::followingStatusLine(const std::string& path) {
  const auto lines = fileLines(path, 0);
  const std::size_t n = followingStatusLength(lines);
  std::int64_t endSize = 0;
  if (lines.size() < n + 2 + 4 || !parseWholeNumber(lines[n], endSize) || endSize <= 0) {
    return kNoFollowingStatus;
  }
  // The section's trailer must end exactly at that size: its last line is the checksum
  // line (or "@END=" without checksums), ended by its line feed.
  BasicFile dataLog;
  std::string tail;
  const std::int64_t from = std::max<std::int64_t>(0, endSize - 128);
  if (dataLog.open(lines[n + 1], BasicFile::kRead) && dataLog.size() >= endSize &&
      dataLog.seek(from, BasicFile::kFromStart) && dataLog.readExact(tail, endSize - from) &&
      static_cast<std::int64_t>(tail.size()) == endSize - from && !tail.empty() &&
      tail.back() == '\n') {
    tail.pop_back();
    const std::string last = tail.substr(tail.find_last_of('\n') + 1);
    if (startsWith(last, "C2(S2):") || startsWith(last, "@END=")) return 0;
  }
  return n + 2;
}

std::vector<std::string> LogGleaner::statusLines(const StatusChoice& choice) {
  if (!choice.exists) return {};
  return fileLines(choice.path, choice.firstLine);
}

LogGleaner::StatusChoice LogGleaner::chooseStatus(const std::string& statusPath) {
  // A following status whose section trailer reached the data log is newer than the
  // status: the run that wrote it was stopped before it could write the status.
  const std::string followingPath = statusPath + kFollowingSuffix;
  const bool haveStatus = pathExists(statusPath);
  const std::size_t line =
      pathExists(followingPath) ? followingStatusLine(followingPath) : kNoFollowingStatus;
  if (line == kNoFollowingStatus) return {haveStatus, statusPath, 0};
  StatusChoice following{true, followingPath, line};
  if (line == 0 || !haveStatus) return following;
  // The trailer could not be checked (the data log was moved, say): the status before
  // the section may be older than the status file written at a later day's checkpoint.
  // Of the two, the one furthest into the same log holds.
  const auto before = statusLines(following);
  const auto stored = statusLines({true, statusPath, 0});
  std::int64_t beforeHash = 0, beforePosition = 0, storedHash = 0, storedPosition = 0;
  if (before.size() >= 4 && stored.size() >= 4 && parseWholeNumber(before[3], beforeHash) &&
      parseWholeNumber(stored[3], storedHash) && beforeHash == storedHash &&
      parseWholeNumber(before[1], beforePosition) && parseWholeNumber(stored[1], storedPosition) &&
      storedPosition > beforePosition) {
    return {true, statusPath, 0};
  }
  return following;
}

bool LogGleaner::loadBackupStatus(const std::string& path) {
  if (!pathExists(path)) {
    debug(5, "No backup status file : %s", QuorinCorelib::params(path));
    return false;
  }
  BasicFile file;
  if (!file.open(path, BasicFile::kRead)) {
    error(14, QuorinCorelib::params(path));
    return false;
  }
  if (file.atEnd()) {
    error(18, QuorinCorelib::params(path, "EOF"));
    return false;
  }
  std::string line;
  if (!file.readLine(line)) {
    error(14, QuorinCorelib::params(path));
    return false;
  }
  auto pieces = splitDroppingEmpty(line, '_');
  backupNumberFirst_ = backupNumberSecond_ = 0;
  if (pieces.size() >= 2) {
    backupNumberFirst_ = leadingNumber(pieces[0]);
    backupNumberSecond_ = leadingNumber(pieces[1]);
  }
  return true;
}

bool LogGleaner::saveBackupStatus(const std::string& path, std::int64_t first,
                                  std::int64_t second) {
  std::string content = std::to_string(first) + "_" + std::to_string(second) + "\n";
  if (replaceDurably(path, content) != 0) {
    error(14, QuorinCorelib::params(path));
    return false;
  }
  return true;
}

void LogGleaner::getBackupFiles(const LogSource& source) {
  backupFiles_.clear();
  newestBackupFile_.clear();
  if (source.backupDirectory.empty()) return;
  std::string directory = source.backupDirectory;
  while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) {
    directory.pop_back();
  }
  platform::PathInfo info;
  if (platform::pathInfo(directory, info) != 0 || !info.isDirectory) return;
  std::vector<DirectoryEntry> entries;
  try {
    entries = listDirectory(directory, kBackupPattern);
  } catch (const std::exception& e) {
    error(14, QuorinCorelib::params(directory));
    debug(1, "LogGleaner::getBackupFiles %s", QuorinCorelib::params(std::string(e.what())));
    recordSourceFailure(source, directory,
                        "the backup folder cannot be listed (" + std::string(e.what()) + ").");
    return;
  }
  struct Backup {
    std::pair<std::int64_t, std::int64_t> numbers;
    std::string path;
  };
  std::vector<Backup> backups;
  for (const auto& entry : entries) {
    if (!entry.isFile) continue;
    std::string path = directory + kPathSeparator + entry.name;
    backups.push_back({backupFileNumbers(path), path});
  }
  // Ordered by the two numbers of the names, so "license_10_1.log" comes after
  // "license_9_1.log"; the name decides between equal numbers.
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
    return a.numbers != b.numbers ? a.numbers < b.numbers : a.path < b.path;
  });
  for (auto& b : backups) backupFiles_.push_back(std::move(b.path));
  if (backupFiles_.empty()) {
    debug(5, "LogGleaner::getBackupFiles No files found in the backup dir: %s",
          QuorinCorelib::params(directory));
  } else {
    newestBackupFile_ = backupFiles_.back();
  }
}

std::int32_t LogGleaner::debugHash() {
  debug(2, "Getting debug hash...");
  if (!debugFile_ || !debugFile_->isOpen()) {
    error(19, QuorinCorelib::params(794));
    return 0;
  }
  const std::int64_t before = debugFile_->position();
  if (debugFile_->size() < kHashLength) {
    debug(2, "   File is too short for hash.");
    return 0;
  }
  std::string head;
  bool ok = debugFile_->seek(0, BasicFile::kFromStart) && debugFile_->readExact(head, kHashLength) &&
            static_cast<std::int64_t>(head.size()) == kHashLength;
  debugFile_->seek(std::max<std::int64_t>(0, before), BasicFile::kFromStart);
  if (!ok) {
    error(20, QuorinCorelib::params(debugFile_->path()));
    return 0;
  }
  return stringHash37(head);
}

bool LogGleaner::tailHash(std::int64_t position, std::int32_t& hash) {
  hash = 0;
  if (position <= 0) return true;
  if (!debugFile_ || !debugFile_->isOpen()) return false;
  const std::int64_t from = std::max<std::int64_t>(0, position - kHashLength);
  // The reader mostly still holds the bytes: the log is then not read twice.
  std::string_view held;
  if (lineReader_ && lineReader_->buffered(from, position, held)) {
    hash = stringHash37(held);
    return true;
  }
  const std::int64_t before = debugFile_->position();
  std::string bytes;
  bool ok = debugFile_->seek(from, BasicFile::kFromStart) &&
            debugFile_->readExact(bytes, position - from) &&
            static_cast<std::int64_t>(bytes.size()) == position - from;
  ok = debugFile_->seek(std::max<std::int64_t>(0, before), BasicFile::kFromStart) && ok;
  if (ok) hash = stringHash37(bytes);
  return ok;
}

}  // namespace Quorin
