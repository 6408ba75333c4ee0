// A one-way channel of whole messages to a named local endpoint, as the logging library
// uses to forward catalogue messages to the product's central service. A sender whose
// receiver is absent fails to open; each send delivers one whole message or fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quorin {

// Why a channel operation failed: the system error number and its text.
struct MailslotError {
  int code = 0;
  std::string text;
  // True when the system reported that the network is unreachable.
  bool networkUnreachable = false;
};

class MailslotChannel {
 public:
  // Opens a sender to the receiver `name` of this user's runtime directory. Returns null
  // and fills `error` when no receiver exists or the channel cannot be set up.
  static std::unique_ptr<MailslotChannel> openSender(const std::string& name, MailslotError& error);
  // Creates the receiver `name`, readable and writable by this user only. Fails when a
  // live receiver of that name exists; a stale endpoint left by a dead receiver is
  // replaced. Returns null and fills `error` on failure.
  static std::unique_ptr<MailslotChannel> createReceiver(const std::string& name,
                                                         MailslotError& error);

  // Only the two factories above can make the key, so only they construct channels.
  class Key {
    friend class MailslotChannel;
    Key() = default;
  };
  // Takes ownership of the descriptor `fd`.
  MailslotChannel(Key, int fd, std::string path, bool sender);

  // Closes the channel; a receiver removes its endpoint. Never throws.
  ~MailslotChannel();
  MailslotChannel(const MailslotChannel&) = delete;
  MailslotChannel& operator=(const MailslotChannel&) = delete;

  // Sender: sends `bytes` as one message without waiting; a full queue at the receiver
  // is a failure, so a stalled receiver never blocks the sender. False and `error` filled
  // on failure.
  bool send(std::string_view bytes, MailslotError& error);

  // Receiver: waits up to `timeoutMs` (negative: without limit) for a first message, then
  // appends it and every further message already waiting to `out`. True (possibly with
  // nothing appended on time-out); false and `error` filled on failure.
  bool receive(std::vector<std::string>& out, int timeoutMs, MailslotError& error);

  bool isSender() const { return sender_; }
  // The endpoint's path in the file system.
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
  bool sender_;
};

}  // namespace Quorin
