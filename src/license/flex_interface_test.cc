/*
 * Tests FlexInterface without a license server. License files are written to temporary directories
 * and loaded. The tool is replaced through setRunner by FakeRun, whose runner records each call's
 * program, arguments and time-out and answers with a set outcome, exit code and output. Status
 * text comes from that runner or goes straight through readStatus, mostly from the bundled
 * fixture. The checks read the feature table, known features, counts, usage records and error
 * texts, and each case builds its own FlexInterface, so no state passes between cases.
 */
#include "license/flex_interface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process/run_program.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::nativePath;

using testing::TempDir;

// Two increments, a comment line and a PACKAGE whose quoted COMPONENTS value continues onto the
// next line after a backslash; the package gives no feature-table row, but its components solver
// and mesher count as known features.
constexpr const char* kSiteLicense =
    "SERVER alpha 0800200C9A66 27000\n"
    "VENDOR orbit\n"
    "# solver and viewer\n"
    "INCREMENT solver orbit 2019.100 permanent 10 SIGN=AAA VENDOR_STRING=\"customer:Acme\"\n"
    "INCREMENT viewer orbit 1.0 permanent uncounted SIGN=BBB\n"
    "PACKAGE suite orbit 1.0 COMPONENTS=\"solver:2019.1:2 \\\n"
    "  mesher\" SIGN=CCC\n";
constexpr const char* kMesherLicense = "FEATURE mesher prime 8.4 permanent 5 SIGN=DDD\n";

std::string fixture() {
  // The status text most tests parse; read through readStatus or returned by the fake runner, it
  // gives five status keys, one of them with three users.
  return testing::readFile(testing::sourceFile("src/license/testdata/status-two-daemons.txt"));
}

// What the interface asked the runner for, and what the runner answers.
struct FakeRun {
  int outcome = kRunSuccess;
  int exitCode = 0;
  std::string output;
  std::vector<std::string> programs, arguments;
  std::vector<int> timeouts;

  // The lambda captures this, so the FakeRun must outlive every run of the interface it is given
  // to; the temporary file name is ignored.
  FlexInterface::Runner runner() {
    return [this](const std::string&, const std::string& program, const std::string& args,
                  int& exit, std::string& out, int timeout) {
      programs.push_back(program);
      arguments.push_back(args);
      timeouts.push_back(timeout);
      exit = exitCode;
      out = output;
      return outcome;
    };
  }
};

std::string featureTable(const FlexInterface& flex) {
  std::string out;
  for (const FeatureRecord& f : flex.featureTable()) {
    if (!out.empty()) out += " | ";
    // An empty customer leaves a trailing blank, as in "viewer 0 1.0 ".
    out += f.name + " " + std::to_string(f.licenses) + " " + f.version + " " + f.customer;
  }
  return out;
}

TEST(FlexInterfaceTest, LoadsAndConsolidatesLicenseFiles) {
  TempDir dir;
  std::string site = dir.write("site.lic", kSiteLicense);
  FlexInterface flex;
  ASSERT_TRUE(flex.loadLicenseFiles(site));
  flex.buildFeatureTable();
  EXPECT_EQ(featureTable(flex), "solver 10 2019.100 Acme | viewer 0 1.0 ");
  // A second load starts afresh: the first load's signatures do not zero the totals.
  ASSERT_TRUE(flex.loadLicenseFiles(site));
  flex.buildFeatureTable();
  EXPECT_EQ(featureTable(flex), "solver 10 2019.100 Acme | viewer 0 1.0 ");
  // A blank setting returns false before anything is reset, so the tree is still rooted at the
  // site file's path.
  EXPECT_FALSE(flex.loadLicenseFiles("  "));
  EXPECT_EQ(flex.tree().name(), nativePath(site)) << "an empty setting changes nothing";
}

