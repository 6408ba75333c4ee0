/*
 * Tests runVerifyCommand in process, and the built program as a child process, on data-log files
 * written to a temporary folder. Helpers build LogVersion 2 sections signed with a chosen key,
 * plus continued and cut sections, and run the command while capturing both of its streams. The
 * first test is a table of argument cases covering the report lines, the three sources of the key
 * and the usage errors. The second checks how the real program splits stdout, stderr and its exit
 * codes. The third covers cut sections whose lines a later section of the same source delivers
 * again.
 */
#include "flexlog_verify/verify_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "crypto/section_checksum.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::TempDir;

// One section of LogVersion 2 without its checksum line.
constexpr char kSection[] =
    "LogVersion=2\nType=flexlog\nTime=1425283503\nTZ=+00:00\nProduct=p\nServer=s\n"
    "Start=1425283503\nDATA:\n 9:05:03 (adskflex) OUT: \"f\" alice@pc17\n@END=1425283661\n";
constexpr char kOtherKeyHex[] = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

// Appends the checksum line of kSection under `key`, so a file signed with the default key
// verifies and one signed with any other key fails with "bad checksum".
std::string checksummed(const ChecksumKey& key) {
  SectionChecksum sum(key);
  sum.update(kSection);
  return std::string(kSection) + sum.text() + "\n";
}

// Nests the key as loggleaner, then datalog, then checksum-key, the path the command reads as
// "loggleaner.datalog.checksum-key"; passing "12" gives the configuration with an unusable key.
std::string configWithKey(const std::string& key) {
  return "loggleaner()=\"\"{\n  datalog()=\"\"{\n    checksum-key(String)=\"" + key +
         "\"{}\n  }\n}\n";
}

// A continued section: the empty line, "Start=", the data lines, the trailer and its
// checksum line; without the trailer and checksum when `cut`.
std::string continued(const std::vector<std::string>& lines, bool cut) {
  // The leading empty line separates this section from the one before it in the file; the section
  // carries no LogVersion header of its own.
  std::string text = "\nStart=1425283700\nDATA:\n";
  for (const auto& line : lines) text += line + "\n";
  // A cut section stops right after its data lines, as a crash leaves it, so it has neither
  // "@END=" nor a checksum line.
  if (cut) return text;
  text += "@END=1425283900\n";
  // Continued sections are always signed with the default key, so files built from them verify
  // without any key option.
  SectionChecksum sum(defaultChecksumKey());
  sum.update(text);
  return text + sum.text() + "\n";
}

// -1 is none of the command's exit codes, so a case cannot pass merely through the initial value.
struct Result {
  int code = -1;
  std::string out, err;
};

