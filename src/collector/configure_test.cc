/*
 * Tests that building a collector from a written installation configuration turns each source
 * entry into a LogSource with the expected fields, and turns the include/exclude file into ordered
 * rules. Each test makes an Installation, writes files into it, builds configuration text with
 * Installation::source, and calls collector. It then inspects sources() or includeExcludeRules().
 * An inactive source is dropped, license files that do not exist are left out, and a timezone span
 * sets a fixed standard offset.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "collector/collector_test_util.h"
#include "license/product_name_generator.h"

namespace Quorin {
namespace {

using Quorin::testing::nativePath;

TEST(Configure, SourcesAndTheirKeys) {
  Installation inst("+00:00 (+01:00 3M5W6D2H-10M5W6D3H)");
  // Only a.lic and c.lic are written; b.lic never exists, so the path list below names one missing
  // file.
  const std::string a = inst.write("a.lic", "SERVER h ANY\nVENDOR v\nFEATURE f v 1.0 permanent 2 SIGN=0\n");
  const std::string c = inst.write("c.lic", "SERVER h ANY\nVENDOR v\nFEATURE g v 1.0 permanent 1 SIGN=0\n");
  // The license-file list mixes " ; " and ";" as separators, so blanks around separators must be
  // dropped.
  auto g = inst.collector(inst.config(
      Installation::source("first", inst.path("1.log"),
                           "license-file(FileName)=\"" + a + " ; " + inst.path("b.lic") + ";" + c +
                               "\"{} timezone(TimeSpan)=\"PT1H\"{} skip-ignored(Bool)=\"true\"{}") +
      Installation::source("off", inst.path("2.log"), "active(Bool)=\"false\"{}") +
      Installation::source("third", inst.path("3.log"),
                           "active(Bool)=\"true\"{} debug-backup-dir(DirName)=\"" +
                               inst.path("backup") + "\"{} required-only(Bool)=\"true\"{}")));
  ASSERT_TRUE(g);
  const auto& sources = g->sources();
  // "off" sets active to false and is dropped, so only "first" and "third" remain, in
  // configuration order.
  ASSERT_EQ(sources.size(), 2u);
  const LogSource& first = sources[0];
  EXPECT_EQ(first.name, "first");
  EXPECT_EQ(first.productNameTemplate, "%vendor%_%server%");
  EXPECT_EQ(first.debugFile, nativePath(inst.path("1.log")));
  // The missing middle file is left out.
  EXPECT_EQ(first.licenseFiles, nativePath(a + ";" + c));
  EXPECT_TRUE(first.hasZone);
  // "PT1H" gives 3600 seconds, while the start rule still comes from the installation's default
  // zone.
  EXPECT_EQ(first.zone.standardOffset(), 3600);
  EXPECT_EQ(first.zone.dstShift(), 3600);  // the default zone's daylight rules
  EXPECT_EQ(first.zone.startRule(), (DstRule{3, 5, 6, 2}));
  EXPECT_TRUE(first.skipIgnored);
  // The first source does not set required-only or a backup directory, so both keep their
  // defaults.
  EXPECT_FALSE(first.requiredOnly);
  EXPECT_FALSE(first.timestampCorrection);
  EXPECT_EQ(first.backupDirectory, "");
  ASSERT_TRUE(first.generator);
  EXPECT_EQ(first.generator->variable("type"), "FlexLog");
  // The host variable is only checked for being non-empty.
  EXPECT_NE(first.generator->variable("host"), "");
  const LogSource& third = sources[1];
  EXPECT_EQ(third.name, "third");
  // A trailing separator is appended to the configured backup directory.
  EXPECT_EQ(third.backupDirectory, nativePath(inst.path("backup") + "/"));
  EXPECT_TRUE(third.requiredOnly);
  // The third source sets no timezone and no license files.
  EXPECT_FALSE(third.hasZone);
  EXPECT_EQ(third.licenseFiles, "");
}

TEST(Configure, FixedZonesUpToFourteenHoursEitherWay) {
  // The cases cover both fourteen-hour limits, negative spans written "P-T", minutes, and a zero
  // span written in days.
  const std::pair<const char*, int> cases[] = {
      {"PT14H", 14 * 3600}, {"P-T14H", -14 * 3600}, {"PT5H30M", 5 * 3600 + 1800},
      {"P-T9H30M", -(9 * 3600 + 1800)}, {"P0D", 0}};
  for (const auto& [text, seconds] : cases) {
    SCOPED_TRACE(text);
    Installation inst;
    auto g = inst.collector(inst.config(Installation::source(
        "s", inst.path("1.log"), std::string("timezone(TimeSpan)=\"") + text + "\"{}")));
    ASSERT_TRUE(g);
    ASSERT_EQ(g->sources().size(), 1u);
    EXPECT_EQ(g->sources()[0].zone.standardOffset(), seconds);
  }
}

TEST(Configure, ASourcesEntryWithoutChildrenIsNoError) {
  Installation inst;
  // A configuration with an empty sources entry still gives a collector that runs.
  auto g = inst.collector(inst.config(""));
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->sources().empty());
  EXPECT_TRUE(g->run());
}

TEST(Configure, IncludeExcludeRules) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::tuple<std::string, std::string, bool>> rules;
  } cases[] = {
      {"vendor, feature with a cut, include and a comment",
       "Vendor:Feature;x include # a comment\n",
       {{"vendor", "feature", false}}},
      {"no action excludes", "a:b\n", {{"a", "b", true}}},
      {"a blank after the colon", "adskflex: ACD include\n", {{"adskflex", "acd", false}}},
      {"1 includes, anything else excludes", "x:y 1\nx:z maybe\n",
       {{"x", "y", false}, {"x", "z", true}}},
      {"comments, empty lines, tabs and CR LF", "# header\r\n\r\n\tv\t:\tf\tinclude\r\n",
       {{"v", "f", false}}},
      {"no colon", "justone\n", {{"justone", "", true}}},
      // Bytes above 0x7F count as blanks when a line is trimmed.
      {"bytes above 0x7F", "v\xE9:\xE9" "f\xE9 include\n", {{"v", "f", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    auto g = inst.collector(inst.config(
        "", "include_exclude(FileName)=\"" + inst.write("rules.txt", c.text) + "\"{}"));
    ASSERT_TRUE(g);
    std::vector<std::tuple<std::string, std::string, bool>> got;
    for (const auto& r : g->includeExcludeRules()) {
      got.emplace_back(r.firstPattern, r.secondPattern, r.exclude);
    }
    EXPECT_EQ(got, c.rules);
  }
  // A line of a megabyte is one rule.
  Installation inst;
  auto g = inst.collector(inst.config(
      "", "include_exclude(FileName)=\"" +
              inst.write("rules.txt", "a:b\n" + std::string(1 << 20, 'z') + ":y include\n") +
              "\"{}"));
  ASSERT_TRUE(g);
  ASSERT_EQ(g->includeExcludeRules().size(), 2u);
  EXPECT_EQ(g->includeExcludeRules()[1].firstPattern.size(), 1u << 20);
  EXPECT_FALSE(g->includeExcludeRules()[1].exclude);
}

}  // namespace
}  // namespace Quorin
