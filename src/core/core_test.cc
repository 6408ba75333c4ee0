/*
 * Checks core helpers. Exceptions must build their description and full text from a code table and
 * a trace. String helpers treat every byte with a signed value up to 32 as blank. parseLong must
 * behave like atol. In the QuorinCorelib part, the tests cover ParamStream encoding, the two
 * placeholder formatters, corelib exceptions with context and nesting, and Logger level filtering
 * and level changes through Ims hooks.
 */
#include <gtest/gtest.h>

#include "core/corelib_exception.h"
#include "core/exception.h"
#include "core/logger.h"
#include "core/param_stream.h"
#include "core/strings.h"

namespace Quorin {
namespace {

// Codes are looked up by number; 99 is not in the table, so it gives "Unknown error (Code: 99)".
constexpr ExceptionCode kSampleCodes[] = {
    {0, "SX_NONE", "No exception!"},
    {3, "SX_THREE", "Three went wrong."},
};
QUORIN_DEFINE_EXCEPTION(SampleException, "Sample", kSampleCodes);

TEST(Exception, DescriptionAndFullText) {
  try {
    try {
      throw SampleException(3, "while reading x", "/some/dir/reader.cc", 12);
    } catch (Exception& e) {
      e.addTrace("src/other.cc", 40);
      // A bare throw rethrows the same object, so the added trace is still there in the outer
      // handler.
      throw;
    }
  } catch (const Exception& e) {
    EXPECT_EQ(e.description(), "Sample: Three went wrong. (Code: SX_THREE)");
    // Lines are joined by "\r\n", the context appears in parentheses, and traces show only the
    // file's base name, joined by " - ".
    EXPECT_EQ(e.fullText(),
              "Sample: Three went wrong. (Code: SX_THREE)\r\n"
              "  >  (while reading x)\r\n"
              "  >  reader.cc(12) - other.cc(40)");
    EXPECT_STREQ(e.what(), e.fullText().c_str());
  }
  SampleException unknown(99, "", "a.cc", 1);
  EXPECT_EQ(unknown.description(), "Sample: Unknown error (Code: 99)");
  EXPECT_EQ(unknown.fullText(), "Sample: Unknown error (Code: 99)\r\n  >  a.cc(1)");
}

TEST(Strings, BlanksAreSignedBytesUpTo32) {
  // "\x01", "\xA0" and "\xFF" all have signed values of at most 32, so trim removes them. toLower
  // changes only ASCII letters and leaves "\xC9".
  EXPECT_EQ(trim("\t \x01" "abc \xA0\xFF"), "abc");
  EXPECT_EQ(trimLeft("  a "), "a ");
  EXPECT_EQ(trimRight("  a \r\n"), "  a");
  EXPECT_EQ(trim("\x80\x81"), "");
  EXPECT_EQ(toLower("AbC-\xC9"), "abc-\xC9");
  // Neighbouring separators give an empty field, which split keeps.
  EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(replaceAll("a  b", " ", "_"), "a__b");
}

TEST(Strings, ParseLongLikeAtol) {
  struct {
    const char* text;
    long value;
  } cases[] = {{"42", 42},   {"  -7x", -7}, {"+3", 3},   {"abc", 0},
               {"", 0},      {"- 1", 0},    {"\t12 3", 12},
               {"99999999999999999999999", LONG_MAX}};
  // Leading blanks are skipped, then an optional sign and digits are read up to the first other
  // byte: "  -7x" gives -7, and "- 1" gives 0. An overflow gives LONG_MAX.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseLong(c.text), c.value);
  }
}

}  // namespace
}  // namespace Quorin

