/*
 * Tests of the data-log verifier, which takes a file's text and returns a report with one entry
 * per section: its fault, a reason and what it read. writeSection builds sections the way the
 * collector's writer does, and the tests change or cut that text and check which section fails and
 * how. The same checks run on log versions 1 to 4, with several sections in a row, a non-default
 * checksum key, a per-section callback and a reused line buffer. The last tests use files large
 * enough to span the verifier's read pieces, plus files that are empty, missing or not files at
 * all.
 */
#include "datalog/data_log_verifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::TempDir;

// What one section holds; the helper below writes it as the collector's writer does.
struct SectionContent {
  // Data lines, written in this order after "DATA:".
  std::vector<std::string> data;
  // Feature lines; only version 3 and later write a "FEATURES:" block.
  std::vector<std::string> features;
  // Start and end times, given as decimal seconds; the verifier reports them as they are written.
  std::string start = "1425283503";
  std::string end = "1425283661";
};

// Writes one section: the full header for a new file, the short one for a continued
// file, the trailer and, from version 2 on, the checksum line.
std::string writeSection(int version, bool newFile, const SectionContent& content,
                         const ChecksumKey& key = defaultChecksumKey()) {
  // Holds the section's text, newline-ended line by line.
  std::string out;
  // Fed every line written through `line`, the trailer included, so the checksum covers everything
  // up to the checksum line but not that line itself.
  SectionChecksum sum(key);
  auto line = [&](const std::string& text) {
    out += text + "\n";
    // Version 1 has no checksum, so nothing is fed to `sum` for it.
    if (version > 1) sum.update(text + "\n");
  };
  if (newFile) {
    // Only versions 2 and later name their version on the first line.
    if (version > 1) line("LogVersion=" + std::to_string(version));
    line("Type=flexlog");
    line("Time=" + content.start);
    line("TZ=+01:00 (+01:00 3M5W0D2H-10M5W0D3H)");
    line("Product=adskflex_server1:FlexLog_host1");
    line("Server=server1");
    if (version > 2) line("CustomerID=Acme");
  } else if (version > 1) {
    // A continued section of version 2 or later opens with an empty line. Version 1 has none,
    // which is why a version-1 section only ends where the next "Start=" begins.
    line("");
  }
  line("Start=" + content.start);
  if (version > 2) {
    line("FEATURES:");
    for (const auto& f : content.features) line(f);
  }
  line("DATA:");
  for (const auto& d : content.data) line(d);
  line("@END=" + content.end);
  // Added straight to `out`, not through `line`, so the checksum never covers its own text.
  if (version > 1) out += sum.text() + "\n";
  return out;
}

// Splits newline-ended text into its lines, each without its newline, so that lines[i] is line i +
// 1 of the file.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Gives each line its newline back, so joinLines(splitLines(t)) returns newline-ended t unchanged.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The text with its lines changed by `edit`.
std::string editLines(const std::string& text,
                      const std::function<void(std::vector<std::string>&)>& edit) {
  auto lines = splitLines(text);
  edit(lines);
  return joinLines(lines);
}

const SectionContent kFirst{{" 9:05:03 (adskflex) OUT: \"87048ACD_2015_0F\" alice@pc17",
                             " 9:06:10 (adskflex) OUT: \"87048ACD_2015_0F\" bob@pc18",
                             " 9:07:41 (adskflex) IN: \"87048ACD_2015_0F\" alice@pc17"},
                            {"87048ACD_2015_0F:alice:pc17:1:2"}};
const SectionContent kSecond{{"10:00:00 (lmgrd) TIMESTAMP 3/2/2015",
                              "10:01:00 (adskflex) IN: \"87048ACD_2015_0F\" bob@pc18"},
                             {},
                             "1425286800",
                             "1425286860"};

// One fault per section, in report order, so a whole outcome can be checked against a single
// vector.
std::vector<SectionFault> faults(const DataLogReport& report) {
  std::vector<SectionFault> out;
  for (const auto& s : report.sections) out.push_back(s.fault);
  return out;
}

