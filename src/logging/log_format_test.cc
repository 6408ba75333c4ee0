/*
 * Tests the path from a record to a finished log line. It covers the severity and module tables
 * and their limits, the wire form of records, the exact line layout built by LogMessenger, and how
 * LoggerUnit filters by debug level and severity threshold before anything reaches the sink. The
 * fixture pins the time zone and resets the process-wide LogSettings around each test. Its
 * messenger gets an own empty catalogue and an in-memory agent whose lines the tests read back.
 */
#include <gtest/gtest.h>

#include "logging/log_commons.h"
#include "logging/log_messenger.h"
#include "logging/log_record.h"
#include "logging/log_settings.h"
#include "logging/logger_unit.h"
#include "logging/logging_test_util.h"
#include "platform/process_info.h"

namespace Quorin {
namespace {

using QuorinCorelib::params;
using testing::MemoryAgent;

// The record time used throughout; with the zone pinned it prints as the time stamp in the
// expected lines.
constexpr std::int32_t k20240102T030405 = 1704164645;

class LogFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::pinUtc();
    // LogSettings is process-wide, so each test starts and ends from its defaults.
    LogSettings::reset();
    catalogue_ = std::make_shared<LogCommons>();
    agent_ = std::make_shared<MemoryAgent>();
    messenger_ = std::make_shared<LogMessenger>(agent_, catalogue_);
  }
  void TearDown() override { LogSettings::reset(); }

  SmartPointer<LogCommons> catalogue_;
  SmartPointer<MemoryAgent> agent_;
  SmartPointer<LogMessenger> messenger_;
};

TEST(LogSettingsTest, SeveritiesParseExactly) {
  struct Case {
    const char* text;
    int severity;
  } cases[] = {
      {"NOTICE", 0}, {"WARNING", 1}, {"ERROR", 2}, {"CRITICAL", 3}, {"FATAL", 4},
      {"NONE", 5},   {"NOTHING", 5}, {"error", 6}, {" ERROR", 6},   {"", 6},
  };
  // Parsing is exact and case-sensitive: lower case, a leading blank or an empty text gives 6, the
  // value for no match, and both NONE and NOTHING give 5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseSeverity(c.text), c.severity);
  }
  EXPECT_STREQ(severityName(3), "CRITICAL");
}

TEST(LogSettingsTest, TablesAndLimits) {
  EXPECT_EQ(moduleNumber("loggleaner"), 20);
  EXPECT_EQ(moduleNumber("log"), 2);
  // moduleNumber is case-sensitive; load lower-cases file names before calling it.
  EXPECT_EQ(moduleNumber("LogGleaner"), kModuleUnknown);
  EXPECT_STREQ(moduleDisplayName(1), "Configuration");
  EXPECT_STREQ(moduleDisplayName(63), "<<Unknown>>");
  EXPECT_STREQ(applicationName(18), "LogGleaner");
  EXPECT_STREQ(applicationName(17), "<<Unknown>>");

  LogSettings::reset();
  LogSettings::setDebugLevel(6);
  LogSettings::setSeverityThreshold(-1);
  // Out-of-range values are clamped: 6 becomes 5 and -1 becomes 0.
  EXPECT_EQ(LogSettings::debugLevel(), 5);
  EXPECT_EQ(LogSettings::severityThreshold(), 0);

  EXPECT_EQ(applySchemeWords(0, " Init , size"), kRotateInit | kRotateSize);
  EXPECT_EQ(applySchemeWords(kRotateTime, "size"), kRotateTime | kRotateSize);
  // Words are trimmed and comma-separated. "none" clears what was built so far, so size is dropped
  // and only time is added back.
  EXPECT_EQ(applySchemeWords(kRotateTime, "size,none,time"), kRotateTime);

  LogSettings::setInitPending(false);
  LogSettings::setRotationScheme(kRotateSize);
  EXPECT_FALSE(LogSettings::initPending());
  // Setting size alone left initPending false; with true, init joins the size already set and
  // marks initPending.
  LogSettings::setRotationScheme(kRotateInit, true);
  EXPECT_TRUE(LogSettings::initPending());
  EXPECT_EQ(LogSettings::rotationScheme(), kRotateInit | kRotateSize);
  LogSettings::reset();
}

