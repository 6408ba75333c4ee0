// The debug-log writer: appends lines to the log file, opening it lazily with a banner,
// announcing closings and moves inside the file, and rotating it by start-up, time or
// size. Several processes may write one file: every write and every rotation runs under
// a cross-process lock named after the file, so lines never interleave or get lost.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "logging/log_messenger.h"
#include "logging/monopoly.h"

namespace Quorin {

// Where the writer keeps its opening time and rotation counter (the module's registry
// values by default). Both calls must be safe from several processes at once.
struct LogRegistry {
  // True and `out` set when the value exists as a string.
  std::function<bool(const std::string& name, std::string& out)> read;
  // True when stored.
  std::function<bool(const std::string& name, const std::string& text)> write;

  // The module key of the registry (values of another type count as missing).
  static LogRegistry moduleKey();
};

class LoggerAgentFile final : public LoggerAgent {
 public:
  // Lock attempts and the pause after each failed one.
  static constexpr int kLockAttempts = 50;
  static constexpr int kLockPauseMs = 40;

  // `programName` prefixes the registry values ("LogGleaner" gives "LogGleanerLogOpened"
  // and "LogGleanerLogCounter"). No file is selected yet: writes fail until setFile.
  explicit LoggerAgentFile(std::string programName,
                           LogRegistry registry = LogRegistry::moduleKey());
  // Closes with the reason "Quitting Logger Agent". Never throws.
  ~LoggerAgentFile() override;
  LoggerAgentFile(const LoggerAgentFile&) = delete;
  LoggerAgentFile& operator=(const LoggerAgentFile&) = delete;

  // Selects the log file. Nothing happens for the current path. Otherwise an open file is
  // closed with a "Log file moved to" notice and the new file starts with "Log continued
  // from" and the old path. True on success. Thread-safe.
  bool setFile(const std::string& path) override;

  // Appends `line` and CR LF, opening the file (with its banner) and rotating it first
  // when due. False when the cross-process lock stays busy through the retries (the line
  // is dropped) or the file cannot be opened or written; a lock that cannot be set up at
  // all is not waited for, and the line is written under the in-process lock alone.
  // Thread-safe.
  bool write(const std::string& line) override;

  // "file:///" and the path.
  std::string describe() const override;

  // Writes "Closing log file ..." with `reason` (when notices are on) and closes the file.
  // Thread-safe.
  void close(const std::string& reason) override;

  const std::string& path() const { return path_; }
  double sizeFactor() const { return sizeFactor_; }

  // The version and revision texts of the banner.
  static constexpr const char* kVersion = "VERSION(0.1.0.0)";
  static constexpr const char* kRevision = "REVISION(1)";

 private:
  enum State { kIdle = 0, kChecking = 1, kRotating = 2, kBanner = 3 };

  bool acquire();
  void release();
  bool ensureOpen();
  bool writeRaw(const std::string& line);
  void notice(const std::string& text);
  void closeLocked(const std::string& reason);
  void followRenamedFile();
  void takeOverSettings();
  // The next moment of time rotation after the opening; none (0) unless the interval is
  // positive and that moment lies after the opening time.
  void computeNextRotation();
  bool hasTimeRotation() const;
  void checkRotation();
  void rotate();
  std::string registryName(const char* suffix) const;

  std::string programName_;
  LogRegistry registry_;
  std::string path_;
  std::string lockName_;
  std::FILE* stream_ = nullptr;
  Monopoly inProcess_;
  std::unique_ptr<Monopoly> named_;
  int namedDepth_ = 0;
  std::int32_t openedAt_ = 0;
  std::int32_t nextRotation_ = 0;
  State state_ = kIdle;
  double sizeFactor_ = 1.0;
  int interval_ = 0;
  long sizeMb_ = -1;
  long unflushed_ = 0;
};

}  // namespace Quorin
