// The second library's message-based logger. Entries are not written anywhere by the
// logger itself: each passing entry becomes a message (general type "debug", group
// "functional" below level 4, else "debug") sent through the library's small messaging
// facility (`Ims`), to whatever hooks receive it. This program installs no such hook, so
// the entries reach no file; tests hook them to see what was sent.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/corelib_exception.h"
#include "core/param_stream.h"

namespace QuorinCorelib {

// A log entry in flight.
struct LogMessageParameter {
  int level = 0;
  std::string source;
  long long time = 0;  // seconds since 1970-01-01 UTC
  unsigned long long threadId = 0;
  int processId = 0;
  std::string text;
  ParamStream params;
};

// One message of the messaging facility.
struct ImsMessage {
  std::string generalType;
  std::string group;
  std::string type;
  std::string value;                         // a plain value (for example a level)
  const LogMessageParameter* log = nullptr;  // set for log entries, valid during delivery
};

// The messaging facility: hooks receive the messages of a general type and group.
// Thread-safe. A hook must not hook or unhook from inside its own call.
class Ims {
 public:
  using Handler = std::function<void(const ImsMessage&)>;

  // The process-wide facility ("send to all agents").
  static Ims& global();

  // Returns an id for unhook().
  int hook(std::string generalType, std::string group, Handler handler);
  void unhook(int id);
  // Delivers `message` to every hook of its general type and group; returns how many.
  int send(const ImsMessage& message);
  // True when some hook receives messages of this general type and group.
  bool hasHook(const std::string& generalType, const std::string& group);

 private:
  struct Hook {
    int id;
    std::string generalType, group;
    Handler handler;
  };
  std::mutex mutex_;
  std::vector<Hook> hooks_;
  int nextId_ = 1;
};

// Something that takes part in the messaging facility under a name.
class ImsAgent {
 public:
  explicit ImsAgent(std::string agentName) : agentName_(std::move(agentName)) {}
  virtual ~ImsAgent() = default;
  const std::string& agentName() const { return agentName_; }

 private:
  std::string agentName_;
};

class Logger : public ImsAgent {
 public:
  static constexpr int kMaxLevel = 7;  // process maximum, fixed

  // `ims` null: send to the global facility. The logger hooks general type "debug",
  // group "level" there: such a message's value, read as a number, becomes its level
  // when it lies between 0 and the maximum.
  explicit Logger(std::string source = "anonymous", Ims* ims = nullptr);
  ~Logger() override;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  int level() const { return level_; }
  void setLevel(int level) { level_ = level; }
  const std::string& source() const { return source_; }

  // True when an entry of `level` passes (at most the logger's level and the maximum).
  bool passes(int level) const { return level <= level_ && level <= kMaxLevel; }

  // Sends one entry of `level`; `text` uses "%" placeholders filled from `params`.
  void log(int level, const std::string& text, const ParamStream& params = {});
  // Logs the nested exceptions of `e` in order, then `e` itself.
  void log(int level, const Exception& e);

  // Where entries take their process id from: this library asks no system itself, so the
  // platform layer's start-up installs its function here. Without one, entries carry 0.
  // Thread-safe.
  static void setProcessIdSource(int (*source)());

 private:
  std::string source_;
  int level_ = 7;
  Ims* ims_;
  int hookId_ = 0;
};

}  // namespace QuorinCorelib
