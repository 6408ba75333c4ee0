/*
 * Sends and receives NUL-terminated texts over named mailslot channels and frames IPC messages for
 * them. A receiver owns its channel from construction; a sender opens it on its first send, drops
 * it after a failed send and reopens it on the next one. A cross-process named lock makes senders
 * take turns. IPCClient builds the framed text and hands it to a sender slot that it creates on
 * first use.
 */
#include "logging/mail_slot.h"

#include <chrono>
#include <thread>

#include "platform/mailslot.h"

namespace Quorin {

namespace {
// The first 1000 failed attempts retry at once and each of the 2000 after them sleeps 1 ms, so a
// lock that never frees adds about two seconds of sleeping before the send goes ahead unlocked.
constexpr int kLockSpins = 1000;
constexpr int kLockAttempts = kLockSpins + 2000;
}  // namespace

MailSlot::MailSlot(Direction direction, std::string name)
    : direction_(direction), name_(std::move(name)), sendLock_(kSendLock) {
  // Only a receiver creates its channel here; a sender leaves channel_ empty until open().
  if (direction_ != kReceiver) return;
  MailslotError error;
  channel_ = MailslotChannel::createReceiver(name_, error);
  if (!channel_) QUORIN_THROW(IPCException, IC_CANNOT_CREATE_COMM, error.text);
}

MailSlot::~MailSlot() = default;

void MailSlot::open() {
  MailslotError error;
  channel_ = MailslotChannel::openSender(name_, error);
  if (!channel_) QUORIN_THROW(IPCException, IC_CANNOT_SEND, error.text);
}

void MailSlot::send(const std::string& text) {
  if (direction_ == kReceiver) QUORIN_THROW(IPCException, IC_NOT_SENDER, "");
  if (!channel_) open();
  // Senders of all processes take turns; the lock is held only for one send, so retry at
  // once. Each datagram arrives whole anyway, so when the lock stays out of reach (its
  // file cannot be made) the send goes ahead rather than hanging the program.
  bool locked = false;
  for (int attempt = 0; attempt < kLockAttempts && !locked; ++attempt) {
    locked = sendLock_.enforce();
    if (!locked && attempt >= kLockSpins) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  MailslotError error;
  // c_str() guarantees a NUL at index size(), so a length of size()+1 sends that NUL with the
  // text.
  bool sent = channel_->send(std::string_view(text.c_str(), text.size() + 1), error);
  if (locked) sendLock_.relax();
  if (!sent) {
    channel_.reset();  // the next send reopens
    std::string detail = "Error " + std::to_string(error.code);
    if (error.networkUnreachable) detail += " - No network";
    QUORIN_THROW(IPCException, IC_CANNOT_SEND, detail);
  }
}

void MailSlot::receive(std::vector<std::string>& list) { receive(list, -1); }

void MailSlot::receive(std::vector<std::string>& list, int timeoutMs) {
  if (direction_ != kReceiver) QUORIN_THROW(IPCException, IC_NOT_RECEIVER, "");
  MailslotError error;
  if (!channel_->receive(list, timeoutMs, error)) {
    QUORIN_THROW(IPCException, IC_CANNOT_RECEIVE, error.text);
  }
}

std::string IPCClient::frame(const std::string& type, const std::string& second,
                             const std::string& third, const std::string& fourth) {
  constexpr char kEsc = '\x1B';
  std::string text = "Quorin";
  text += kEsc;
  // Each of the first three fields ends with ESC even when empty: frame("T", "", "r", "") gives
  // "Quorin", ESC, "T", ESC, ESC, "r", ESC.
  for (const std::string* field : {&type, &second, &third}) {
    text += *field;
    text += kEsc;
  }
  if (!fourth.empty()) {
    text += fourth;
    text += kEsc;
  }
  return text;
}

bool IPCClient::send(const std::string& type, const std::string& second, const std::string& third,
                     const std::string& fourth) {
  if (!slot_) slot_ = std::make_unique<MailSlot>(MailSlot::kSenderLocal, endpoint_);
  slot_->send(frame(type, second, third, fourth));
  return true;
}

}  // namespace Quorin
