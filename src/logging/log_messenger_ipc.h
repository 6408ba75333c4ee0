// The messenger that start-up installs: it writes every record to the local debug log
// like its base and forwards catalogue messages (never debug texts) to the central
// service's mailslot. A missing service never stops local logging.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "logging/log_messenger.h"
#include "logging/mail_slot.h"

namespace Quorin {

class LogMessengerIPC : public LogMessenger {
 public:
  static constexpr const char* kEndpoint = "Quorin_Core";
  static constexpr const char* kMessageType = "LOGMSG";

  // `endpoint` names the receiver; the product's central service by default.
  explicit LogMessengerIPC(SmartPointer<LoggerAgent> agent = nullptr,
                           SmartPointer<LogCommons> catalogue = nullptr,
                           std::string endpoint = kEndpoint);

  // Writes locally, then forwards anything that is not a debug text as a "LOGMSG" IPC
  // message whose third field is the record. Returns the local result; forwarding
  // failures are swallowed (the next record tries again). Thread-safe.
  bool handle(const std::string& record) override;

  // True when the last forwarding attempt succeeded (for tests and diagnostics).
  bool lastForwardOk() const;

 private:
  bool forward(const std::string& record);

  std::string endpoint_;
  mutable std::mutex mutex_;
  std::unique_ptr<IPCClient> client_;
  bool lastForwardOk_ = false;
};

}  // namespace Quorin