TEST(DataLogVerifier, AcceptsWhatTheWriterWritesForEveryVersion) {
  // Data lines may look like anything but an empty line: header keys, carriage returns,
  // bytes above 0x7F, the writer's own markers.
  const SectionContent odd{{"@DST-end before  1:59:59", "Start=x", "DATA:", "C2(S2):00",
                            "line with \r and \xE9\xFF", "@END=abc"},
                           {"::::0:0", "a:b:c:d:3:-4"},
                           "1425290000",
                           "1425290001"};
  // Data lines are only kept in the report when asked for.
  DataLogVerifyOptions keeping;
  keeping.keepDataLines = true;
  for (int version : {1, 2, 3, 4}) {
    SCOPED_TRACE(version);
    const std::string one = writeSection(version, true, kFirst);
    DataLogReport single = verifyDataLogText(one, keeping);
    ASSERT_TRUE(single.ok()) << single.sections.at(0).reason;
    ASSERT_EQ(single.sections.size(), 1u);
    EXPECT_EQ(single.logVersion, version);
    const DataLogSection& s = single.sections[0];
    EXPECT_TRUE(s.fullHeader);
    EXPECT_EQ(s.firstLine, 1);
    EXPECT_EQ(s.lastLine, single.lineCount);
    EXPECT_EQ(s.start, "1425283503");
    EXPECT_EQ(s.end, "1425283661");
    EXPECT_EQ(s.product, "adskflex_server1:FlexLog_host1");
    EXPECT_EQ(s.customerId, version > 2 ? "Acme" : "");
    EXPECT_EQ(s.features, version > 2 ? kFirst.features : std::vector<std::string>{});
    EXPECT_EQ(s.dataLineCount, 3);
    EXPECT_EQ(s.dataLines.strings(), kFirst.data);

    // Each later section gets the short header, and `odd` checks that data lines which look like
    // markers do not end a section.
    const std::string three =
        one + writeSection(version, false, kSecond) + writeSection(version, false, odd);
    DataLogReport many = verifyDataLogText(three, keeping);
    ASSERT_EQ(many.sections.size(), 3u);
    for (const auto& section : many.sections) EXPECT_TRUE(section.ok()) << section.reason;
    EXPECT_FALSE(many.sections[1].fullHeader);
    // Sections touch, with no gap between them.
    EXPECT_EQ(many.sections[1].firstLine, s.lastLine + 1);
    EXPECT_EQ(many.sections[1].start, "1425286800");
    EXPECT_EQ(many.sections[1].dataLineCount, 2);
    EXPECT_EQ(many.sections[2].dataLines.strings(), odd.data);
  }
}

// The bytes are given literally rather than by writeSection, so a change to the checksum affects
// this test and the writer alike. It also shows that an empty "CustomerID=" and an empty features
// block are accepted.
TEST(DataLogVerifier, AcceptsTheFormatNotesExample) {
  // Pinned bytes: a change to the checksum or the verifier that breaks old files fails.
  const std::string example =
      "LogVersion=3\nType=flexlog\nTime=1425283503\nTZ=+01:00 (+01:00 3M5W0D2H-10M5W0D3H)\n"
      "Product=adskflex_server1:FlexLog_host1\nServer=server1\nCustomerID=\nStart=1425283503\n"
      "FEATURES:\nDATA:\n 9:05:03 (adskflex) OUT: \"87048ACD_2015_0F\" alice@pc17\n"
      " 9:07:41 (adskflex) IN: \"87048ACD_2015_0F\" alice@pc17\n@END=1425283661\n"
      "C2(S2):12114E9294EECC452FFA2D69BCAD3362\n";
  DataLogReport report = verifyDataLogText(example);
  ASSERT_EQ(report.sections.size(), 1u);
  EXPECT_TRUE(report.ok()) << report.sections[0].reason;
}

