/*
 * Classifies FlexNet debug-log lines and pulls out the pieces the reader needs: time of day, a
 * stated date, the feature and the daemon. Each wildcard test is guarded by a plain substring
 * search, so most lines are rejected without running the matcher. The functions keep no state and
 * read lines through string_view.
 */
#include "collector/line_rules.h"

#include <cstring>

#include "core/strings.h"
#include "wildcard/wildcard.h"

namespace Quorin {

namespace {

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// word is compared with the capital letters before a colon; literal is the quick substring check;
// pattern is the wildcard test that decides.
struct EventKeyword {
  std::string_view word;  // the text before the ":"
  std::string_view literal;
  std::string_view pattern;
};

// Every event pattern has the form "?* <word>: ?*" (DENIED without the second blank).
constexpr EventKeyword kEventKeywords[] = {
    {"IN", " IN: ", "?* IN: ?*"},
    {"OUT", " OUT: ", "?* OUT: ?*"},
    {"UPGRADE", " UPGRADE: ", "?* UPGRADE: ?*"},
    {"QUEUED", " QUEUED: ", "?* QUEUED: ?*"},
    {"DEQUEUED", " DEQUEUED: ", "?* DEQUEUED: ?*"},
    {"UNSUPPORTED", " UNSUPPORTED: ", "?* UNSUPPORTED: ?*"},
    {"DENIED", " DENIED:", "?* DENIED:?*"},
};

struct ServerPattern {
  std::string_view literal;
  std::string_view pattern;
};

constexpr ServerPattern kServerPatterns[] = {
    {"(lmgrd) FLEXlm", "*(lmgrd) FLEXlm*"}, {") TIMESTAMP ", "*(*) TIMESTAMP *"},
    {"REMOVING", "*REMOVING*"},             {"SHUTDOWN", "*SHUTDOWN*"},
    {"Starting vendor daemons", "*Starting vendor daemons*"},
};

// Bit i of candidates stands for kEventKeywords[i]. In "10:00:02 (adskflex) OUT: \"ACD\" u@h", the
// two colons of the time follow digits and give no word. The colon after OUT gives "OUT" with a
// blank before it, so only bit 1 is tested.
bool isEventLine(std::string_view line) {
  // Each event pattern needs its keyword between a blank and a colon. Looking at the
  // words before the line's colons finds the candidates in one pass; the matcher then
  // decides for each candidate.
  unsigned candidates = 0;
  const char* data = line.data();
  std::size_t from = 0;
  while (from < line.size()) {
    const void* hit = std::memchr(data + from, ':', line.size() - from);
    if (!hit) break;
    std::size_t colon = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    std::size_t begin = colon;
    while (begin > 0 && data[begin - 1] >= 'A' && data[begin - 1] <= 'Z') --begin;
    // Needs at least one capital and a blank in front of it, so a keyword at the very start of a
    // line is no candidate.
    if (begin < colon && begin > 0 && data[begin - 1] == ' ') {
      std::string_view word = line.substr(begin, colon - begin);
      for (unsigned i = 0; i < std::size(kEventKeywords); ++i) {
        if (kEventKeywords[i].word == word) candidates |= 1u << i;
      }
    }
    from = colon + 1;
  }
  // Shifting ends the loop as soon as no candidate bit is left.
  for (unsigned i = 0; candidates; ++i, candidates >>= 1) {
    if ((candidates & 1u) && contains(line, kEventKeywords[i].literal) &&
        matchWildcard(kEventKeywords[i].pattern, line)) {
      return true;
    }
  }
  return false;
}

// Clamped to one million either way so the cast to int cannot overflow.
int readNumber(std::string_view text) {
  long v = parseLong(trim(text));
  if (v > 1000000) return 1000000;
  if (v < -1000000) return -1000000;
  return static_cast<int>(v);
}

}  // namespace

// Events are tested first, so an event line that also holds a server word such as SHUTDOWN counts
// as an event.
LineKind classifyLine(std::string_view line) {
  if (isEventLine(line)) return LineKind::kEvent;
  for (const auto& p : kServerPatterns) {
    if (contains(line, p.literal) && matchWildcard(p.pattern, line)) return LineKind::kServer;
  }
  return LineKind::kOther;
}

bool isVendorStartLine(std::string_view line) {
  return contains(line, "(lmgrd) Started ") && matchWildcard("*(lmgrd) Started *", line);
}

// Beyond event lines, only lines with one of the marks below, or "started on" followed by a date
// in parentheses, count. The marks are case-sensitive, so "SHUTDOWN request" does not match
// "Shutdown requested".
bool hasOwnTime(std::string_view line) {
  // Event lines carry a quoted feature after a colon: the common case first.
  if (contains(line, ": \"") && matchWildcard("?*:?*:?* (?*) ?*: \"*", line)) return true;
  static constexpr std::string_view kMarks[] = {
      "(lmgrd) FLEXlm",          "(lmgrd) FLEXnet",    ") TIMESTAMP ",  ") Server started on ",
      "Starting vendor daemons", "Shutdown requested", "shutting down"};
  for (auto mark : kMarks) {
    if (contains(line, mark)) return true;
  }
  return contains(line, "started on") && matchWildcard("*started on* (?*/?*/?*)*", line);
}

// Reads the first word after leading blanks, which must hold two colons; "9:30:00 (a)" gives 9, 30
// and 0. A third colon ends the seconds.
bool timeOfDay(std::string_view line, int& hour, int& minute, int& second) {
  std::size_t begin = 0;
  while (begin < line.size() && isBlank(line[begin])) ++begin;
  std::size_t end = begin;
  while (end < line.size() && line[end] != ' ') ++end;
  std::string_view word = line.substr(begin, end - begin);
  std::size_t c1 = word.find(':');
  if (c1 == std::string_view::npos) return false;
  std::size_t c2 = word.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return false;
  std::size_t c3 = word.find(':', c2 + 1);
  hour = readNumber(word.substr(0, c1));
  minute = readNumber(word.substr(c1 + 1, c2 - c1 - 1));
  second = readNumber(word.substr(c2 + 1, c3 == std::string_view::npos ? c3 : c3 - c2 - 1));
  return true;
}

// The date follows "TIMESTAMP" and one character, or sits in the last parentheses of a line that
// contains ") started on " and ends with ")". Month, day and year are split at the first two
// slashes: "3/4/95" gives 1995-03-04 and "3/4/15" gives 2015-03-04.
bool statedDate(std::string_view line, int& year, int& month, int& day) {
  std::string_view text;
  std::size_t stamp = line.find("TIMESTAMP");
  if (stamp != std::string_view::npos) {
    // The 10 bytes are the word and the one character after it; a line that ends there has no
    // date.
    if (stamp + 10 > line.size()) return false;
    text = line.substr(stamp + 10);
  } else if (contains(line, ") started on ") && !line.empty() && line.back() == ')') {
    std::size_t open = line.rfind('(');
    text = line.substr(open + 1, line.size() - open - 2);
  } else {
    return false;
  }
  std::size_t s1 = text.find('/');
  if (s1 == std::string_view::npos) return false;
  std::size_t s2 = text.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return false;
  std::size_t end = s2 + 1;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  month = readNumber(text.substr(0, s1));
  day = readNumber(text.substr(s1 + 1, s2 - s1 - 1));
  year = readNumber(text.substr(s2 + 1, end - s2 - 1));
  if (year < 1900) year += year >= 90 ? 1900 : 2000;
  // A month, day or year out of range rejects the date; days are not checked against their month.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1900 && year <= 9999;
}

// Skips to the first colon after the first ")" so the time's colons are passed over; "(adskflex)
// OUT: \"ACD\" u@h" gives ACD. Unquoted, the feature is the text up to the next blank; fewer than
// three characters after the colon give an empty result.
std::string eventFeature(std::string_view line) {
  std::size_t paren = line.find(')');
  if (paren == std::string_view::npos) return {};
  std::size_t colon = line.find(':', paren + 1);
  if (colon == std::string_view::npos) return {};
  std::string_view rest = line.substr(colon + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.size() < 3) return {};
  if (rest.front() == '"') {
    std::size_t close = rest.find('"', 1);
    return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return std::string(rest.substr(0, rest.find(' ')));
}

// The view points into `line` and is valid only as long as the caller's text; "10:00 (MLM) OUT"
// gives MLM.
std::string_view lineDaemon(std::string_view line) {
  std::size_t open = line.find('(');
  if (open == std::string_view::npos) return {};
  std::size_t close = line.find(')', open + 1);
  if (close == std::string_view::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

}  // namespace Quorin
