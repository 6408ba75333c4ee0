/*
 * Tests the mailslot channel and the IPC forwarding of the logging library against real local
 * receivers. The tests check which records reach a receiver named "Quorin_Core", that local
 * logging goes on without one, and that a sender reopens its channel after a failure. They also
 * cover the direction checks, the exception texts and the message framing.
 */
#include "logging/mail_slot.h"

#include <gtest/gtest.h>

#include "core/param_stream.h"
#include "logging/log_messenger_ipc.h"
#include "logging/log_record.h"
#include "logging/logger_unit.h"
#include "logging/logging_test_util.h"
#include "platform/scoped_env_for_tests.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using QuorinCorelib::params;

class MailSlotTest : public ::testing::Test {
 protected:
  // Pins the time zone and resets the log settings so that records compare exactly, and gives each
  // test its own runtime directory, which holds named locks such as the send lock on POSIX.
  void SetUp() override {
    testing::pinUtc();
    LogSettings::reset();
    env_.set("QUORIN_RUNTIME_DIR", runtime_.path());
  }
  std::vector<std::string> receiveAll(MailSlot& slot) {
    std::vector<std::string> got;
    // Waits at most 200 ms; an empty result means nothing arrived.
    slot.receive(got, 200);
    return got;
  }
  testing::TempDir runtime_;
  testing::ScopedEnv env_;
};

TEST_F(MailSlotTest, ForwardsCatalogueMessagesButNeverDebugTexts) {
  MailSlot receiver(MailSlot::kReceiver, "Quorin_Core");
  auto agent = std::make_shared<testing::MemoryAgent>();
  auto messenger = std::make_shared<LogMessengerIPC>(agent, std::make_shared<LogCommons>());
  auto centre = std::make_shared<LoggerCentre>(18, messenger);
  LoggerUnit unit(20, centre);  // its "Created" debug text is not forwarded
  unit.debug(1, "only local");
  unit.notice(1);
  unit.error(14, params("/tmp/status"));

  auto got = receiveAll(receiver);
  ASSERT_EQ(got.size(), 2u);
  for (const std::string& m : got) {
    // Offset 15 is the length of "Quorin", ESC, "LOGMSG", ESC and the ESC of the empty second
    // field. The record is the third field, and the last two bytes are its closing ESC and the
    // NUL.
    ASSERT_TRUE(m.starts_with("Quorin\x1BLOGMSG\x1B\x1BQuorin\x1CLOG\x1C"));
    EXPECT_TRUE(m.ends_with("\x1C\x1B" + std::string(1, '\0')));  // fourth field empty, NUL
    std::string record = m.substr(15, m.size() - 15 - 2);
    auto parsed = decodeRecord(record);
    ASSERT_TRUE(parsed) << record;
    // The application number comes from the centre (18), not from the unit (20).
    EXPECT_EQ(parsed->application, 18);
  }
  EXPECT_EQ(decodeRecord(got[0].substr(15, got[0].size() - 17))->severity, kSeverityNotice);
  EXPECT_EQ(decodeRecord(got[1].substr(15, got[1].size() - 17))->text, "s/tmp/status\x1A");
  EXPECT_EQ(agent->lines().size(), 4u);  // everything is in the local log
}

TEST_F(MailSlotTest, MissingReceiverNeverStopsLocalLogging) {
  auto agent = std::make_shared<testing::MemoryAgent>();
  LogMessengerIPC messenger(agent, std::make_shared<LogCommons>());
  LogRecord r;
  r.kind = LogRecord::kMessage;
  // With no receiver the forward fails, yet handle still reports success and the record reaches
  // the local agent.
  EXPECT_TRUE(messenger.handle(encodeRecord(r)));
  EXPECT_FALSE(messenger.lastForwardOk());
  EXPECT_EQ(agent->lines().size(), 1u);

  // The service starts later: the next record reaches it.
  MailSlot receiver(MailSlot::kReceiver, "Quorin_Core");
  // The same messenger reaches a receiver created after its failed forward.
  EXPECT_TRUE(messenger.handle(encodeRecord(r)));
  EXPECT_TRUE(messenger.lastForwardOk());
  EXPECT_EQ(receiveAll(receiver).size(), 1u);
}

TEST_F(MailSlotTest, FailedSendReopensOnTheNextOne) {
  LG_SKIP_ON_WINDOWS("Wine keeps a mailslot alive while a sender holds it open");
  MailSlot sender(MailSlot::kSenderLocal, "endpoint");
  try {
    sender.send("nobody listens");
    FAIL() << "send without receiver succeeded";
  } catch (const IPCException& e) {
    EXPECT_EQ(e.code(), IC_CANNOT_SEND);
  }
  auto receiver = std::make_unique<MailSlot>(MailSlot::kReceiver, "endpoint");
  sender.send("one");
  EXPECT_TRUE(sender.isOpen());
  // The received message keeps its NUL, hence the four-byte strings.
  EXPECT_EQ(receiveAll(*receiver), (std::vector<std::string>{std::string("one\0", 4)}));

  receiver.reset();  // the service goes away: the open channel fails ...
  EXPECT_THROW(sender.send("lost"), IPCException);
  EXPECT_FALSE(sender.isOpen());
  receiver = std::make_unique<MailSlot>(MailSlot::kReceiver, "endpoint");
  sender.send("two");  // ... and the next send opens the new one
  EXPECT_EQ(receiveAll(*receiver), (std::vector<std::string>{std::string("two\0", 4)}));
}

TEST_F(MailSlotTest, DirectionsAndExceptionTexts) {
  MailSlot receiver(MailSlot::kReceiver, "dir");
  MailSlot sender(MailSlot::kSenderLocal, "dir");
  std::vector<std::string> list;
  try {
    receiver.send("x");
    FAIL();
  } catch (const IPCException& e) {
    EXPECT_EQ(e.description(), "IPC: Receiver cannot send. (Code: IC_NOT_SENDER)");
  }
  try {
    sender.receive(list);
    FAIL();
  } catch (const IPCException& e) {
    EXPECT_EQ(e.description(), "IPC: Sender cannot receive. (Code: IC_NOT_RECEIVER)");
  }
  // A second live receiver of one name is refused.
  EXPECT_THROW(MailSlot(MailSlot::kReceiver, "dir"), IPCException);
  // An empty second field shows as two ESCs in a row; an empty fourth field adds nothing.
  EXPECT_EQ(IPCClient::frame("LOGMSG", "", "r", ""), "Quorin\x1BLOGMSG\x1B\x1Br\x1B");
  EXPECT_EQ(IPCClient::frame("T", "a", "b", "c"),
            "Quorin\x1BT\x1B"
            "a\x1B"
            "b\x1B"
            "c\x1B");
}

}  // namespace
}  // namespace Quorin
