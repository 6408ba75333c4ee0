/*
 * Implements the messaging facility and the logger that feeds it. Ims keeps its hooks in one list
 * guarded by one mutex. A logger hooks itself on construction to receive level changes and unhooks
 * in its destructor, so messages sent afterwards no longer reach it. log checks the level first,
 * then asks the facility whether anyone listens before building the entry. It sends the entry as a
 * message that points at it, and exceptions are logged nested ones first, recursively.
 */
#include "core/logger.h"

#include <atomic>
#include <ctime>
#include <thread>

#include "core/strings.h"

namespace QuorinCorelib {

namespace {
std::atomic<int (*)()> processIdSource{nullptr};
}  // namespace

void Logger::setProcessIdSource(int (*source)()) { processIdSource = source; }

Ims& Ims::global() {
  static Ims instance;
  return instance;
}

int Ims::hook(std::string generalType, std::string group, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids start at 1 and only grow, so an id is never handed out twice; unhooking an unknown id
  // removes nothing.
  int id = nextId_++;
  hooks_.push_back({id, std::move(generalType), std::move(group), std::move(handler)});
  return id;
}

void Ims::unhook(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(hooks_, [id](const Hook& h) { return h.id == id; });
}

int Ims::send(const ImsMessage& message) {
  // The matching handlers are copied under the lock and called after it is released, so a handler
  // that sends a message itself does not wait on the mutex.
  std::vector<Handler> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& h : hooks_) {
      if (h.generalType == message.generalType && h.group == message.group) {
        targets.push_back(h.handler);
      }
    }
  }
  for (auto& t : targets) t(message);
  return static_cast<int>(targets.size());
}

bool Ims::hasHook(const std::string& generalType, const std::string& group) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& h : hooks_) {
    if (h.generalType == generalType && h.group == group) return true;
  }
  return false;
}

Logger::Logger(std::string source, Ims* ims)
    : ImsAgent("logger"), source_(std::move(source)), ims_(ims ? ims : &Ims::global()) {
  hookId_ = ims_->hook("debug", "level", [this](const ImsMessage& m) {
    long v = Quorin::parseLong(m.value);
    // For example, a value of "5" sets level 5, while "9" or "-1" leaves the level unchanged.
    if (v >= 0 && v <= kMaxLevel) level_ = static_cast<int>(v);
  });
}

Logger::~Logger() { ims_->unhook(hookId_); }

void Logger::log(int level, const std::string& text, const ParamStream& params) {
  if (!passes(level)) return;
  // An entry nobody receives is not built: callers trace per line of large inputs.
  const char* group = level < 4 ? "functional" : "debug";
  if (!ims_->hasHook("debug", group)) return;
  LogMessageParameter entry;
  entry.level = level;
  entry.source = source_;
  entry.time = static_cast<long long>(std::time(nullptr));
  entry.threadId = std::hash<std::thread::id>{}(std::this_thread::get_id());
  if (auto source = processIdSource.load()) entry.processId = source();
  entry.text = text;
  entry.params = params;
  ImsMessage m;
  m.generalType = "debug";
  m.group = group;
  m.type = std::to_string(level);
  // The entry lives on this stack frame, so receivers must copy what they need during delivery.
  m.log = &entry;
  ims_->send(m);
}

void Logger::log(int level, const Exception& e) {
  if (!passes(level)) return;
  for (const auto& n : e.nested()) log(level, n);
  if (e.message().empty()) {
    log(level, e.text());
    return;
  }
  // The message is sent unfilled with its parameters beside it, so a receiver can fill the
  // placeholders itself.
  std::string text = e.name() + ": " + e.message();
  for (const auto& c : e.contexts()) text += c;
  log(level, text, e.params());
}

}  // namespace QuorinCorelib
