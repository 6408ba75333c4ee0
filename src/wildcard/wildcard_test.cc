#include "wildcard/wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace Quorin {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool match;
};

TEST(Wildcard, Table) {
  const Case cases[] = {
      // Short cuts on the pattern as passed.
      {"*", "", true},
      {"*", "anything", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?*", "x", true},
      {"?*", "", false},
      {"", "", false},
      {"", "a", false},
      {"a", "", false},
      {"**", "", false},
      // Literal and anchored.
      {"abc", "abc", true},
      {"abc", "abcd", false},
      {"abc", "ab", false},
      {"abc", "ABC", false},
      {"a?c", "abc", true},
      {"a*c", "ac", true},
      {"a*c", "abbbc", true},
      {"a*c", "abbbd", false},
      // Debug-log classification patterns.
      {"?* IN: ?*", "10:11:12 (adskflex) IN: \"feat\" user@host", true},
      {"?* IN: ?*", " IN: \"feat\"", false},
      {"?* IN: ?*", "10:11:12 (adskflex) IN: ", false},
      {"?* DENIED:?*", "10:11:12 (v) DENIED:\"f\" u@h", true},
      {"*(*) TIMESTAMP *", "10:11:12 (lmgrd) TIMESTAMP 3/4/2016", true},
      {"*REMOVING*", "REMOVING clients", true},
      {"*REMOVING*", "x REMOVING", true},
      {"*REMOVING*", "REMOVING", true},
      {"*SHUTDOWN*", "10:00:00 (lmgrd) shutdown requested", false},
      // Normalisation: a star followed by a question mark is the star.
      {"a*?", "a", true},
      {"a**b", "ab", true},
      // "?**" is kept as written, and a text used up before two stars does not match.
      {"a?**", "ab", false},
      {"a?**", "abc", true},
      {"a?*", "ab", true},
      // The documented miss: no back-up beyond the one retried character.
      {"*aab", "aaab", false},
      {"*aab", "xaab", true},
      {"*ab", "aab", true},
      {"*b*", "abc", true},
      {"*.log", "license_1.log", true},
      {"license_*.log", "license_2_x.log", true},
      {"license_*.log", "license_2_x.txt", false},
      // Anchored runs must stand at the ends; overlapping anchors are left to the loop.
      {"abc*", "ab", false},
      {"*xyz", "yz", false},
      {"a*bc*bc", "abcbc", true},
      {"ab*ba", "aba", false},
      {"ab*ba", "abba", true},
      {"?*started on* (?*/?*/?*)*", "9:00:01 (lmgrd) Server started on host (3/4/2016)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("pattern '") + c.pattern + "' text '" + c.text + "'");
    EXPECT_EQ(matchWildcard(c.pattern, c.text), c.match);
  }
}

// The matcher step by step as documented, with no short cuts beyond the four on the
// pattern as passed: the fast paths of the real matcher must give the same answers.
bool referenceMatch(const std::string& pattern, const std::string& text) {
  if (pattern == "*") return true;
  if (pattern == "?") return text.size() == 1;
  if (text.empty()) return false;
  if (pattern == "?*") return true;
  std::string p;
  char prev = 0;
  for (char c : pattern) {
    if ((c == '*' || c == '?') && prev == '*') continue;
    p += c;
    if (!(c == '*' && prev == '?')) prev = c;
  }
  size_t m = p.size(), n = text.size(), pi = 0, ti = 0, star = 0, mark = 0;
  bool starSeen = false;
  for (;;) {
    while (pi < m && ti < n) {
      if (p[pi] == '*') {
        star = pi;
        starSeen = true;
      } else if (p[pi] == '?' || p[pi] == text[ti]) {
        ++ti;
      } else {
        ++ti;
        if (!starSeen) return false;
        pi = star;
        if (ti != mark) {
          mark = ti;
          --ti;
        }
      }
      ++pi;
    }
    if (ti >= n) return pi == m || (pi + 1 == m && p[pi] == '*');
    if (m == 0 || p[m - 1] == '*') return m != 0;
    if (!starSeen) return false;
    pi = star + 1;
  }
}

TEST(Wildcard, AgreesWithTheStepByStepMatcher) {
  std::mt19937 rng(12345);
  auto randomText = [&](const char* alphabet, size_t maxLen) {
    std::string s(rng() % (maxLen + 1), ' ');
    for (char& c : s) c = alphabet[rng() % std::char_traits<char>::length(alphabet)];
    return s;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string pattern = randomText("ab *?", 7);
    std::string text = randomText("ab ", 9);
    SCOPED_TRACE("pattern '" + pattern + "' text '" + text + "'");
    ASSERT_EQ(matchWildcard(pattern, text), referenceMatch(pattern, text));
  }
}

TEST(Wildcard, NoCaseLowersBoth) {
  EXPECT_TRUE(matchWildcardNoCase("*SHUTDOWN*", "10:00:00 (lmgrd) Shutdown requested"));
  EXPECT_TRUE(matchWildcardNoCase("*users of *", "Users of FEAT: (Total of 1)"));
  EXPECT_FALSE(matchWildcardNoCase("*users of x*", "Users of y"));
}

TEST(Wildcard, LongPatternsAndHighBytes) {
  std::string pattern(1000, 'a');
  pattern += "*";
  std::string text(1000, 'a');
  EXPECT_TRUE(matchWildcard(pattern, text + "tail"));
  EXPECT_FALSE(matchWildcard(pattern, std::string(999, 'a')));
  // A long pattern that needs normalising is copied to the heap, not to the stack buffer.
  std::string stars = std::string(300, 'a') + "**?b";
  EXPECT_TRUE(matchWildcard(stars, text + "xb"));
  EXPECT_FALSE(matchWildcard(stars, std::string(300, 'a') + "x"));
  EXPECT_TRUE(matchWildcard("*\xE9t\xE9*", "caf\xE9t\xE9 x"));
}

}  // namespace
}  // namespace Quorin
