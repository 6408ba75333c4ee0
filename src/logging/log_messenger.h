// The messenger turns wire-form records into debug-log lines and hands them to a sink
// (`LoggerAgent`, for example the file writer). Catalogue messages get their wording
// from the message catalogue here, so the wording follows whatever catalogue is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "logging/log_commons.h"
#include "logging/log_record.h"

namespace Quorin {

// A sink for finished log lines. Implementations must be thread-safe.
class LoggerAgent {
 public:
  virtual ~LoggerAgent() = default;
  // Where the lines go, for messages ("file:///...").
  virtual std::string describe() const = 0;
  // Writes one line; the sink adds the line end. True when written.
  virtual bool write(const std::string& line) = 0;
  // Moves the sink to another file; sinks without files refuse (false).
  virtual bool setFile(const std::string& /*path*/) { return false; }
  // Closes the sink's file, if any, noting `reason`.
  virtual void close(const std::string& /*reason*/) {}
};

// The local time of `seconds` as "YYYY-MM-DDThh:mm:ss" in the program's default zone, as
// log lines carry it; nothing when the instant cannot be written.
std::string logTimeText(std::int32_t seconds, bool& ok);

class LogMessenger {
 public:
  // `agent` may be null (lines are then dropped); `catalogue` null uses the shared one,
  // whichever is registered when a message is looked up.
  explicit LogMessenger(SmartPointer<LoggerAgent> agent = nullptr,
                        SmartPointer<LogCommons> catalogue = nullptr);
  virtual ~LogMessenger() = default;
  LogMessenger(const LogMessenger&) = delete;
  LogMessenger& operator=(const LogMessenger&) = delete;

  // Parses `record`, builds its line and writes it through the agent. Returns the agent's
  // result; false for a malformed record or when there is no agent. Thread-safe.
  virtual bool handle(const std::string& record);

  // The line for a parsed record, without line end. Thread-safe.
  std::string formatLine(const LogRecord& record) const;

  SmartPointer<LoggerAgent> agent() const;
  void setAgent(SmartPointer<LoggerAgent> agent);
  // The catalogue messages are looked up in now.
  SmartPointer<LogCommons> catalogue() const {
    return catalogue_ ? catalogue_ : LogCommons::shared();
  }

 private:
  std::string buildLine(const LogRecord& record) const;

  mutable std::mutex agentMutex_;
  SmartPointer<LoggerAgent> agent_;
  SmartPointer<LogCommons> catalogue_;
};

}  // namespace Quorin
