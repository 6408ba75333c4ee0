// The IPC channel of the logging library: a mailslot to a named local endpoint, the
// client that frames IPC messages for it, and the exception both raise. Catalogue
// messages reach the product's central service "Quorin_Core" this way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/exception.h"
#include "logging/monopoly.h"

namespace Quorin {

class MailslotChannel;

inline constexpr ExceptionCode kIpcCodes[] = {
    {0, "IC_NONE", "No exception!"},
    {1, "IC_NO_MESSAGE_FILE", "Cannot find message file for IPC."},
    {2, "IC_CANNOT_CREATE_COMM", "Unable to create communication channel."},
    {3, "IC_NOT_SENDER", "Receiver cannot send."},
    {4, "IC_NOT_RECEIVER", "Sender cannot receive."},
    {5, "IC_CANNOT_SEND", "Unable to send message."},
    {6, "IC_CANNOT_RECEIVE", "Unable to receive messages."},
    {7, "IC_MEM", "Out of memory."},
};
QUORIN_DEFINE_EXCEPTION(IPCException, "IPC", kIpcCodes);

enum IpcCode : int {
  IC_NONE = 0,
  IC_NO_MESSAGE_FILE = 1,
  IC_CANNOT_CREATE_COMM = 2,
  IC_NOT_SENDER = 3,
  IC_NOT_RECEIVER = 4,
  IC_CANNOT_SEND = 5,
  IC_CANNOT_RECEIVE = 6,
  IC_MEM = 7,
};

// A one-way message channel.
class IPC {
 public:
  virtual ~IPC() = default;
  // Sends one text. Throws IPCException on failure.
  virtual void send(const std::string& text) = 0;
  // Appends the waiting messages to `list`. Throws IPCException on failure.
  virtual void receive(std::vector<std::string>& list) = 0;
};

class MailSlot final : public IPC {
 public:
  enum Direction : int { kReceiver = 0, kSenderLocal = 1, kSenderDomain = 2 };
  // The lock that serialises sends of all processes of the machine.
  static constexpr const char* kSendLock = "Quorin_MailSlot";

  // A receiver creates its endpoint at once (IC_CANNOT_CREATE_COMM on failure); a sender
  // opens its channel on the first send. Direction 2 (the whole domain) has no stand-in
  // here and is treated like the local machine.
  MailSlot(Direction direction, std::string name);
  ~MailSlot() override;

  // The text and a terminating NUL go out as one message. The channel is opened on first
  // use and reopened on the next send after a failure. Throws IC_NOT_SENDER for a
  // receiver and IC_CANNOT_SEND when the channel cannot be opened or written.
  void send(const std::string& text) override;
  // Waits for at least one message (without limit) and appends every waiting one,
  // unchanged (with its NUL). Throws IC_NOT_RECEIVER for a sender, IC_CANNOT_RECEIVE on
  // failure.
  void receive(std::vector<std::string>& list) override;
  // As receive, waiting at most `timeoutMs`; nothing appended on time-out.
  void receive(std::vector<std::string>& list, int timeoutMs);

  bool isOpen() const { return channel_ != nullptr; }

 private:
  void open();

  Direction direction_;
  std::string name_;
  std::unique_ptr<MailslotChannel> channel_;
  Monopoly sendLock_;
};

class IPCClient {
 public:
  explicit IPCClient(std::string endpoint) : endpoint_(std::move(endpoint)) {}

  // Frames "Quorin", ESC, type, ESC, second, ESC, third, ESC and, when `fourth` is not
  // empty, fourth and ESC; sends it through the mailslot (created on first send). Throws
  // IPCException when the send fails.
  bool send(const std::string& type, const std::string& second, const std::string& third,
            const std::string& fourth);

  // The framed text without its NUL.
  static std::string frame(const std::string& type, const std::string& second,
                           const std::string& third, const std::string& fourth);

  const std::string& endpoint() const { return endpoint_; }

 private:
  std::string endpoint_;
  std::unique_ptr<MailSlot> slot_;
};

}  // namespace Quorin