TEST(DataLogVerifier, RejectsDamagedSectionsAndVerifiesTheOthers) {
  const std::string first = writeSection(3, true, kFirst);
  const std::string second = writeSection(3, false, kSecond);
  const std::string good = first + second;
  using F = SectionFault;
  struct Case {
    const char* name;
    std::string text;
    std::vector<SectionFault> expected;
    const char* reasonPart;  // in the first failing section's reason
  } cases[] = {
      {"changed byte in a data line",
       editLines(good, [](auto& l) { l[12][3] = '6'; }),
       {F::kBadChecksum, F::kNone},
       "lines 1-15 do not give the checksum on line 16"},
      {"changed byte in the header",
       editLines(good, [](auto& l) { l[5] += "x"; }),
       {F::kBadChecksum, F::kNone},
       "checksum"},
      {"changed checksum digit",
       editLines(good, [](auto& l) { l[15][8] = l[15][8] == '0' ? '1' : '0'; }),
       {F::kBadChecksum, F::kNone},
       "checksum"},
      {"swapped data lines",
       editLines(good, [](auto& l) { std::swap(l[11], l[12]); }),
       {F::kBadChecksum, F::kNone},
       "checksum"},
      {"swapped data lines of the second section",
       editLines(good, [](auto& l) { std::swap(l[20], l[21]); }),
       {F::kNone, F::kBadChecksum},
       "checksum"},
      {"missing trailer",
       editLines(good, [](auto& l) { l.erase(l.begin() + 14); }),
       {F::kMissingTrailer, F::kNone},
       "cut short, no \"@END=\" after 4 data lines"},
      {"missing checksum line",
       editLines(good, [](auto& l) { l.erase(l.begin() + 15); }),
       {F::kMissingChecksumLine, F::kNone},
       "after the trailer on line 15"},
      {"header out of order",
       editLines(good, [](auto& l) { std::swap(l[2], l[3]); }),
       {F::kHeaderOutOfOrder, F::kNone},
       "line 3 holds \"TZ=+01:00"},
      {"header line missing",
       editLines(good, [](auto& l) { l.erase(l.begin() + 4); }),
       {F::kHeaderOutOfOrder, F::kNone},
       "\"Server=server1\" where \"Product=...\" belongs"},
      {"features block missing",
       editLines(good, [](auto& l) { l.erase(l.begin() + 8); }),
       {F::kMalformed, F::kNone},
       "where \"FEATURES:\" belongs"},
      {"bad number",
       editLines(good, [](auto& l) { l[2] = "Time=12a"; }),
       {F::kMalformed, F::kNone},
       "with a decimal number"},
      {"cut in the middle of a data line, then a good section",
       first.substr(0, first.find("bob@") + 2) + "\n" + second,
       {F::kMissingTrailer, F::kNone},
       "cut short, no \"@END=\" after 2 data lines (line 14 "},
      {"cut in the middle of a header key",
       first.substr(0, first.find("Product=") + 4) + "\n" + second,
       {F::kCutShort, F::kNone},
       "line 5 is cut: \"Prod\" where \"Product=...\" belongs"},
      {"cut in the middle of a header value",
       first.substr(0, first.find("TZ=") + 6) + "\n" + second,
       {F::kCutShort, F::kNone},
       "line 5 starts the next section where \"Product=...\""},
      {"cut after a header line",
       first.substr(0, first.find("Server=")) + second,
       {F::kCutShort, F::kNone},
       "line 6 starts the next section where \"Server=...\""},
      {"cut in the first line", "LogVer\n" + second, {F::kCutShort, F::kNone}, "line 1 is cut"},
      {"cut in the features block",
       first.substr(0, first.find("alice:") + 3) + "\n" + second,
       {F::kCutShort, F::kNone},
       "line 10 is cut"},
      {"cut in the checksum line",
       first.substr(0, first.size() - 10) + "\n" + second,
       {F::kCutShort, F::kNone},
       "the checksum line, is cut"},
      {"cut short by the end of the file",
       first + second.substr(0, second.find("bob")),
       {F::kNone, F::kMissingTrailer},
       "(the file ends)"},
      {"file ends without its last newline",
       first + second.substr(0, second.size() - 1),
       {F::kNone, F::kCutShort},
       "ends the file without a newline"},
      {"stray line between sections",
       first + "junk\n" + second,
       {F::kNone, F::kMalformed, F::kNone},
       "line 17 holds \"junk\" after a complete section"},
      {"not a data log", "hello\n" + good, {F::kMalformed}, "not a data log"},
      {"version below 2",
       editLines(good, [](auto& l) { l[0] = "LogVersion=1"; }),
       {F::kMalformed},
       "names no format version"},
  };
  // Each case damages only the first section, or a line next to a section, and expects the
  // untouched section to still verify.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataLogReport report = verifyDataLogText(c.text);
    // Text given in memory is always readable; only a file that cannot be opened makes it
    // unreadable.
    EXPECT_TRUE(report.readable());
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(faults(report), c.expected);
    for (const auto& s : report.sections) {
      if (s.ok()) continue;
      // Only the first failing section is checked: its reason starts with the fault's name and
      // contains the case's expected words.
      EXPECT_TRUE(s.reason.starts_with(sectionFaultName(s.fault))) << s.reason;
      EXPECT_NE(s.reason.find(c.reasonPart), std::string::npos) << s.reason;
      break;
    }
  }
}