// One entry that cannot be read no longer costs the others: pieces are trimmed, a
// directory gives its license files, unreadable entries are skipped and named.
TEST(FlexInterfaceTest, SkipsUnreadableEntriesAndLoadsTheRest) {
  TempDir dir;
  std::string site = dir.write("site.lic", kSiteLicense);
  dir.write("more/mesher.lic", kMesherLicense);
  dir.write("more/notes.txt", "FEATURE ignored x 1 permanent 1 SIGN=EEE\n");
  std::filesystem::create_directory(dir.file("empty"));
  FlexInterface flex;
  // The setting mixes padded pieces, a missing file, a directory holding one .lic and one .txt
  // file, a server address, an empty directory and a trailing ";".
  ASSERT_TRUE(flex.loadLicenseFiles(" " + site + " ; " + dir.file("missing.lic") + " ;" +
                                    dir.file("more") + "; 27000@alpha ;" + dir.file("empty") +
                                    ";"));
  flex.buildFeatureTable();
  EXPECT_EQ(featureTable(flex), "mesher 5 8.4  | solver 10 2019.100 Acme | viewer 0 1.0 ");
  // Only the missing file and the empty directory are named: the server address is left to the
  // tool, notes.txt does not match "*.lic" and the empty last piece is dropped.
  EXPECT_EQ(flex.skippedEntries(),
            (std::vector<std::string>{
                nativePath(dir.file("missing.lic")) + ": No such file or directory",
                nativePath(dir.file("empty")) + ": the directory holds no *.lic file"}));
  // When no entry can be read the load fails, and the skipped list holds only this load's two
  // entries.
  EXPECT_FALSE(flex.loadLicenseFiles(dir.file("missing.lic") + ";" + dir.file("empty")));
  EXPECT_EQ(flex.skippedEntries().size(), 2u);
}

TEST(FlexInterfaceTest, KnownFeaturesOfLicenseFiles) {
  // In the cases, an indented UPGRADE counts but SERVER does not; a package ended by a comment
  // line keeps only "x", as its quote is never closed; a package without COMPONENTS and a keyword
  // alone add nothing.
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"feature kinds", "FEATURE a v 1 permanent 1\nINCREMENT b v 1\n  UPGRADE c v 1 2\nSERVER d\n",
       "a b c"},
      {"package components across lines",
       "PACKAGE p v 1.0 COMPONENTS=\"x:1.0:2 y \\\n  z\" SIGN=1\nFEATURE q v 1\n", "q x y z"},
      {"package ended by a comment", "PACKAGE p v COMPONENTS=\"x\n# y\n w\"\n", "x"},
      {"unquoted single component", "PACKAGE p v 1.0 COMPONENTS=solo SIGN=1\n", "solo"},
      {"package without components", "PACKAGE p v 1.0 SIGN=1\n\nFEATURE a v\n", "a"},
      {"keyword alone", "FEATURE\nINCREMENT   \n", ""},
  };
  // Each case writes one file to a fresh directory; knownFeatures is a set, so the names come out
  // sorted and joined with blanks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FlexInterface flex;
    ASSERT_TRUE(flex.addLicenseFile(dir.write("f.lic", c.text)));
    std::string names;
    for (const std::string& n : flex.knownFeatures()) names += (names.empty() ? "" : " ") + n;
    EXPECT_EQ(names, c.expected);
  }
  FlexInterface flex;
  EXPECT_FALSE(flex.addLicenseFile("/nonexistent/f.lic"));
}

// The status request always asks for the users and passes each setting as one argument.
TEST(FlexInterfaceTest, StatusCommandLines) {
  TempDir dir;
  // refreshStatus loads the setting before running, so the site-file case reads it; the server
  // addresses are only logged by the load and passed on to the tool.
  std::string site = dir.write("site.lic", kSiteLicense);
  // A versioned filter passes only its feature part, a wildcard filter falls back to -a, a filter
  // with a blank is quoted, and a trailing backslash is doubled so the closing quote stays a
  // quote.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {"loadable license file", {site}, "lmstat -c \"" + site + "\" -a"},
      {"server address", {" 27000@alpha "}, "lmstat -c \"27000@alpha\" -a"},
      {"feature filter", {"27000@alpha", "solver\\2019.1"}, "lmstat -c \"27000@alpha\" -f solver"},
      {"pattern filter", {"27000@alpha", "sol*"}, "lmstat -c \"27000@alpha\" -a"},
      {"filter with a blank",
       {"27000@alpha", "my feature"},
       "lmstat -c \"27000@alpha\" -f \"my feature\""},
      {"trailing backslash", {"C:\\licenses\\"}, "lmstat -c \"C:\\licenses\\\\\" -a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun run;
    run.output = fixture();
    FlexInterface flex;
    flex.setToolPath("/opt/flex/lmutil");
    flex.setRunner(run.runner());
    EXPECT_TRUE(flex.refreshStatus(c.arguments)) << flex.lastError();
    ASSERT_EQ(run.arguments.size(), 1u);
    EXPECT_EQ(run.arguments[0], c.expected);
    EXPECT_EQ(run.programs[0], "/opt/flex/lmutil");
    // No time-out was passed, so this is the default that refreshStatus hands to the runner.
    EXPECT_EQ(run.timeouts[0], 300);
    EXPECT_EQ(flex.lastError(), "");
  }
}