TEST(LogRecordTest, WireFormRoundTripsAndRejectsForeignRecords) {
  LogRecord message;
  message.kind = LogRecord::kMessage;
  message.application = 18;
  message.module = 1;
  message.time = k20240102T030405;
  message.severity = 2;
  message.messageNumber = 3;
  message.text =
      "sa\x1C"
      "b\x1A";  // a separator byte inside the text survives
  message.thread = 4711;
  // The expected string gives the field order: magic, tag, application, module, time, severity,
  // text, thread and message number, each ended by 0x1C.
  std::string wire = encodeRecord(message);
  EXPECT_EQ(wire,
            "Quorin\x1CLOG\x1C"
            "18\x1C"
            "1\x1C"
            "1704164645\x1C"
            "2\x1C"
            "sa\x1C"
            "b\x1A\x1C"
            "4711\x1C"
            "3\x1C");
  auto back = decodeRecord(wire);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, message.text);
  EXPECT_EQ(back->messageNumber, 3);
  EXPECT_EQ(back->thread, 4711u);

  LogRecord debug;
  debug.debugLevel = 4;
  debug.text = "x";
  // A default record with a debug level set encodes as a debug record, and the level comes back.
  auto d = decodeRecord(encodeRecord(debug));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->kind, LogRecord::kDebug);
  EXPECT_EQ(d->debugLevel, 4);

  struct Case {
    const char* name;
    std::string wire;
  } bad[] = {
      {"empty", ""},
      {"other magic",
       "Quorum\x1C"
       "DEBUG\x1C"
       "1\x1C"
       "2\x1C"
       "3\x1C"
       "4\x1Ct\x1C"
       "5\x1C"},
      {"other tag",
       "Quorin\x1C"
       "INFO\x1C"
       "1\x1C"
       "2\x1C"
       "3\x1C"
       "4\x1Ct\x1C"
       "5\x1C"},
      {"LOG without number",
       "Quorin\x1C"
       "LOG\x1C"
       "1\x1C"
       "2\x1C"
       "3\x1C"
       "4\x1C"
       "5\x1C"},
      {"not a number",
       "Quorin\x1C"
       "DEBUG\x1C"
       "x\x1C"
       "2\x1C"
       "3\x1C"
       "4\x1Ct\x1C"
       "5\x1C"},
      {"cut short",
       "Quorin\x1C"
       "DEBUG\x1C"
       "1\x1C"
       "2"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    // Every case must decode to nothing rather than a partly filled record.
    EXPECT_FALSE(decodeRecord(c.wire));
  }
}

