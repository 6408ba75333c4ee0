/*
 * Checks the catalogue loader against temporary files: how single lines are parsed, how a
 * directory is filtered by module name, and that the shipped catalogues define every message the
 * program logs with the right number of placeholders.
 */
#include "logging/log_commons.h"

#include <gtest/gtest.h>

#include <regex>

#include "logging/log_settings.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using testing::TempDir;

TEST(LogCommonsTest, CatalogueLinesLoadWhatTheyCan) {
  TempDir dir;
  std::string longText(100000, 'x');
  // Each line covers one parsing rule: a comment, a blank line, a duplicate key, a missing colon,
  // surrounding blanks with a carriage return, a non-numeric key, a long text, non-ASCII bytes and
  // a second colon that belongs to the text.
  std::string path = dir.write("c.mess",
                               "// comment\n"
                               "\n"
                               "12 : Some text\n"
                               "12 : Duplicate is ignored\r\n"
                               "no colon here\n"
                               "  7:\tTabbed text  \r\n"
                               "abc : non-numeric key reads as 0\n"
                               "8 : " +
                                   longText +
                                   "\n"
                                   "9 : high bytes \xC3\xA4\xFF inside\n"
                                   "10 : text: with a second colon");
  LogCommons catalogue;
  std::string error;
  auto count = catalogue.loadFile(path, 20, error);
  ASSERT_TRUE(count) << error;
  // Six lines define a key: 12, 7, 0, 8, 9 and 10; the duplicate 12 is not counted.
  EXPECT_EQ(*count, 6);
  struct Case {
    long number;
    const char* text;
  } cases[] = {
      {12, "Some text"},
      {7, "Tabbed text"},
      {0, "non-numeric key reads as 0"},
      {9, "high bytes \xC3\xA4\xFF inside"},
      {10, "text: with a second colon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(catalogue.find(20, c.number).value_or("<missing>"), c.text);
  }
  EXPECT_EQ(catalogue.find(20, 8).value_or("").size(), longText.size());
  // The same number in another module is a different key.
  EXPECT_FALSE(catalogue.find(1, 12));

  EXPECT_FALSE(catalogue.loadFile(dir.file("absent.mess"), 20, error));
  EXPECT_NE(error.find("absent.mess"), std::string::npos);
}

TEST(LogCommonsTest, DirectoryLoadFiltersModules) {
  TempDir dir;
  dir.write("LogMessages/loggleaner.mess", "1 : a\n2 : b\n");
  dir.write("LogMessages/Configuration.mess", "1 : c\n");
  dir.write("LogMessages/time.mess", "1 : d\n");
  dir.write("LogMessages/unknownmodule.mess", "1 : e\n");
  dir.write("LogMessages/readme.txt", "1 : f\n");
  // A directory named like a catalogue file, which must not be read.
  dir.write("LogMessages/sub.mess/x", "");

  LogCommons catalogue;
  // The trailing slash checks that confDir may end with a separator; the mixed-case file is found
  // as "configuration".
  auto result = catalogue.load(dir.path() + "/", "loggleaner,configuration");
  EXPECT_TRUE(result.ok);
  using Loaded = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(result.loaded, (Loaded{{"configuration", 1}, {"loggleaner", 2}}));
  EXPECT_EQ(result.rejected, (std::vector<std::string>{"time", "unknownmodule"}));
  EXPECT_EQ(catalogue.find(kModuleConfiguration, 1).value_or(""), "c");
  EXPECT_EQ(catalogue.find(kModuleLogGleaner, 2).value_or(""), "b");
  EXPECT_FALSE(catalogue.find(kModuleTime, 1));

  LogCommons all;
  // With "all" the three known modules load; the unknown module, the .txt file and the directory
  // are left out.
  EXPECT_EQ(all.load(dir.path(), "all").loaded.size(), 3u);

  LogCommons none;
  auto empty = none.load(dir.file("nowhere"), "all");
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.loaded.empty());
}

// Every message number the program logs exists in the shipped catalogues, and each text
// asks for as many parameters as its callers pass.
TEST(LogCommonsTest, ShippedCataloguesCoverEveryMessage) {
  LogCommons catalogue;
  auto result = catalogue.load(testing::sourceFile("etc"), "loggleaner,configuration");
  ASSERT_TRUE(result.ok) << result.error;
  struct Case {
    int module;
    long number;
    int parameters;
  } cases[] = {
      {20, 1, 0},  {20, 2, 1},  {20, 4, 1},  {20, 5, 1},  {20, 8, 1},  {20, 12, 1}, {20, 13, 1},
      {20, 14, 1}, {20, 15, 0}, {20, 18, 2}, {20, 19, 1}, {20, 20, 1}, {20, 22, 2}, {20, 25, 1},
      {20, 30, 1}, {1, 1, 2},   {1, 2, 2},   {1, 3, 1},   {1, 15, 0},
  };
  // Counts a % followed by any other character, or a % at the end. "%%" is removed first, so
  // "100%% of %s" counts one.
  std::regex directive("%[^%]|%$");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.module) + "." + std::to_string(c.number));
    auto text = catalogue.find(c.module, c.number);
    ASSERT_TRUE(text);
    std::string withoutEscapes = std::regex_replace(*text, std::regex("%%"), "");
    auto n =
        std::distance(std::sregex_iterator(withoutEscapes.begin(), withoutEscapes.end(), directive),
                      std::sregex_iterator());
    EXPECT_EQ(n, c.parameters);
  }
}

}  // namespace
}  // namespace Quorin