TEST(FlexInterfaceTest, FailuresAndTheirTexts) {
  // The end of every runner-failure text: the tool path and the command it was given.
  const std::string tail = "/opt/flex/lmutil\" lmstat -c \"27000@alpha\" -a";
  // ran tells whether the runner was called: blank settings and any text with a double quote, tool
  // path included, are refused before a run.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int outcome;
    int exitCode;
    std::string tool;
    std::string error;
    bool ran;
  } cases[] = {
      {"no arguments", {}, 0, 0, "/opt/flex/lmutil", "No license file", false},
      {"blank setting", {"  "}, 0, 0, "/opt/flex/lmutil", "No license file", false},
      {"setting with a double quote",
       {"a\" -x \"b"},
       0,
       0,
       "/opt/flex/lmutil",
       "License file setting holds a double quote and is refused: a\" -x \"b",
       false},
      {"filter with a double quote",
       {"27000@alpha", "f\" -x"},
       0,
       0,
       "/opt/flex/lmutil",
       "Feature filter holds a double quote and is refused: f\" -x",
       false},
      {"tool path with a double quote",
       {"27000@alpha"},
       0,
       0,
       "\"/bin/sh\" -c x",
       "Tool path holds a double quote and is refused: \"/bin/sh\" -c x",
       false},
      {"pipe",
       {"27000@alpha"},
       1,
       0,
       "/opt/flex/lmutil",
       "Failed to pipe output from \"" + tail,
       true},
      {"start", {"27000@alpha"}, 2, 0, "/opt/flex/lmutil", "Failed to execute \"" + tail, true},
      {"read",
       {"27000@alpha"},
       3,
       0,
       "/opt/flex/lmutil",
       "Failed to read pipe from \"" + tail,
       true},
      {"kill",
       {"27000@alpha"},
       4,
       0,
       "/opt/flex/lmutil",
       "Timeout termination failure for \"" + tail,
       true},
      {"time-out",
       {"27000@alpha"},
       5,
       0,
       "/opt/flex/lmutil",
       "Timeout failure for \"" + tail,
       true},
      {"memory",
       {"27000@alpha"},
       6,
       0,
       "/opt/flex/lmutil",
       "Unknown error executing \"" + tail,
       true},
      {"exit code",
       {"27000@alpha"},
       0,
       1,
       "/opt/flex/lmutil",
       "The tool \"/opt/flex/lmutil\" exited with code 1 running lmstat -c \"27000@alpha\" -a",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun run;
    run.outcome = c.outcome;
    run.exitCode = c.exitCode;
    run.output = fixture();
    FlexInterface flex;
    flex.setToolPath(c.tool);
    flex.setRunner(run.runner());
    // Every case fails; only a run that reached the tool and exited non-zero goes on to read its
    // output, so the others leave the status table empty.
    EXPECT_FALSE(flex.refreshStatus(c.arguments));
    EXPECT_EQ(flex.lastError(), c.error);
    EXPECT_EQ(run.arguments.size(), c.ran ? 1u : 0u);
    // A tool that exits with another code has still printed a status, which is read.
    EXPECT_EQ(flex.statusTable().size(), c.exitCode != 0 ? 5u : 0u);
  }
}

// Without a replaced runner the tool really is started; one that is not there fails with
// the start failure's text.
TEST(FlexInterfaceTest, ToolThatCannotStart) {
  FlexInterface flex;
  // No runner is set, so runProgram itself tries to start this path and fails before any output is
  // read.
  flex.setToolPath("/nonexistent/lmutil");
  EXPECT_FALSE(flex.refreshStatus({"27000@alpha"}, 5));
  EXPECT_EQ(flex.lastError(),
            "Failed to execute \"/nonexistent/lmutil\" lmstat -c \"27000@alpha\" -a");
  EXPECT_EQ(flex.lastOutcome(), kRunStartFailed);
}

