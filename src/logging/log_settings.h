// The process-wide logging settings (debug level, severity threshold, time-stamp mode,
// rotation scheme, size and interval), the severity names, and the module and application
// tables that give log lines and catalogue files their names. The settings are plain words
// written at start-up and configuration time and read by every logging call.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace Quorin {

// Severities of catalogue messages; kSeverityNone is meaningful as a threshold only.
enum Severity : int {
  kSeverityNotice = 0,
  kSeverityWarning = 1,
  kSeverityError = 2,
  kSeverityCritical = 3,
  kSeverityFatal = 4,
  kSeverityNone = 5,
};
// What parseSeverity gives for a text that names no severity.
inline constexpr int kSeverityInvalid = 6;

// "NOTICE" ... "FATAL", "NONE" for 5, "" for anything else.
const char* severityName(int severity);
// Exact, case-sensitive; "NONE" and "NOTHING" give 5; anything else gives 6.
int parseSeverity(std::string_view name);

// Rotation scheme bits.
inline constexpr int kRotateInit = 1;
inline constexpr int kRotateTime = 2;
inline constexpr int kRotateSize = 4;

// Time-stamp modes.
inline constexpr int kTimeStampOther = 0;
inline constexpr int kTimeStampLocal = 1;
inline constexpr int kTimeStampZulu = 2;

// Module numbers this program uses.
inline constexpr int kModuleCore = 0;
inline constexpr int kModuleConfiguration = 1;
inline constexpr int kModuleLogger = 2;
inline constexpr int kModuleProtocol = 3;
inline constexpr int kModuleTime = 4;
inline constexpr int kModuleLogGleaner = 20;
inline constexpr int kModuleUnknown = 64;

// The application number of this program.
inline constexpr int kApplicationLogGleaner = 18;

// Lower-case module name to number ("log" is also the logger); unknown names give 64.
// The lookup is exact: callers lower-case first.
int moduleNumber(std::string_view lowerName);
// Display name of a module ("LogGleaner"), "<<Unknown>>" for unknown numbers.
const char* moduleDisplayName(int module);
// Program name of an application number, "<<Unknown>>" for unknown numbers.
const char* applicationName(int application);

// Process-wide settings. Each is a relaxed atomic word so that any thread may read them
// while start-up or configuration writes them; no ordering between them is promised.
class LogSettings {
 public:
  // 0-5, initially 5. Values outside 0-5 are ignored.
  static int debugLevel() { return debugLevel_.load(std::memory_order_relaxed); }
  static void setDebugLevel(int level);
  // 0-5, initially 0. Values outside 0-5 are ignored.
  static int severityThreshold() { return threshold_.load(std::memory_order_relaxed); }
  static void setSeverityThreshold(int severity);
  // 0, 1 or 2, initially 1 ("local").
  static int timeStampMode() { return timeMode_.load(std::memory_order_relaxed); }
  static void setTimeStampMode(int mode) { timeMode_.store(mode, std::memory_order_relaxed); }

  // Rotation scheme bits; setRotationScheme with `orIn` adds the bits instead of replacing.
  // Gaining the init bit arms the init rotation (see initPending()).
  static int rotationScheme() { return scheme_.load(std::memory_order_relaxed); }
  static void setRotationScheme(int bits, bool orIn = false);
  // Rotation size in megabytes, initially 10.
  static long rotationSize() { return sizeMb_.load(std::memory_order_relaxed); }
  static void setRotationSize(long megabytes) {
    sizeMb_.store(megabytes, std::memory_order_relaxed);
  }
  // Rotation interval in seconds, initially 0 (none).
  static int rotationInterval() { return interval_.load(std::memory_order_relaxed); }
  static void setRotationInterval(int seconds) {
    interval_.store(seconds, std::memory_order_relaxed);
  }

  // True until the first log file has been opened or rotated at start-up; set again
  // whenever the scheme gains the init bit.
  static bool initPending() { return initPending_.load(std::memory_order_relaxed); }
  static void setInitPending(bool on) { initPending_.store(on, std::memory_order_relaxed); }
  // Whether the file agent writes its opening/closing/rotation notices (on).
  static bool notices() { return notices_.load(std::memory_order_relaxed); }
  static void setNotices(bool on) { notices_.store(on, std::memory_order_relaxed); }

  // Puts every setting back to its initial value (tests and re-starts).
  static void reset();

 private:
  static std::atomic<int> debugLevel_;
  static std::atomic<int> threshold_;
  static std::atomic<int> timeMode_;
  static std::atomic<int> scheme_;
  static std::atomic<long> sizeMb_;
  static std::atomic<int> interval_;
  static std::atomic<bool> initPending_;
  static std::atomic<bool> notices_;
};

// Applies a comma-separated scheme text ("init,size", "none") to `bits`: "none" clears,
// "init", "time" and "size" add their bit; other words and blanks around words are
// ignored. Returns the new bits.
int applySchemeWords(int bits, std::string_view words);

}  // namespace Quorin