namespace QuorinCorelib {
namespace {

TEST(ParamStream, Encoding) {
  ParamStream p;
  p << "abc" << 5 << "" << std::string("x\x1A");
  // Each value is written as a type letter ("s" for text, "n" for a number), then its text, then
  // byte 0x1A, so an empty string gives "s" followed directly by 0x1A.
  EXPECT_EQ(p.text(), "sabc\x1An5\x1As\x1Asx\x1A");
}

TEST(FormatPercent, Directives) {
  struct {
    const char* format;
    ParamStream params;
    const char* out;
  } cases[] = {
      {"a %s b", params("x"), "a x b"},
      {"%i items", params(12), "12 items"},
      {"%d", params("text"), "\\text\\"},
      {"%s %s", params("one"), "one <?\?\?>"},
      {"100%%", params("unused"), "100%"},
      {"end %", params("x"), "end <?\?\?>"},
      {"%s", params(7), "\\7\\"},
      {"%x", params("q"), "\\q\\"},
      {"no directives", ParamStream(), "no directives"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatPercent(c.format, c.params), c.out);
  }
}

TEST(FillPlaceholders, EachPercentTakesTheNextParameter) {
  struct {
    const char* text;
    ParamStream params;
    const char* out;
  } cases[] = {
      {"File \"%\" at %,%}", params("a.lic", 3, 4), "File \"a.lic\" at 3,4}"},
      {"% and % left", params("one"), "one and % left"},
      {"100%", ParamStream(), "100%"},
      {"empty \"%\"", params(""), "empty \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each "%" takes the next parameter in order; once the parameters run out, any further "%"
    // stays as it is.
    EXPECT_EQ(fillPlaceholders(c.text, c.params), c.out);
  }
}

// Defines Sample_Broken with a message template whose "%" is filled from the constructor's
// parameters.
QUORIN_CORELIB_EXCEPTION(Sample_Broken, Exception, "@sample.broken{Broken at %};");

TEST(CorelibException, TextNestingAndLogging) {
  Sample_Broken e(params("line 3"));
  e.addContext(" (while parsing)");
  EXPECT_EQ(e.name(), "Sample_Broken");
  // The text is the name, ": ", the filled template, and then each added context in order.
  EXPECT_EQ(e.text(), "Sample_Broken: @sample.broken{Broken at line 3}; (while parsing)");

  Exception container;
  container.addNested(e);
  // An exception with no message of its own says "Container for above exceptions" once it holds
  // nested ones, and "<NO MESSAGE>" otherwise.
  EXPECT_EQ(container.text(), "Exception: Container for above exceptions");
  EXPECT_EQ(Exception().text(), "Exception: <NO MESSAGE>");
  EXPECT_EQ(container.nested()[0].name(), "Sample_Broken");

  Ims ims;
  std::vector<std::string> seen;
  ims.hook("debug", "debug", [&](const ImsMessage& m) {
    seen.push_back(m.type + "|" + m.log->source + "|" +
                   fillPlaceholders(m.log->text, m.log->params));
  });
  Logger logger("KVParser", &ims);
  logger.log(6, container);
  // Logging the container sends each nested exception first and then the container itself, each as
  // a message whose type is the level written as text.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "6|KVParser|Sample_Broken: @sample.broken{Broken at line 3}; (while parsing)",
                      "6|KVParser|Exception: Container for above exceptions"}));
}

TEST(Logger, LevelsAndLevelHook) {
  Ims ims;
  int debugCount = 0, functionalCount = 0;
  ims.hook("debug", "debug", [&](const ImsMessage&) { ++debugCount; });
  ims.hook("debug", "functional", [&](const ImsMessage&) { ++functionalCount; });
  Logger logger("FlexLicCvr", &ims);
  logger.log(3, "functional");
  logger.log(7, "detail %", params("x"));
  logger.log(8, "never passes");
  // Level 3 reaches only the "functional" hook and level 7 only the "debug" hook. Level 8 is
  // dropped, so the default level lets 7 through but not 8.
  EXPECT_EQ(functionalCount, 1);
  EXPECT_EQ(debugCount, 1);

  ims.send({"debug", "level", "", "5", nullptr});
  EXPECT_EQ(logger.level(), 5);
  ims.send({"debug", "level", "", "9", nullptr});
  // A "level" message sets the logger's level; 9 is rejected, so the level stays 5 and a level 6
  // message is then dropped.
  EXPECT_EQ(logger.level(), 5);
  logger.log(6, "filtered now");
  EXPECT_EQ(debugCount, 1);
}

}  // namespace
}  // namespace QuorinCorelib