TEST(FlexInterfaceTest, DebugDumpRecordsRequestAndOutput) {
  TempDir dir;
  FakeRun run;
  // Trailing newlines are trimmed before the output is dumped, so exactly one newline follows it
  // in the record.
  run.output = "Users of a:  (Total of 1 license issued;  Total of 0 licenses in use)\n\n\n";
  FlexInterface flex;
  flex.setRunner(run.runner());
  flex.setDebugDumpFile(dir.file("dump.txt"));
  ASSERT_TRUE(flex.refreshStatus({"27000@alpha"}));
  std::string dump = testing::readFile(dir.file("dump.txt"));
  // Each record is the UTC time text, a blank and the title, then the text; the searched strings
  // start with the last character of that time text.
  EXPECT_NE(dump.find("Z License file\n27000@alpha\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Z Status Output \nUsers of a:  (Total of 1 license issued;  Total of 0 "
                      "licenses in use)\n"),
            std::string::npos)
      << dump;
}

// The counts the collector asks for, after a status of the bundled fixture.
TEST(FlexInterfaceTest, Counts) {
  FlexInterface flex;
  // The third argument makes keys carry the version, so versioned holds "solver\2019.1" where flex
  // holds "solver".
  flex.readStatus(fixture(), {"27000@alpha"}, 1583849100);
  FlexInterface versioned;
  versioned.readStatus(fixture(), {"27000@alpha", "", "versions"}, 1583849100);
  // issuedCount and secondCount give -1 for a key not in the table; only freeCount falls back, to
  // the first key matching the feature part plus "*". Example: "sol" matches "solver", and 10
  // issued minus 4 in use gives 6.
  struct Case {
    const char* key;
    const FlexInterface& flex;
    int64_t issued, inUse, free;
  } cases[] = {
      {"solver", flex, 10, 4, 6},
      {"viewer", flex, 2147483647, 0, 2147483647},
      {"plotter", flex, 0, 0, 0},
      // Unknown keys: the first key starting with the feature part, in use subtracted.
      {"sol", flex, -1, -1, 6},
      {"solver\\2019.1", flex, -1, -1, 6},
      {"solver", versioned, -1, -1, 6},
      {"solver\\2019.1", versioned, 10, 4, 6},
      {"nothing", flex, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.flex.issuedCount(c.key), c.issued);
    EXPECT_EQ(c.flex.secondCount(c.key), c.inUse);
    EXPECT_EQ(c.flex.freeCount(c.key), c.free);
  }
}

// The data-log header's features lines and the customer the collector takes from the
// first text field.
TEST(FlexInterfaceTest, UsageRecords) {
  TempDir dir;
  FlexInterface flex;
  ASSERT_TRUE(flex.loadLicenseFiles(dir.write("site.lic", kSiteLicense)));
  flex.buildFeatureTable();
  // Before any status the table is empty, so a loaded feature table alone gives no records.
  EXPECT_TRUE(flex.usageRecords().empty());
  flex.readStatus(fixture(), {"27000@alpha"}, 1583849100);
  std::vector<std::string> lines;
  std::string customers;
  // One record per user of a feature, or one without a user for a feature with none; solver's
  // three users give three records sharing its counts.
  for (const UsageRecord& r : flex.usageRecords()) {
    lines.push_back(r.text[UsageRecord::kFeature] + ":" + r.text[UsageRecord::kVersion] + ":" +
                    r.text[UsageRecord::kVendor] + ":" +
                    std::to_string(r.number[UsageRecord::kUsed]) + ":" +
                    std::to_string(r.number[UsageRecord::kQueued]));
    customers += r.text[UsageRecord::kCustomer] + ",";
    EXPECT_EQ(r.number[UsageRecord::kStatusTime], 1583849100);
  }
  // Versions come from the status ahead of the feature table (viewer shows 1, not 1.0); mesher,
  // known only as a component, and the unlisted features get no customer.
  EXPECT_EQ(lines, (std::vector<std::string>{"legacy::prime:0:0", "mesher:8.4:prime:1:0",
                                             "plotter::orbit:0:0", "solver:2019.1:orbit:3:0",
                                             "solver:2019.1:orbit:1:0", "solver:2019.1:orbit:0:3",
                                             "viewer:1:orbit:1:0"}));
  EXPECT_EQ(customers, ",,,Acme,Acme,Acme,,");
  const UsageRecord bo = flex.usageRecords()[4];
  EXPECT_EQ(bo.text[UsageRecord::kUser] + "@" + bo.text[UsageRecord::kHost] + " " +
                bo.text[UsageRecord::kDisplay] + " " + bo.text[UsageRecord::kVendorString],
            "bo@lab7 /dev/pts/3 customer:Acme");
  EXPECT_EQ(bo.number[UsageRecord::kIssued], 10);
  EXPECT_EQ(bo.number[UsageRecord::kInUse], 4);
  EXPECT_GT(bo.number[UsageRecord::kStart], 0);
}

