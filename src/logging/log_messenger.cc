/*
 * Builds each log line from a fixed-width header and a body. The header holds the severity name or
 * debug level padded to eight columns, the time or an invalid marker of the same width, the
 * application, module and message number, and the thread. Debug records append their text as it
 * is. Catalogue messages look the text up in catalogue() at each call and fill its placeholders
 * from the record's parameters. When no text is found, they show a not-found marker with the
 * parameters made readable.
 */
#include "logging/log_messenger.h"

#include "core/exception.h"
#include "core/param_stream.h"
#include "logging/log_settings.h"

namespace Quorin {

namespace {

constexpr const char* kInvalidTime = "INVALID TIME STAMP  ";
constexpr const char* kNotFound = "(Message not found.)";
constexpr const char* kParameters = " Parameters: ";
constexpr size_t kHeaderWidth = 8;

void appendTwoDigits(std::string& out, long n) {
  // Pads 0 to 9 to two digits; 10 and above are written as they are.
  if (n >= 0 && n < 10) out += '0';
  out += std::to_string(n);
}

// The parameter stream made readable: separators become two blanks and the type letter
// that follows each is dropped.
std::string readableParameters(const std::string& stream) {
  std::string out;
  // Starts at 1 to skip the first parameter's type letter; the test's two parameters read "abc  5
  // ".
  for (size_t i = 1; i < stream.size(); ++i) {
    char c = stream[i];
    if (c == '\x1A' || c == '\x1B') {
      out += "  ";
      ++i;  // the next parameter's type letter
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

LogMessenger::LogMessenger(SmartPointer<LoggerAgent> agent, SmartPointer<LogCommons> catalogue)
    : agent_(std::move(agent)), catalogue_(std::move(catalogue)) {}

SmartPointer<LoggerAgent> LogMessenger::agent() const {
  std::lock_guard lock(agentMutex_);
  return agent_;
}

void LogMessenger::setAgent(SmartPointer<LoggerAgent> agent) {
  std::lock_guard lock(agentMutex_);
  agent_ = std::move(agent);
}

std::string LogMessenger::buildLine(const LogRecord& record) const {
  bool message = record.kind == LogRecord::kMessage;
  std::string line;
  line.reserve(64 + record.text.size());
  if (message) {
    line = severityName(record.severity);
  } else {
    line = "debug-" + std::to_string(record.debugLevel);
  }
  // "ERROR" gets three blanks and "CRITICAL" none, then one more blank separates the time.
  if (line.size() < kHeaderWidth) line.append(kHeaderWidth - line.size(), ' ');
  line += ' ';

  bool timeOk = false;
  std::string time = logTimeText(record.time, timeOk);
  if (timeOk) {
    line += time;
    line += ' ';
  } else {
    line += kInvalidTime;
  }

  line += '(';
  line += std::to_string(record.application);
  line += '.';
  appendTwoDigits(line, record.module);
  if (message) {
    line += '.';
    appendTwoDigits(line, record.messageNumber);
    line += ") ";
  } else {
    // Three more blanks than ") " make up for the missing ".nn", so the thread column lines up
    // with message lines.
    line += ")    ";
  }
  line += std::to_string(record.thread);
  line += ": ";

  if (!message) {
    line += record.text;
    return line;
  }
  std::optional<std::string> text = catalogue()->find(record.module, record.messageNumber);
  if (text) {
    line += QuorinCorelib::formatPercent(*text, QuorinCorelib::ParamStream(record.text));
  } else {
    line += kNotFound;
    if (!record.text.empty()) {
      line += kParameters;
      line += readableParameters(record.text);
    }
  }
  return line;
}

std::string LogMessenger::formatLine(const LogRecord& record) const {
  try {
    return buildLine(record);
  } catch (const Exception& e) {
    // A failure while building becomes the line itself instead of reaching the caller.
    return e.fullText();
  }
}

bool LogMessenger::handle(const std::string& record) {
  std::optional<LogRecord> parsed = decodeRecord(record);
  if (!parsed) return false;
  // A copy taken under the lock keeps the sink alive for this write even if setAgent replaces it.
  SmartPointer<LoggerAgent> sink = agent();
  if (!sink) return false;
  return sink->write(formatLine(*parsed));
}

}  // namespace Quorin