// Captures each stream on its own, so a case can look for report text on out and require err to
// stay empty.
Result run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Result r;
  r.code = runVerifyCommand(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(FlexlogVerify, ReportsSectionsAndExitsWithWhatItFound) {
  TempDir dir;
  ChecksumKey other{};
  // The key mixes lower- and upper-case hex digits; the test stops here unless it parses.
  ASSERT_TRUE(parseChecksumKey(kOtherKeyHex, other));
  const std::string good = dir.write("good.data", checksummed(defaultChecksumKey()));
  const std::string otherKey = dir.write("other.data", checksummed(other));
  const std::string empty = dir.write("empty.data", "");
  // file() only names a path and writes nothing, which makes it the missing input.
  const std::string missing = dir.file("missing.data");
  const std::string keyFile = dir.write("key", std::string(kOtherKeyHex) + "\n");
  const std::string badKeyFile = dir.write("badkey", "secret-but-not-hex\n");
  const std::string conf = dir.write("key.conf", configWithKey(kOtherKeyHex));
  const std::string confWithout = dir.write("plain.conf", "loggleaner()=\"\"{}\n");
  const std::string confBadKey = dir.write("bad.conf", configWithKey("12"));
  // In the good-file case the 11 lines are kSection's ten lines plus its checksum line. The
  // "--key-file=" case expects 1 because the other key makes good.data fail, which shows that this
  // spelling is read too.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    // Parts are fragments looked up with has(), not whole outputs, so each case checks only the
    // lines it names.
    std::vector<std::string> outParts = {};
    std::vector<std::string> errParts = {};
  } cases[] = {
      {"a good file",
       {good},
       0,
       {good + ": LogVersion 2, 1 section, 11 lines\n",
        "  section 1, lines 1-11, Start=1425283503: 1 data line, ok\n", good + ": ok\n",
        "summary: 1 file, 1 section, 11 lines, 0 sections failed\n"}},
      {"an empty file", {empty}, 0, {empty + ": empty, no sections\n"}},
      {"a failing file among good ones",
       {good, otherKey},
       1,
       {good + ": ok\n", "FAILED: bad checksum: the lines 1-10",
        otherKey + ": FAILED, 1 of 1 section\n"}},
      {"the key from a key file", {"--key-file", keyFile, otherKey}, 0, {otherKey + ": ok\n"}},
      {"the key from a key file, other spelling", {"--key-file=" + keyFile, good}, 1, {}},
      {"the key from a configuration", {"-c", conf, otherKey}, 0, {otherKey + ": ok\n"}},
      {"a configuration without the key", {"-c", confWithout, good}, 0, {good + ": ok\n"}},
      {"an unreadable file among good ones",
       {missing, good},
       2,
       {good + ": ok\n", "summary: 2 files (1 unreadable), 1 section, 11 lines, 0 sections failed\n"},
       {"\"" + missing + "\" cannot be opened: No such file or directory"}},
      {"a directory", {dir.path()}, 2, {}, {"\"" + dir.path() + "\" cannot be opened"}},
      {"help", {"--help", good}, 0, {"Usage: flexlog-verify", "--key-file <file>"}},
      {"no file", {}, 2, {}, {"no data-log file given", "--help"}},
      {"unknown option", {"-x", good}, 2, {}, {"unknown option \"-x\""}},
      {"the key itself", {"--key=" + std::string(kOtherKeyHex), good}, 2, {}, {"--key-file"}},
      {"key file and configuration",
       {"--key-file", keyFile, "-c", conf, good},
       2,
       {},
       {"not both"}},
      {"option without its value", {good, "--key-file"}, 2, {}, {"--key-file needs a file"}},
      {"missing key file",
       {"--key-file", missing, good},
       2,
       {},
       {"key file \"" + missing + "\" cannot be read"}},
      {"key file without a key",
       {"--key-file", badKeyFile, good},
       2,
       {},
       {"key file \"" + badKeyFile + "\" does not hold a key of 64 hexadecimal digits"}},
      {"missing configuration",
       {"-c", missing, good},
       2,
       {},
       {"configuration file \"" + missing + "\" cannot be read"}},
      {"configuration with a bad key",
       {"-c", confBadKey, good},
       2,
       {},
       {"\"loggleaner.datalog.checksum-key\" is not 64 hexadecimal digits"}},
      {"a file named after the options end", {"--", "-c"}, 2, {}, {"\"-c\" cannot be opened"}},
  };
  // SCOPED_TRACE tags every failure with the case name, since all cases share these same
  // expectations.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    for (const auto& part : c.outParts) EXPECT_TRUE(has(r.out, part)) << r.out;
    for (const auto& part : c.errParts) EXPECT_TRUE(has(r.err, part)) << r.err;
    // When a case expects no error, err must be entirely empty, not merely free of some fragment.
    if (c.errParts.empty()) {
      EXPECT_EQ(r.err, "");
    }
    // No key is ever echoed, whichever way it was given.
    EXPECT_FALSE(has(r.out + r.err, "secret") || has(r.out + r.err, "00112233")) << r.err;
  }
}

