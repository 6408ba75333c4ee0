/*
 * Tests Probe and the scanners built on it. The Probe tests check the errors of a void probe and
 * how segments are split, undone and merged; the scanner tests are tables of texts with the tokens
 * or key-value pairs each should give. The helpers tokens() and pairsOf() step with assertNext
 * until ParserUtil_AtEnd, the normal end of a scanning loop, and collect what each step exposes.
 * Steps back, end messages, invalid search sets and a megabyte of near-miss keys have their own
 * tests.
 */
#include "license/parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Quorin {
namespace {

// Works for any scanner through the virtual assertNext and token(); the end exception stops the
// loop.
std::vector<std::string> tokens(IParser& p) {
  std::vector<std::string> out;
  try {
    for (;;) {
      p.assertNext();
      out.push_back(p.token());
    }
  } catch (const IParser::ParserUtil_AtEnd&) {
  }
  return out;
}

// A default Probe is void: each listed operation throws Probe_ProbeIsVoid with a message naming
// that operation, while token() answers empty.
TEST(ProbeTest, VoidProbeAndUnreadySplit) {
  struct Case {
    const char* name;
    void (*run)(Probe&);
    const char* message;
  } cases[] = {
      {"next", [](Probe& p) { p.next(); },
       "@probe.next.probe-is-void{Cannot do operation on this void Probe!}"},
      {"rscan", [](Probe& p) { p.rscan(); },
       "@probe.rscan.probe-is-void{Cannot do operation on this void Probe!}"},
      {"nextScan", [](Probe& p) { p.nextScan(); },
       "@probe.next-scan.probe-is-void{Cannot do operation on this void Probe!}"},
      {"forceErase", [](Probe& p) { p.forceErase(); },
       "@probe.force-erase.probe-is-void{Cannot do operation on this void Probe!}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p;
    EXPECT_TRUE(p.token().empty());
    try {
      c.run(p);
      ADD_FAILURE() << "no exception";
    } catch (const Probe::Probe_ProbeIsVoid& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  // A probe with text but no scan has a single segment: nothing to split after, and no segment
  // before or after it.
  Probe fresh("abc");
  EXPECT_THROW(fresh.nextScan(), Probe::Probe_NextScanNotReady);
  EXPECT_THROW(fresh.next(), Probe::Probe_NoMoreProbe);
  EXPECT_THROW(fresh.prev(), Probe::Probe_NoMoreProbe);
}

TEST(ProbeTest, SplitUndoAndMerge) {
  Probe p("ab,cd,ef");
  SearchSet comma = SearchSet::chars(",");
  // A successful scan ends the token at the comma and makes the comma the match; nextScan then
  // starts a new segment after it.
  ASSERT_TRUE(p.scan(comma));
  EXPECT_EQ(p.token(), "ab");
  p.nextScan();
  ASSERT_TRUE(p.scan(comma));
  EXPECT_EQ(p.token(), "cd");
  p.nextScan();
  // No comma left: the scan fails and the token is the rest of the text.
  EXPECT_FALSE(p.scan(comma));
  EXPECT_EQ(p.token(), "ef");
  p.rerase();  // back to "cd," with its match
  EXPECT_EQ(p.token(), "cd");
  EXPECT_EQ(p.match(), ",");
  EXPECT_FALSE(p.hasNext());
  p.rforceErase();  // takes over "ab,": the mark stays on the same comma
  EXPECT_EQ(p.start(), 0u);
  EXPECT_EQ(p.token(), "ab,cd");
  // scan(-1) extends the token to the end of the text.
  p.scan(-1);
  EXPECT_EQ(p.token(), "ab,cd,ef");
  // rscan is expected to leave the last character, f, as the match.
  p.rscan();
  EXPECT_EQ(p.match(), "f");
}

TEST(CharParserTest, SplitsAtEveryDelimiter) {
  struct Case {
    const char* name;
    std::string text;
    bool words;
    std::vector<std::string> expected;
  } cases[] = {
      {"two lines", "a\nb", false, {"a", "b"}},
      {"final LF gives an empty last line", "a\nb\n", false, {"a", "b", ""}},
      {"CR stays in the line", "a\r\nb", false, {"a\r", "b"}},
      {"empty text", "", false, {}},
      {"only LF", "\n", false, {"", ""}},
      {"two blanks give an empty word", "x  y", true, {"x", "", "y"}},
      {"every blank kind", "a\tb\vc\fd\be\rf", true, {"a", "b", "c", "d", "e", "f"}},
      {"high bytes are not blanks", "\xE4\xF6 \x80", true, {"\xE4\xF6", "\x80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    // words picks WordParser, otherwise LineParser, for the same text table.
    if (c.words) {
      WordParser p(c.text);
      got = tokens(p);
    } else {
      LineParser p(c.text);
      got = tokens(p);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(CharParserTest, EndAndStepsBack) {
  LineParser p("one\ntwo");
  p.assertNext();
  p.assertNext();
  EXPECT_EQ(p.token(), "two");
  try {
    p.assertNext();
    // Reached only if the third step does not throw.
    FAIL() << "no end";
  } catch (const IParser::ParserUtil_AtEnd& e) {
    EXPECT_EQ(e.name(), "ParserUtil_AtEnd");
    EXPECT_EQ(e.message(), "@char-parser.assert-next.at-end{Already at the last match.}");
  }
  // next() at the end returns normally and changes nothing.
  p.next();
  EXPECT_EQ(p.token(), "two");
  // Back to the first line, whose delimiter is the LF after it.
  p.assertPrev();
  EXPECT_EQ(p.token(), "one");
  EXPECT_EQ(p.delimiter(), "\n");
  EXPECT_THROW(p.assertPrev(), IParser::ParserUtil_AtEnd);
  p.assertNext();  // walks forward over the segment already scanned
  EXPECT_EQ(p.token(), "two");
}

TEST(ParserTest, InvalidSearchStrings) {
  struct Case {
    const char* name;
    void (*make)();
    const char* message;
  } cases[] = {
      {"empty character sequence", [] { CharParser p("abc", ""); },
       "@char-parser.set-search-charseq.charseq-empty{Search character sequence is empty!}"},
      {"empty keyword", [] { KeywordParser p("abc", std::string()); },
       "@keyword-parser.add-keyword.keyword-empty{Search keyword is empty!}"},
      {"no usable keyword",
       [] {
         // Both keywords are empty, so keywordSet has none left and throws the list message rather
         // than the single-keyword one.
         KeywordParser p("abc", std::vector<std::string>{"", ""});
       },
       "@keyword-parser.add-keywords.keyword-empty{All keywords set is invalid!}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.make();
      ADD_FAILURE() << "accepted";
    } catch (const IParser::ParserUtil_InvalidSearchString& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(KeywordParserTest, FindsKeywordsShortestFirst) {
  // "--" is listed first, but keywordSet orders by length and drops the empty keyword instead of
  // rejecting it.
  KeywordParser p("a-bb--c", std::vector<std::string>{"--", "", "-"});
  std::vector<std::pair<std::string, std::string>> got;
  try {
    for (;;) {
      p.assertNext();
      got.emplace_back(p.token(), p.delimiter());
    }
  } catch (const IParser::ParserUtil_AtEnd& e) {
    EXPECT_EQ(e.message(), "@keyword-parser.assert-next.at-end{Already at the last match.}");
  }
  // At "--" the single "-" is tried first; its second character then starts the next hit.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "-"}, {"bb", "-"}, {"", "-"}, {"c", ""}};
  // The last token has no keyword after it, so its delimiter is empty.
  EXPECT_EQ(got, expected);
}

struct Pairs {
  std::string lead;  // the text before the first key
  std::vector<std::pair<std::string, std::string>> pairs;
};

// The delimiter is a blank and one character both opens and closes quotes; passing nullopt turns
// quoting off.
Pairs pairsOf(const std::string& text, const std::vector<std::string>& keys, char sep = '=',
              std::optional<char> quote = '"') {
  KeyValueParser p(text, keys, sep, ' ', quote, quote);
  Pairs out;
  try {
    for (;;) {
      p.assertNext();
      // The qualified call skips the override and gives the text before the first key instead of
      // its value.
      if (out.pairs.empty()) out.lead = p.IParser::token();
      out.pairs.emplace_back(p.delimiter(), p.token());
    }
  } catch (const IParser::ParserUtil_AtEnd& e) {
    EXPECT_EQ(e.message(), "@keyvalue-parser.assert-next.at-end{Already at the last match.}");
  }
  return out;
}

TEST(KeyValueParserTest, Pairs) {
  using P = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> keys;
    std::string lead;
    P pairs;
  } cases[] = {
      {"quoted, then plain, longer key at one place",
       "x SIGN2=\"a b\" SIGN=c",
       {"SIGN", "SIGN2"},
       "x ",
       {{"SIGN2", "a b"}, {"SIGN", "c"}}},
      {"key inside a word", "XSIGN=1", {"SIGN"}, "X", {{"SIGN", "1"}}},
      {"key without separator is skipped", "SIGNAL SIGN=2", {"SIGN"}, "SIGNAL ", {{"SIGN", "2"}}},
      {"blanks around the separator", "A = 5 B", {"A"}, "", {{"A", "5"}}},
      {"separator at the end", "f SIGN=", {"SIGN"}, "f ", {{"SIGN", ""}}},
      {"key at the end", "f SIGN", {"SIGN"}, "f ", {{"SIGN", ""}}},
      {"unterminated quote runs to the end", "SIGN=\"ab cd", {"SIGN"}, "", {{"SIGN", "ab cd"}}},
      {"empty quoted value",
       "SN=1 SIGN=\"\" SN=3",
       {"SN", "SIGN"},
       "",
       {{"SN", "1"}, {"SIGN", ""}, {"SN", "3"}}},
      {"no key at all", "FEATURE f v 1.0", {"SIGN"}, "", {}},
      {"empty text", "", {"SIGN"}, "", {}},
      {"text between pairs without keys is skipped",
       "SN=1 junk words SN=2",
       {"SN"},
       "",
       {{"SN", "1"}, {"SN", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pairs got = pairsOf(c.text, c.keys);
    EXPECT_EQ(got.pairs, c.pairs);
    // With no pair the lead is never recorded, so it is compared only when pairs are expected.
    if (!c.pairs.empty()) {
      EXPECT_EQ(got.lead, c.lead);
    }
  }
}

TEST(KeyValueParserTest, VendorStringFieldsWithoutQuotes) {
  // ':' separates key and value and quoting is off, so the trailing quoted word is text without a
  // key and adds no pair.
  Pairs got = pairsOf("customer:ACME ppu:12 \"x\"", {"customer", "ppu"}, ':', std::nullopt);
  std::vector<std::pair<std::string, std::string>> expected = {{"customer", "ACME"}, {"ppu", "12"}};
  EXPECT_EQ(got.pairs, expected);
}

TEST(KeyValueParserTest, StepsBackAndForth) {
  KeyValueParser p("A=1 B=2 C=3", std::vector<std::string>{"A", "B", "C"}, '=', ' ', '"', '"');
  p.assertNext();
  p.assertNext();
  p.assertNext();
  // delimiter() is the key and token() the value, so C and 3 join to C3.
  EXPECT_EQ(p.delimiter() + p.token(), "C3");
  p.assertPrev();
  EXPECT_EQ(p.delimiter() + p.token(), "B2");
  p.assertPrev();
  // At the first pair there is nothing before it: the throw leaves A1 current.
  EXPECT_THROW(p.assertPrev(), IParser::ParserUtil_AtEnd);
  EXPECT_EQ(p.delimiter() + p.token(), "A1");
  p.assertNext();
  p.assertNext();
  // Two steps replay recorded pairs; the third finds no more text, and the failed scan moves the
  // probe back to C.
  EXPECT_THROW(p.assertNext(), IParser::ParserUtil_AtEnd);
  EXPECT_EQ(p.delimiter() + p.token(), "C3");
}

// A megabyte of near-miss keys must stay a linear scan: a quadratic one would not finish.
TEST(KeyValueParserTest, MegabyteOfNearMisses) {
  // Each 10-character unit has SN followed by a blank and S, and SIGN and SIGN2 inside SIGN2x
  // followed by 2 and x, so every key found is dropped; 1 << 20 bytes is about 105 thousand units.
  std::string text;
  while (text.size() < (1u << 20)) text += "SN SIGN2x ";
  // Only this key has its separator right after it, so exactly one pair is expected.
  text += "SIGN=end";
  Pairs got = pairsOf(text, {"VENDOR_STRING", "ISSUED", "SN", "SIGN", "SIGN2"});
  ASSERT_EQ(got.pairs.size(), 1u);
  EXPECT_EQ(got.pairs[0].second, "end");
}

}  // namespace
}  // namespace Quorin