TEST_F(LogFormatTest, LinesByteForByte) {
  catalogue_->add(1, 3, "Value %s is %i.");
  auto record = [](LogRecord::Kind kind, int module, int levelOrSeverity, int number,
                   std::string text) {
    LogRecord r;
    r.kind = kind;
    r.application = 18;
    r.module = module;
    r.time = k20240102T030405;
    // Both fields get the same value, so one helper serves debug and catalogue records.
    r.debugLevel = r.severity = levelOrSeverity;
    r.messageNumber = number;
    r.text = std::move(text);
    r.thread = 4711;
    return r;
  };
  struct Case {
    const char* name;
    LogRecord record;
    std::string line;
  } cases[] = {
      {"debug text", record(LogRecord::kDebug, 20, 3, kDebugMessageNumber, "hello"),
       "debug-3  2024-01-02T03:04:05 (18.20)    4711: hello"},
      {"catalogue message", record(LogRecord::kMessage, 1, 2, 3, params("abc", 5).text()),
       "ERROR    2024-01-02T03:04:05 (18.01.03) 4711: Value abc is 5."},
      {"not found with parameters", record(LogRecord::kMessage, 20, 1, 7, params("abc", 5).text()),
       "WARNING  2024-01-02T03:04:05 (18.20.07) 4711: (Message not found.) Parameters: abc  5  "},
      {"not found without parameters", record(LogRecord::kMessage, 20, 0, 12, ""),
       "NOTICE   2024-01-02T03:04:05 (18.20.12) 4711: (Message not found.)"},
      {"eight-letter severity", record(LogRecord::kMessage, 4, 3, 3, ""),
       "CRITICAL 2024-01-02T03:04:05 (18.04.03) 4711: (Message not found.)"},
      {"time that cannot be written",
       [&] {
         // Time -1 makes logTimeText fail; the marker keeps the same width as a written time.
         LogRecord r = record(LogRecord::kDebug, 2, 1, kDebugMessageNumber, "x");
         r.time = -1;
         return r;
       }(),
       "debug-1  INVALID TIME STAMP  (18.02)    4711: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each line is built twice: once directly, and once through handle after encoding, which shows
    // the wire round trip does not change it.
    EXPECT_EQ(messenger_->formatLine(c.record), c.line);
    agent_->clear();
    EXPECT_TRUE(messenger_->handle(encodeRecord(c.record)));
    ASSERT_EQ(agent_->lines().size(), 1u);
    EXPECT_EQ(agent_->lines()[0], c.line);
  }
}

TEST_F(LogFormatTest, HandleReportsFailures) {
  EXPECT_FALSE(messenger_->handle("garbage"));
  LogRecord r;
  // A sink that refuses the write makes handle return false, even for a well-formed record.
  agent_->setAccept(false);
  EXPECT_FALSE(messenger_->handle(encodeRecord(r)));
  LogMessenger noSink(nullptr, catalogue_);
  EXPECT_FALSE(noSink.handle(encodeRecord(r)));
}

// The pipeline is built before the catalogue is loaded; a catalogue registered later is
// the one its lines use.
TEST_F(LogFormatTest, MessengerUsesTheCatalogueRegisteredLater) {
  // The shared catalogue is process-wide, so it is saved here and restored at the end.
  SmartPointer<LogCommons> before = LogCommons::shared();
  LogMessenger messenger(agent_);
  LogRecord r;
  r.kind = LogRecord::kMessage;
  r.module = 20;
  r.messageNumber = 2;
  r.text = params("/work").text();
  // No text is registered yet, so the line falls back to the readable parameters.
  EXPECT_TRUE(messenger.formatLine(r).ends_with(": (Message not found.) Parameters: /work  "));

  auto loaded = std::make_shared<LogCommons>();
  loaded->add(20, 2, "The working directory \"%s\" does not exist.");
  LogCommons::setShared(loaded);
  LogCommons::setShared(nullptr);  // ignored
  // The same messenger now finds the text, because it asks for the shared catalogue at each
  // lookup.
  EXPECT_TRUE(
      messenger.formatLine(r).ends_with(": The working directory \"/work\" does not exist."));
  EXPECT_EQ(messenger_->catalogue(), catalogue_);  // an own catalogue stays
  LogCommons::setShared(before);
}

TEST_F(LogFormatTest, UnitFiltersByLevelAndThreshold) {
  auto centre = std::make_shared<LoggerCentre>(18, messenger_);
  LogSettings::setDebugLevel(0);
  LoggerUnit unit(20, centre);
  EXPECT_TRUE(agent_->lines().empty());  // the "Created" text is level 1

  EXPECT_TRUE(unit.debug(0, "level zero passes"));
  // A filtered call still returns true.
  EXPECT_TRUE(unit.debug(1, "filtered"));
  LogSettings::setDebugLevel(5);
  EXPECT_TRUE(unit.debug(5, "Got %i input source(s).", params(2)));

  LogSettings::setSeverityThreshold(kSeverityError);
  // With the threshold at error, the warning is dropped but still reports true.
  EXPECT_TRUE(unit.warning(25, params("k")));  // below the threshold
  EXPECT_TRUE(unit.error(19, params(794)));
  EXPECT_TRUE(unit.fatal(12, params("key")));
  // None silences every severity, including fatal and notice.
  LogSettings::setSeverityThreshold(kSeverityNone);
  EXPECT_TRUE(unit.fatal(12, params("silenced")));
  EXPECT_TRUE(unit.notice(1));

  auto lines = agent_->lines();
  // Four lines: the level 0 debug, the level 5 debug, the error and the first fatal.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("debug-0  "));
  EXPECT_TRUE(lines[0].ends_with(" (18.20)    " + std::to_string(currentThreadId()) +
                                 ": level zero passes"));
  EXPECT_TRUE(lines[1].starts_with("debug-5 ") && lines[1].ends_with(": Got 2 input source(s)."));
  // The fixture's catalogue is empty, so message 19 shows its parameter instead of a text.
  EXPECT_TRUE(lines[2].starts_with("ERROR    ") &&
              lines[2].ends_with("(Message not found.) Parameters: 794  "));
  EXPECT_TRUE(lines[3].starts_with("FATAL    ") &&
              lines[3].find("(18.20.12)") != std::string::npos);
}

TEST_F(LogFormatTest, UnitAnnouncesItselfAndWithoutCentreReturnsFalse) {
  auto centre = std::make_shared<LoggerCentre>(18, messenger_);
  { LoggerUnit unit(1, centre); }
  auto lines = agent_->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(": LoggerUnit: Created logger for the Configuration module."));
  EXPECT_TRUE(lines[1].ends_with(": LoggerUnit: Destroyed logger for the Configuration module."));

  LoggerUnit orphan(20, nullptr);
  EXPECT_FALSE(orphan.debug(1, "x"));
  EXPECT_FALSE(orphan.error(1));
  LogSettings::setDebugLevel(0);
  // Level 0 filters the call before the missing centre matters, so it returns true.
  EXPECT_TRUE(orphan.debug(1, "filtered before the centre is needed"));
}

}  // namespace
}  // namespace Quorin