// Version-1 sections have no checksum and no empty line between them. Here l[1] and l[2] are Time=
// and TZ=, and l[8] is the second data line.
TEST(DataLogVerifier, VersionOneSectionsEndAtTheNextStartLine) {
  const std::string first = writeSection(1, true, kFirst);
  const std::string second = writeSection(1, false, kSecond);
  using F = SectionFault;
  struct Case {
    const char* name;
    std::string text;
    std::vector<SectionFault> expected;
  } cases[] = {
      {"cut in a data line",
       first.substr(0, first.find("bob@") + 2) + "\n" + second,
       {F::kMissingTrailer, F::kNone}},
      {"cut in the header",
       first.substr(0, first.find("Product=") + 4) + "\n" + second,
       {F::kCutShort, F::kNone}},
      {"header out of order",
       editLines(first + second, [](auto& l) { std::swap(l[1], l[2]); }),
       {F::kHeaderOutOfOrder, F::kNone}},
      {"empty data line",
       editLines(first + second, [](auto& l) { l[8] = ""; }),
       {F::kMalformed, F::kNone}},
      {"stray lines between sections",
       first + "junk\nmore\n" + second,
       {F::kNone, F::kMalformed, F::kNone}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataLogReport report = verifyDataLogText(c.text);
    EXPECT_EQ(faults(report), c.expected);
    // None of these faults changes the version read for the file.
    EXPECT_EQ(report.logVersion, 1);
  }
}

// "LogVersion=" without a value makes the first section cut short. The report's version still
// comes out as the one the next section was written in.
TEST(DataLogVerifier, AFileCutInItsFirstLineTakesItsVersionFromTheNextSection) {
  for (int version : {2, 3}) {
    SCOPED_TRACE(version);
    DataLogReport report =
        verifyDataLogText("LogVersion=\n" + writeSection(version, false, kSecond));
    EXPECT_EQ(faults(report), (std::vector{SectionFault::kCutShort, SectionFault::kNone}));
    EXPECT_EQ(report.logVersion, version);
  }
}

TEST(DataLogVerifier, EveryCutOfASectionIsReportedAndTheNextRunsSectionVerifies) {
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    const std::string first = writeSection(version, true, kFirst);
    const std::string second = writeSection(version, false, kSecond);
    // Covers every prefix of the first section, from one byte up to all of it.
    for (std::size_t cut = 1; cut <= first.size(); ++cut) {
      SCOPED_TRACE(cut);
      // What a crash leaves, on its own and after the next run mended and continued it.
      const std::string left = first.substr(0, cut);
      DataLogReport alone = verifyDataLogText(left);
      // Only the whole section, final newline included, verifies on its own.
      EXPECT_EQ(alone.ok(), cut == first.size());
      EXPECT_EQ(alone.sections.size(), 1u);
      // Shows the next run adding a newline if the cut left none, then writing a continued
      // section.
      const std::string mended = left + (left.ends_with("\n") ? "" : "\n") + second;
      DataLogReport report = verifyDataLogText(mended);
      ASSERT_FALSE(report.sections.empty());
      EXPECT_TRUE(report.sections.back().ok()) << report.sections.back().reason;
      if (version > 1) {
        // Only a cut before the very last "\n" leaves nothing missing.
        ASSERT_EQ(report.sections.size(), 2u);
        // A cut that drops only the last newline is mended by the added newline, so cut == size -
        // 1 also verifies.
        EXPECT_EQ(report.sections[0].ok(), cut >= first.size() - 1);
      } else {
        // Version 1 has no empty line between sections: a header cut just after a key
        // ("Server=") reads as complete, and the next section's "Start=" as its own.
        EXPECT_LE(report.sections.size(), 2u);
      }
      EXPECT_EQ(report.logVersion, version);
    }
  }
}

TEST(DataLogVerifier, ChecksThemWithTheKeyItIsGiven) {
  // A key unlike the default. Sections written with it fail under the default key and verify once
  // options.key names it.
  ChecksumKey other{};
  other[31] = 1;
  const std::string text =
      writeSection(2, true, kFirst, other) + writeSection(2, false, kSecond, other);
  EXPECT_EQ(faults(verifyDataLogText(text)),
            (std::vector{SectionFault::kBadChecksum, SectionFault::kBadChecksum}));
  DataLogVerifyOptions options;
  options.key = other;
  EXPECT_TRUE(verifyDataLogText(text, options).ok());
}

