/*
 * Passes each record to the base messenger for local writing, then forwards every record that is
 * not a debug text over IPC through one lazily created client. A mutex guards the client and the
 * outcome of the latest forward.
 */
#include "logging/log_messenger_ipc.h"

namespace Quorin {

LogMessengerIPC::LogMessengerIPC(SmartPointer<LoggerAgent> agent,
                                 SmartPointer<LogCommons> catalogue, std::string endpoint)
    : LogMessenger(std::move(agent), std::move(catalogue)), endpoint_(std::move(endpoint)) {}

bool LogMessengerIPC::handle(const std::string& record) {
  bool local = LogMessenger::handle(record);
  // Debug texts carry the tag "DEBUG" right after "Quorin" and its separator.
  bool debug = record.size() >= 12 && record.compare(7, 5, "DEBUG") == 0;
  if (!debug) {
    bool ok = forward(record);
    // The lock is taken only after forward returns, because forward holds the same non-recursive
    // mutex while sending.
    std::lock_guard lock(mutex_);
    lastForwardOk_ = ok;
  }
  return local;
}

bool LogMessengerIPC::forward(const std::string& record) {
  std::lock_guard lock(mutex_);
  try {
    // The client is created on the first forward and then reused. If construction throws, client_
    // stays empty and the next record tries again.
    if (!client_) client_ = std::make_unique<IPCClient>(endpoint_);
    return client_->send(kMessageType, "", record, "");
  } catch (const IPCException&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

bool LogMessengerIPC::lastForwardOk() const {
  std::lock_guard lock(mutex_);
  return lastForwardOk_;
}

}  // namespace Quorin