TEST(FlexInterfaceTest, AllFeaturesKnown) {
  TempDir dir;
  FlexInterface flex;
  ASSERT_TRUE(flex.loadLicenseFiles(dir.write("site.lic", kSiteLicense)));
  // allFeaturesKnown rebuilds the known names from the setting kept by loadLicenseFiles, not from
  // the tree.
  flex.readStatus(fixture(), {"x"}, 1583849100);
  EXPECT_FALSE(flex.allFeaturesKnown());  // legacy and plotter are in no license file
  // The package's component "mesher" counts as known.
  flex.readStatus(
      "Users of mesher:  (Total of 1 license issued;  Total of 0 licenses in use)\n"
      "Users of solver:  (Total of 1 license issued;  Total of 0 licenses in use)\n",
      {"x", "", "v"}, 1583849100);
  EXPECT_TRUE(flex.allFeaturesKnown());
  // solver, viewer and mesher; the package's own name is not added.
  EXPECT_EQ(flex.knownFeatures().size(), 3u);
}

TEST(FlexInterfaceTest, Helpers) {
  FlexInterface flex;
  EXPECT_EQ(flex.firstFeatureName(), "");
  TempDir dir;
  ASSERT_TRUE(flex.loadLicenseFiles(
      dir.write("v.lic", "FEATURE a v 0 permanent 1 SIGN=1\nFEATURE b v 0 permanent 1 SIGN=2\n")));
  flex.buildFeatureTable();
  EXPECT_EQ(flex.firstFeatureName(), "a");  // every version is "0": the first
  ASSERT_TRUE(flex.loadLicenseFiles(dir.write(
      "w.lic", "FEATURE a v 0 permanent 1 SIGN=1\nFEATURE b v 2.0 permanent 1 SIGN=2\n")));
  flex.buildFeatureTable();
  // The later load replaces the table, and b is the first feature whose version is not "0".
  EXPECT_EQ(flex.firstFeatureName(), "b");

  // An empty piece sorts first, a separator of several characters works like one, and an empty
  // separator leaves the text unchanged.
  struct SortCase {
    std::string text, separator, expected;
  } sorts[] = {{"orbit,prime,alpha", ",", "alpha,orbit,prime"},
               {"solo", ",", "solo"},
               {"b,,a", ",", ",a,b"},
               {"b::a", "::", "a::b"},
               {"b,a", "", "b,a"}};
  for (const auto& c : sorts) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    flex.sortList(text, c.separator);
    EXPECT_EQ(text, c.expected);
  }

  // fields is replaced even when the count is wrong, so a false result still leaves the split
  // pieces.
  struct TabCase {
    std::string line;
    bool ok;
    size_t fields;
  } tabs[] = {{"a", false, 1}, {"a\tb", true, 2}, {"a\t\tc", true, 3}, {"a\tb\tc\td", false, 4}};
  for (const auto& c : tabs) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> fields{"old"};
    EXPECT_EQ(flex.splitTabbed(c.line, fields), c.ok);
    EXPECT_EQ(fields.size(), c.fields);
  }

  flex.setStrings({"x", "y"});
  EXPECT_EQ(flex.strings(), (std::vector<std::string>{"x", "y"}));
  const LicenseInterface& base = flex;
  EXPECT_FALSE(base.hasExtendedStatus());
}

}  // namespace
}  // namespace Quorin
