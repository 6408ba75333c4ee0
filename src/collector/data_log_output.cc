// The data-log files: one per source and UTC day, named
// <working dir><prefix>-<source>-<yyyymmdd>.<suffix>, made of sections. A section is a
// header (full in a new file, short when a file is continued), "DATA:", the selected
// debug-log lines, "@END=" and, from format version 2 on, the keyed checksum line over
// everything the section wrote before it.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "collector/license_view.h"
#include "collector/log_gleaner.h"
#include "file/basic_file.h"
#include "license/product_name_generator.h"
#include "platform/file_system.h"

namespace Quorin {

namespace {

constexpr char kProductKey[] = "FlexLog";
constexpr std::size_t kOutputPiece = 64 * 1024;

// Why a write to `file` failed, in the system's words.
std::string writeFailure(const BasicFile& file) {
  return file.systemError() ? std::strerror(file.systemError()) : "the write failed";
}

// The last byte of the file at `path`, or nothing when it cannot be read.
bool lastByte(const std::string& path, std::int64_t size, char& out) {
  BasicFile file;
  std::string byte;
  if (!file.open(path, BasicFile::kRead, BasicFile::kNoFollow) ||
      !file.seek(size - 1, BasicFile::kFromStart) || !file.readExact(byte, 1) || byte.size() != 1) {
    return false;
  }
  out = byte[0];
  return true;
}

}  // namespace

std::string LogGleaner::outputFileName() const {
  return workingDirectory_ + dataLogPrefix_ + "-" + currentSource_->name + "-" +
         state_.lastRecordTime.toUtcText(true).substr(0, 8) + "." + dataLogSuffix_;
}

bool LogGleaner::openOutputFile() {
  if (!currentSource_) {
    error(19, QuorinCorelib::params(1451));
    return false;
  }
  if (outputFile_ && outputFile_->isOpen()) return true;
  if (!outputFile_) outputFile_ = std::make_unique<BasicFile>();
  const std::string name = outputFileName();
  platform::PathInfo info;
  const bool exists = platform::pathInfo(name, info) == 0;
  debug(3, exists ? "Opening existing output file \"%s\"..." : "Opening new output file \"%s\"...",
        QuorinCorelib::params(name));
  // A file of 0 bytes was left by a crash before its header: it is written as new.
  const bool isNew = !exists || info.size == 0;
  if (!exists) dataLogCreated_ = true;
  // A run killed in the middle of a line leaves the file without its last line feed;
  // the new section must start on a line of its own. The line feed belongs to no
  // section's checksum.
  char last = '\n';
  bool needLineFeed = !isNew && lastByte(name, info.size, last) && last != '\n';
  // A data log is never written through a link: the working directory may be one that
  // others can write, and a planted link would make this run append to any file.
  if (!outputFile_->open(name, BasicFile::kAppend, BasicFile::kNoFollow) ||
      (needLineFeed && !outputFile_->write("\n", 1))) {
    const int e = outputFile_->systemError();
    const std::string cause = e == ELOOP ? "it is a symbolic link, which is not written through"
                              : e        ? std::strerror(e)
                                         : "the write failed";
    outputFile_->close();
    fatal(8, QuorinCorelib::params(name));
    debug(1, "LogGleaner::openOutputFile: \"%s\": %s", QuorinCorelib::params(name, cause));
    currentSourceFailed(name, "the data log cannot be opened for appending (" + cause + ").");
    std::cerr << "Failed to open output file \"" << name << "\"." << std::endl;
    if (e == ELOOP) std::cerr << "\"" << name << "\": " << cause << "." << std::endl;
    return false;
  }
  if (summary_ && std::find(summary_->dataLogs.begin(), summary_->dataLogs.end(), name) ==
                      summary_->dataLogs.end()) {
    summary_->dataLogs.push_back(name);
  }
  bool ok = true;
  auto put = [&](const std::string& line) { ok = ok && writeLine(line); };
  const ProductNameGenerator& generator = *currentSource_->generator;
  if (isNew) {
    debug(4, "   Writing header...");
    if (LogVersion > 1) put("LogVersion=" + std::to_string(LogVersion));
    put("Type=flexlog");
    put("Time=" + std::to_string(state_.lastRecordTime.seconds()));
    // The zone's rules of the record time's year, which a zone with a history may have
    // changed since.
    const DateTime& time = state_.lastRecordTime;
    put("TZ=" + time.effectiveZone().rulesAt(time.seconds()).toText());
    put("Product=" + generator.generate(kProductKey));
    put("Server=" + generator.variable("server"));
    if (LogVersion > 2) put("CustomerID=" + generator.variable("customer"));
  } else if (LogVersion > 1) {
    put("");
  }
  put("Start=" + std::to_string(state_.lastRecordTime.seconds()));
  if (LogVersion > 2) {
    put("FEATURES:");
    for (const auto& line : featureLines(*currentSource_)) put(line);
  }
  put("DATA:");
  if (!ok) {
    error(9, QuorinCorelib::params(name, writeFailure(*outputFile_)));
    currentSourceFailed(name,
                        "the data log cannot be written (" + writeFailure(*outputFile_) + ").");
    abandonOutputFile();
  }
  return ok;
}

bool LogGleaner::writeLine(const std::string& text) {
  if (!outputFile_ || !outputFile_->isOpen()) return false;
  outputPending_ += text;
  outputPending_ += '\n';
  return outputPending_.size() < kOutputPiece || flushOutput();
}

void LogGleaner::feedChecksum() {
  // The section checksum takes the lines in large pieces, as they leave for the file.
  if (LogVersion > 1 && checksumFed_ < outputPending_.size()) {
    checksum_.update(std::string_view(outputPending_).substr(checksumFed_));
  }
  checksumFed_ = outputPending_.size();
}

bool LogGleaner::flushOutput() {
  feedChecksum();
  if (outputPending_.empty()) return true;
  const bool ok = outputFile_ && outputFile_->write(outputPending_);
  outputPending_.clear();
  checksumFed_ = 0;
  return ok;
}

bool LogGleaner::writeTimestampLine() {
  DateTimeParts p = state_.lastRecordTime.localParts();
  char text[96];
  std::snprintf(text, sizeof text, "%d:%02d:%02d (lmgrd) TIMESTAMP %d/%d/%d", p.hour, p.minute,
                p.second, p.month, p.day, p.year);
  return writeLine(text);
}

bool LogGleaner::finishOutputFile(const DateTime& endTime, bool durable,
                                  const Resume* following) {
  if (!outputFile_ || !outputFile_->isOpen()) return false;
  bool ok = writeLine("@END=" + std::to_string(endTime.seconds()));
  feedChecksum();
  // The checksum line is not part of what it sums.
  if (LogVersion > 1) outputPending_ += checksum_.text() + "\n";
  checksumFed_ = outputPending_.size();
  checksum_.reset();
  // The following status reports its own failure; the rest are the data log's.
  if (ok && following) {
    const std::int64_t endSize =
        outputFile_->size() + static_cast<std::int64_t>(outputPending_.size());
    if (!saveFollowingStatus(*following, outputFile_->path(), endSize)) {
      abandonOutputFile();
      return false;
    }
  }
  ok = ok && flushOutput();
  ok = ok && (durable ? outputFile_->sync() : outputFile_->flush());
  const std::string name = outputFile_->path();
  ok = outputFile_->close() && ok;
  if (!ok) {
    error(9, QuorinCorelib::params(name, writeFailure(*outputFile_)));
    currentSourceFailed(name,
                        "the data log cannot be written (" + writeFailure(*outputFile_) + ").");
    return false;
  }
  // A status that reaches the disk after this covers the earlier days' sections too.
  if (!durable) {
    if (std::find(unsyncedDataLogs_.begin(), unsyncedDataLogs_.end(), name) ==
        unsyncedDataLogs_.end()) {
      unsyncedDataLogs_.push_back(name);
    }
  } else if (!syncEarlierDataLogs()) {
    return false;
  }
  // The trailer is there: the next section's fallback is the status after this one.
  if (following) precedingText_ = followingText_;
  return true;
}

bool LogGleaner::syncEarlierDataLogs() {
  for (const auto& name : unsyncedDataLogs_) {
    if (int e = platform::syncFile(name)) {
      error(9, QuorinCorelib::params(name, std::string(std::strerror(e))));
      currentSourceFailed(name, "the data log cannot be written (" + std::string(std::strerror(e)) + ").");
      return false;
    }
  }
  unsyncedDataLogs_.clear();
  if (dataLogCreated_) {
    if (int e = platform::syncDirectory(workingDirectory_)) {
      error(9, QuorinCorelib::params(workingDirectory_, std::string(std::strerror(e))));
      currentSourceFailed(workingDirectory_, "the data folder cannot be synced (" + std::string(std::strerror(e)) + ").");
      return false;
    }
    dataLogCreated_ = false;
  }
  return true;
}

void LogGleaner::abandonOutputFile() {
  outputPending_.clear();
  checksumFed_ = 0;
  if (outputFile_) outputFile_->close();
  checksum_.reset();
}

void LogGleaner::setCustomer() {
  if (!currentSource_ || !currentSource_->generator) return;
  currentSource_->generator->setVariable("customer", customerName(*currentSource_));
}

}  // namespace Quorin