// Runs the built program, so the exit code and the streams are those of a real process: the report
// appears only on stdout for codes 0 and 1, and only stderr is written for a usage error.
TEST(FlexlogVerify, TheProgramSplitsItsStreamsAndExitCodes) {
  TempDir dir;
  const std::string good = dir.write("good.data", checksummed(defaultChecksumKey()));
  const std::string bad = dir.write("bad.data", checksummed(ChecksumKey{}));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    bool outEmpty, errEmpty;
  } cases[] = {
      {"verified", {good}, 0, false, true},
      {"a section failed", {bad}, 1, false, true},
      {"usage error", {}, 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The program path comes first, as argv[0], and the case's arguments follow it.
    std::vector<std::string> argv{FLEXLOG_VERIFY_PROGRAM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Quorin::testing::ProgramRun run = Quorin::testing::runProgram(argv);
    EXPECT_EQ(run.exitCode, c.code);
    EXPECT_EQ(run.out.empty(), c.outEmpty);
    EXPECT_EQ(run.err.empty(), c.errEmpty);
  }
}

// A run killed while writing leaves a cut section; the next run writes its lines again.
// The verifier reads each source's files in day order and accepts the cut section only
// when a later complete section of the same source holds all its lines.
TEST(FlexlogVerify, CutSectionsDeliveredAgainDoNotFail) {
  TempDir dir;
  const std::string head = checksummed(defaultChecksumKey());
  const std::string a = " 9:06:00 (adskflex) OUT: \"f\" bob@pc1";
  const std::string b = " 9:07:00 (adskflex) IN: \"f\" bob@pc1";
  const std::string third = " 9:08:00 (adskflex) OUT: \"g\" eve@pc2";
  // The crash cut line b; the next run ended it with "\n" before its own section.
  const std::string cutAB = continued({a, b.substr(0, 20)}, true);
  const std::string sameDay =
      dir.write("flexlog-s1-20150302.data", head + cutAB + continued({a, b, third}, false));
  const std::string lost =
      dir.write("flexlog-s2-20150302.data", head + cutAB + continued({a, third}, false));
  // The file ends in the cut line: the next run wrote to the next day's file.
  const std::string nextRunCut =
      dir.write("flexlog-s3-20150302.data", head + cutAB.substr(0, cutAB.size() - 1));
  // Same source s3 as nextRunCut, one day later; its second section holds a and b whole.
  const std::string nextDay =
      dir.write("flexlog-s3-20150303.data", checksummed(defaultChecksumKey()) +
                                                continued({a, b}, false));
  // In the "given first" case nextDay precedes nextRunCut on the command line yet still covers it,
  // because files are read in day order. sameDay belongs to source s1, so its copy of a and b does
  // not count for s3.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> outParts;
  } cases[] = {
      {"delivered again in the same file",
       {sameDay},
       0,
       {"  section 2, lines 12-16, Start=1425283700: 2 data lines, cut, delivered again "
        "(missing trailer: ",
        sameDay + ": ok (1 section cut, delivered again)\n",
        "summary: 1 file, 3 sections, 24 lines, 0 sections failed, 1 section cut, delivered "
        "again\n"}},
      {"a line of the cut section never came again",
       {lost},
       1,
       {"2 data lines, FAILED: missing trailer", lost + ": FAILED, 1 of 3 sections\n",
        "summary: 1 file, 3 sections, 23 lines, 1 section failed\n"}},
      {"delivered again in the next day's file, given first",
       {nextDay, nextRunCut},
       0,
       {nextRunCut + ": ok (1 section cut, delivered again)\n",
        "summary: 2 files, 4 sections, "}},
      {"the next day's file not given", {nextRunCut}, 1, {"FAILED: missing trailer"}},
      {"another source's lines do not count", {nextRunCut, sameDay}, 1,
       {nextRunCut + ": FAILED", sameDay + ": ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    for (const auto& part : c.outParts) EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;
  }
}

}  // namespace
}  // namespace Quorin
