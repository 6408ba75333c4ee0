// One log entry in flight and its one-line wire form, built by the LoggerCentre and parsed
// by the messenger: "Quorin", the tag "DEBUG" or "LOG", application, module, time in
// seconds, severity or debug level, text, thread and (LOG only) message number, each
// followed by the byte 0x1C.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quorin {

inline constexpr char kRecordSeparator = '\x1C';
// The message number a debug text carries.
inline constexpr int kDebugMessageNumber = 99999;

struct LogRecord {
  enum Kind : std::uint8_t { kDebug = 0, kMessage = 1 };

  Kind kind = kDebug;
  int application = 0;
  int module = 0;
  std::int32_t time = 0;  // seconds since 1970-01-01 00:00:00 UTC
  int timeStampMode = 1;
  int severity = 0;    // catalogue messages
  int debugLevel = 0;  // debug texts
  int messageNumber = kDebugMessageNumber;
  std::string text;  // debug: the text; catalogue: the parameter stream
  unsigned long long thread = 0;
};

// The wire form of `record`.
std::string encodeRecord(const LogRecord& record);

// Parses a wire form. Returns nothing when the first field is not "Quorin", the tag is
// neither "DEBUG" nor "LOG", or fields are missing. The text field may itself hold 0x1C
// bytes: the fields after it are taken from the end of the record. The time-stamp mode
// does not travel and is left at its default.
std::optional<LogRecord> decodeRecord(std::string_view wire);

}  // namespace Quorin
