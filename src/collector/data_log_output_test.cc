/*
 * Tests the data-log writer through LogGleanerTestPeer. It checks each log version's header byte
 * for byte, the short header of a continued section, files that are empty or cut mid-line, the
 * local-time timestamp line, and the report when a directory occupies the data-log name.
 * writeSection sets the record time, opens the output, writes two lines and finishes the section.
 * Expected checksums are computed independently with SectionChecksum over the section text.
 */
#include <gtest/gtest.h>

#include <string>

#include "collector/collector_test_util.h"
#include "datalog/data_log_verifier.h"
#include "crypto/section_checksum.h"

namespace Quorin {
namespace {

using Peer = LogGleanerTestPeer;

// Writes one section with two lines for a record time of 2 March 2015 10:00 UTC.
void writeSection(LogGleaner& g, std::int64_t time = 1425290400) {
  // The record time chooses the file's UTC day and becomes the header's Time and Start values.
  Peer::state(g).lastRecordTime = DateTime(time);
  ASSERT_TRUE(Peer::openOutput(g));
  ASSERT_TRUE(Peer::writeLine(g, "10:00:00 (a) OUT: \"f\" u@h"));
  ASSERT_TRUE(Peer::writeLine(g, "10:00:01 (a) IN: \"f\" u@h"));
  ASSERT_TRUE(Peer::finishOutput(g, DateTime(time + 1)));
}

std::string checksumOf(const std::string& section) {
  SectionChecksum sum;
  // The sum runs over the whole section from its first header line through "@END=", without the
  // checksum line itself.
  sum.update(section);
  return sum.text();
}

TEST(DataLogOutput, HeadersOfEachVersionByteForByte) {
  const std::string lines = "DATA:\n10:00:00 (a) OUT: \"f\" u@h\n10:00:01 (a) IN: \"f\" u@h\n"
                            "@END=1425290401\n";
  struct Case {
    const char* version;  // flexcollectors_logversion, null: unset
    std::string header;
    bool checksum;
  } cases[] = {
      {"1", "Type=flexlog\nTime=1425290400\nTZ=+00:00\nProduct=UnknownProduct\nServer=\n"
            "Start=1425290400\n",
       false},
      {"abc", "Type=flexlog\nTime=1425290400\nTZ=+00:00\nProduct=UnknownProduct\nServer=\n"
              "Start=1425290400\n",
       false},
      {"2", "LogVersion=2\nType=flexlog\nTime=1425290400\nTZ=+00:00\nProduct=UnknownProduct\n"
            "Server=\nStart=1425290400\n",
       true},
      {nullptr, "LogVersion=3\nType=flexlog\nTime=1425290400\nTZ=+00:00\n"
                "Product=UnknownProduct\nServer=\nCustomerID=\nStart=1425290400\nFEATURES:\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version ? c.version : "(unset)");
    Installation inst("+00:00");
    testing::ScopedEnv version("flexcollectors_logversion", c.version);
    auto g = inst.collector(inst.config(Installation::source("server1", inst.path("d.log"))));
    ASSERT_TRUE(g);
    writeSection(*g);
    std::string section = c.header + lines;
    std::string expected = section + (c.checksum ? checksumOf(section) + "\n" : "");
    // 1425290400 falls on 2 March 2015 UTC, so the file name ends in 20150302.
    EXPECT_EQ(inst.read("data/flexlog-server1-20150302.data"), expected);
    // LogVersion is global state set from the environment; restoring 3, the version the unset case
    // shows, keeps later cases independent.
    LogVersion = 3;
  }
}

TEST(DataLogOutput, ASecondSectionOnTheSameDayGetsTheShortHeader) {
  Installation inst("+00:00");
  auto g = inst.collector(inst.config(Installation::source("s", inst.path("d.log"))));
  ASSERT_TRUE(g);
  writeSection(*g);
  // 1425294000 is one hour later on the same UTC day, so it appends to the same file.
  writeSection(*g, 1425294000);
  std::string text = inst.read("data/flexlog-s-20150302.data");
  const std::string second =
      "\nStart=1425294000\nFEATURES:\nDATA:\n10:00:00 (a) OUT: \"f\" u@h\n"
      "10:00:01 (a) IN: \"f\" u@h\n@END=1425294001\n";
  // The continued section opens with an empty line and no Type or Time. That empty line is inside
  // its checksum, and the leading "\n" ends the previous checksum line.
  EXPECT_NE(text.find("\n" + second + checksumOf(second) + "\n"), std::string::npos) << text;
  DataLogReport report = verifyDataLog(inst.path("data/flexlog-s-20150302.data"));
  EXPECT_TRUE(report.ok()) << report.error;
  EXPECT_EQ(report.sections.size(), 2u);
}

TEST(DataLogOutput, AnEmptyFileIsNewAndACutOneGetsALineOfItsOwn) {
  Installation inst("+00:00");
  auto g = inst.collector(inst.config(Installation::source("s", inst.path("d.log"))));
  ASSERT_TRUE(g);
  // A zero-byte file is written as new, so the full header starts at offset 0.
  inst.write("data/flexlog-s-20150302.data", "");
  writeSection(*g);
  EXPECT_EQ(inst.read("data/flexlog-s-20150302.data").rfind("LogVersion=3\nType=flexlog\n", 0), 0u);

  // A section cut in the middle of a line (a run that was killed).
  std::string cut = inst.read("data/flexlog-s-20150302.data") + "\nStart=1\nFEATURES:\nDATA:\n10:0";
  inst.write("data/flexlog-s-20150302.data", cut);
  writeSection(*g);
  DataLogReport report = verifyDataLog(inst.path("data/flexlog-s-20150302.data"));
  // The cut section has no trailer and fails verification. The third section passes, which shows
  // the inserted line feed is outside its checksum.
  ASSERT_EQ(report.sections.size(), 3u);
  EXPECT_TRUE(report.sections[0].ok());
  EXPECT_FALSE(report.sections[1].ok());
  EXPECT_TRUE(report.sections[2].ok()) << report.sections[2].reason;
}

TEST(DataLogOutput, TheTimeStampLine) {
  Installation inst("+01:00");
  auto g = inst.collector(inst.config(Installation::source("s", inst.path("d.log"))));
  ASSERT_TRUE(g);
  // 9:05:03 on 2 March 2015 local time is 8:05:03 UTC.
  Peer::state(*g).lastRecordTime = DateTime(std::int64_t{1425283503});
  ASSERT_TRUE(Peer::openOutput(*g));
  // The line has no zero padding for hour, month or day.
  ASSERT_TRUE(Peer::writeTimestampLine(*g));
  ASSERT_TRUE(Peer::finishOutput(*g, DateTime(std::int64_t{1425283503})));
  EXPECT_EQ(inst.dataLines("flexlog-s-20150302.data"),
            std::vector<std::string>{"9:05:03 (lmgrd) TIMESTAMP 3/2/2015"});
}

TEST(DataLogOutput, ADirectoryInTheWayFailsTheOpeningWithItsName) {
  Installation inst("+00:00");
  auto g = inst.collector(inst.config(Installation::source("s", inst.path("d.log"))));
  ASSERT_TRUE(g);
  // A directory at the data-log path makes the open fail. It is not a link, so stderr gets only
  // the one line.
  std::filesystem::create_directories(inst.path("data/flexlog-s-20150302.data"));
  Peer::state(*g).lastRecordTime = DateTime(std::int64_t{1425290400});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Peer::openOutput(*g));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Failed to open output file \"" +
                     testing::nativePath(inst.path("data") + "/flexlog-s-20150302.data") + "\".\n");
}

}  // namespace
}  // namespace Quorin