TEST(DataLogVerifier, HandsEachSectionOverAsItIsRead) {
  const std::string text = writeSection(3, true, kFirst) + writeSection(3, false, kSecond) +
                           "stray\n" + writeSection(3, false, kFirst);
  // Data lines in the order the callback saw them, one vector per section.
  std::vector<std::vector<std::string>> seen;
  datalog::DataLines buffer;
  DataLogVerifyOptions options;
  // The caller's buffer holds each section's lines while the callback runs. Running two passes
  // with the same buffer shows that it can be reused across files.
  options.lineBuffer = &buffer;
  options.onSection = [&](DataLogSection& s) {
    // The report does not hold it yet, and the lines are there whatever keepDataLines says.
    seen.push_back(s.dataLines.strings());
  };
  for (int file = 0; file < 2; ++file) {
    seen.clear();
    const DataLogReport report = verifyDataLogText(text, options);
    // The stray line becomes a malformed section of its own, so the callback also runs for it,
    // with no data lines.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{kFirst.data, kSecond.data, {}, kFirst.data}));
    ASSERT_EQ(report.sections.size(), 4u);
    EXPECT_EQ(report.sections[2].fault, SectionFault::kMalformed);
    // keepDataLines is off, so the report keeps no lines even though the callback saw them.
    for (const auto& s : report.sections) EXPECT_TRUE(s.dataLines.empty());
  }
}

TEST(DataLogVerifier, ReadsLinesAcrossThePiecesOfALargeFile) {
  // The file is read 64 KiB at a time. Whichever byte a piece ends on, every data line
  // comes back whole, and a line named in a reason after the reader looked past it is
  // still the line it was.
  std::vector<std::string> data;
  for (int i = 0; i < 2000; ++i) {
    data.push_back(" 9:05:03 (adskflex) OUT: \"F" + std::to_string(i) + "\" user" +
                   std::to_string(i) + "@host");
  }
  SectionContent big;
  big.data = data;
  const std::string first = writeSection(1, true, big);
  // The first section must end after the first 64 KiB piece and leave room for the stray line
  // before the 128 KiB boundary.
  ASSERT_GT(first.size(), 65536u);
  ASSERT_LT(first.size(), 131072u - 200);
  DataLogVerifyOptions keeping;
  keeping.keepDataLines = true;
  // Moves the stray line's end over each byte within 45 of the second piece's boundary.
  for (std::size_t end = 131072 - 45; end < 131072 + 45; ++end) {
    SCOPED_TRACE(end);
    // A stray line that ends (with its newline) at `end`, then a section long enough to
    // fill the next piece.
    const std::string stray = "stray line " + std::string(end - first.size() - 12, 'y') + "\n";
    const DataLogReport report =
        verifyDataLogText(first + stray + writeSection(1, false, big), keeping);
    ASSERT_EQ(report.sections.size(), 3u);
    EXPECT_TRUE(report.sections[0].ok()) << report.sections[0].reason;
    EXPECT_EQ(report.sections[0].dataLines.strings(), data);
    // The reason quotes the stray line's own text, even when the reader had to read the next piece
    // before naming it.
    EXPECT_NE(report.sections[1].reason.find("\"stray line yyy"), std::string::npos)
        << report.sections[1].reason;
    EXPECT_TRUE(report.sections[2].ok()) << report.sections[2].reason;
    EXPECT_EQ(report.sections[2].dataLines.strings(), data);
  }
}

TEST(DataLogVerifier, ReadsFilesInPiecesAndNamesUnreadableOnes) {
  TempDir dir;
  // Lines that straddle the read pieces, one of them longer than a piece.
  SectionContent big;
  // Lines of 1 to 97 bytes, varying in length, cross the read pieces at many offsets. The final
  // 200000-byte line is longer than a piece.
  for (int i = 0; i < 3000; ++i) big.data.push_back(std::string(1 + i % 97, 'a' + i % 26));
  big.data.push_back(std::string(200000, 'z'));
  const std::string text = writeSection(3, true, kFirst) + writeSection(3, false, big);
  DataLogReport report = verifyDataLog(dir.write("flexlog-a-20150302.data", text));
  EXPECT_TRUE(report.ok());
  ASSERT_EQ(report.sections.size(), 2u);
  // 3000 short lines plus the long one.
  EXPECT_EQ(report.sections[1].dataLineCount, 3001);
  // splitLines counts one line per newline, the same count the verifier gives.
  EXPECT_EQ(report.lineCount, static_cast<std::int64_t>(splitLines(text).size()));

  // An empty file has no sections and counts as valid.
  DataLogReport empty = verifyDataLog(dir.write("empty.data", ""));
  EXPECT_TRUE(empty.ok());
  EXPECT_TRUE(empty.sections.empty());

  // Both a missing file and a directory must give an unreadable report that names the path and
  // says why.
  for (const std::string& path : {dir.file("missing.data"), dir.path()}) {
    SCOPED_TRACE(path);
    DataLogReport bad = verifyDataLog(path);
    EXPECT_FALSE(bad.readable());
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.path, path);
    EXPECT_TRUE(bad.error.starts_with("cannot be opened: ")) << bad.error;
  }
}

}  // namespace
}  // namespace Quorin
