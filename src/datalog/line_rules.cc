#include "datalog/line_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/strings.h"
#include "wildcard/wildcard.h"

namespace Quorin {

namespace {

// The literal texts the rules look for. Every one of them begins with a character that
// does not repeat at its start, so for the patterns built from them ("?*<literal>?*",
// "*<literal>*", literals in a row separated by "?*") the wildcard matcher gives the
// plain answer: the literal (each in turn) occurs at its first possible place.
enum Literal : int {
  kIn, kOut, kUpgrade, kQueued, kDequeued, kUnsupported, kDenied,  // event keywords
  kFlexlm, kFlexnet, kStartedDaemon,                               // after "(lmgrd) "
  kTimestampMark, kServerStarted, kStartedOnDate,                  // after ")"
  kStartingVendors, kShutdownRequested, kShutdownCaps,             // "S..."
  kShuttingDown, kStartedOn,                                       // "s..."
  kTimestamp, kRemoving,
  kLiteralCount
};

constexpr std::string_view kLiterals[kLiteralCount] = {
    " IN: ", " OUT: ", " UPGRADE: ", " QUEUED: ", " DEQUEUED: ", " UNSUPPORTED: ", " DENIED:",
    "(lmgrd) FLEXlm", "(lmgrd) FLEXnet", "(lmgrd) Started ",
    ") TIMESTAMP ", ") Server started on ", ") started on ",
    "Starting vendor daemons", "Shutdown requested", "SHUTDOWN",
    "shutting down", "started on",
    "TIMESTAMP", "REMOVING",
};

inline bool at(std::string_view line, std::size_t i, std::string_view literal) {
  return line.size() - i >= literal.size() && std::memcmp(line.data() + i, literal.data(), literal.size()) == 0;
}

// The bytes at which a literal of interest can begin or end: a colon (the time of day,
// event keywords end in one), parentheses, and the first letters of the markers.
constexpr std::string_view kScanBytes = ":()TSsR";

struct ScanTable {
  bool interesting[256] = {};
  constexpr ScanTable() {
    for (unsigned char c : kScanBytes) interesting[c] = true;
  }
};
constexpr ScanTable kScanTable;

// The first recorded position at or after `from`; npos when there is none, and
// `unknown` set when the list ran full before one was found.
std::size_t firstAtLeast(const LineFacts::Positions& list, std::size_t from, bool& unknown) {
  for (std::size_t k = 0; k < list.count; ++k) {
    if (list.at[k] >= from) return list.at[k];
  }
  if (list.full) unknown = true;
  return std::string_view::npos;
}

// "?*:?*:?* (?*) ?*: \"*" by searching the text, for lines whose position lists ran full.
bool timedQuoteBySearch(std::string_view line) {
  static constexpr std::string_view kParts[] = {":", ":", " (", ") ", ": \""};
  std::size_t from = 1;
  for (std::size_t i = 0; i < std::size(kParts); ++i) {
    std::size_t found = line.find(kParts[i], from);
    if (found == std::string_view::npos) return false;
    from = found + kParts[i].size() + (i + 1 < std::size(kParts) ? 1 : 0);
  }
  return true;
}

// "?*:?*:?* (?*) ?*: \"*": a time of day, a daemon in parentheses and a quoted word after
// a colon. Each literal part is placed at its first possible position.
bool isTimedQuoteLine(std::string_view line, const LineFacts& f) {
  if (f.timedQuote >= 0) return f.timedQuote == 1;
  if (f.quotes.count == 0 && !f.quotes.full) return false;
  bool unknown = false;
  std::size_t c1 = firstAtLeast(f.colons, 1, unknown);
  std::size_t c2 = c1 == std::string_view::npos ? c1 : firstAtLeast(f.colons, c1 + 2, unknown);
  std::size_t p = c2 == std::string_view::npos ? c2 : firstAtLeast(f.opens, c2 + 2, unknown);
  std::size_t q = p == std::string_view::npos ? p : firstAtLeast(f.closes, p + 3, unknown);
  std::size_t r = q == std::string_view::npos ? q : firstAtLeast(f.quotes, q + 3, unknown);
  if (unknown) return timedQuoteBySearch(line);
  return r != std::string_view::npos;
}

bool isEventLine(std::string_view line, const LineFacts& f) {
  for (int k = kIn; k <= kDenied; ++k) {
    // "?* DENIED:?*" wants one character after the literal, as the others do.
    if (f.eventAt[k] != std::string_view::npos &&
        f.eventAt[k] + kLiterals[k].size() + 1 <= line.size()) {
      return true;
    }
  }
  return false;
}

int readNumber(std::string_view text) {
  // Plain digits, the usual case, directly; anything else as the C library reads it.
  if (!text.empty() && text.size() <= 6) {
    int value = 0;
    bool digits = true;
    for (char c : text) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (digits) return value;
  }
  long v = parseLong(trim(text));
  if (v > 1000000) return 1000000;
  if (v < -1000000) return -1000000;
  return static_cast<int>(v);
}

}  // namespace

namespace {

// Looks at one byte of kScanBytes at `i` and records what begins or ends there.
[[gnu::always_inline]] inline void visit(std::string_view line, std::size_t i, LineFacts& f) {
  const std::size_t n = line.size();
  const char* d = line.data();
  const char next = i + 1 < n ? d[i + 1] : '\0';
  switch (d[i]) {
    case ':': {
      f.colons.add(i);
      if (next == ' ' && i + 2 < n && d[i + 2] == '"') f.quotes.add(i);
      // An event keyword ends here when an upper-case word between a blank and this
      // colon is one; literals count from the line's second character on.
      std::size_t begin = i;
      while (begin > 0 && d[begin - 1] >= 'A' && d[begin - 1] <= 'Z') --begin;
      if (begin == i || begin < 2 || d[begin - 1] != ' ') break;
      // The keyword's length tells which literal can match (" <word>: ", " DENIED:").
      const std::size_t word = i - begin;
      for (int k = kIn; k <= kDenied; ++k) {
        const std::size_t literalWord = kLiterals[k].size() - (k == kDenied ? 2 : 3);
        if (literalWord == word && f.eventAt[k] == std::string_view::npos &&
            at(line, begin - 1, kLiterals[k])) {
          f.eventAt[k] = begin - 1;
        }
      }
      break;
    }
    case '(':
      if (i > 0 && d[i - 1] == ' ') f.opens.add(i - 1);
      if (next == 'l' && at(line, i, "(lmgrd) ")) {
        for (int k = kFlexlm; k <= kStartedDaemon; ++k) {
          if (at(line, i, kLiterals[k])) f.found |= 1u << k;
        }
      }
      break;
    case ')':
      if (next == ' ') {
        f.closes.add(i);
        const char third = i + 2 < n ? d[i + 2] : '\0';
        if (third == 'T' || third == 'S' || third == 's') {
          for (int k = kTimestampMark; k <= kStartedOnDate; ++k) {
            if (at(line, i, kLiterals[k])) f.found |= 1u << k;
          }
        }
      }
      break;
    case 'S':
      if (next == 't' || next == 'h' || next == 'H') {
        for (int k = kStartingVendors; k <= kShutdownCaps; ++k) {
          if (kLiterals[k][1] == next && at(line, i, kLiterals[k])) f.found |= 1u << k;
        }
      }
      break;
    case 's':
      if (next == 'h' || next == 't') {
        for (int k = kShuttingDown; k <= kStartedOn; ++k) {
          if (kLiterals[k][1] == next && at(line, i, kLiterals[k])) f.found |= 1u << k;
        }
      }
      break;
    case 'T':
      if (next == 'I' && !(f.found & (1u << kTimestamp)) && at(line, i, kLiterals[kTimestamp])) {
        f.found |= 1u << kTimestamp;
        f.timestampAt = i;
      }
      break;
    case 'R':
      if (next == 'E' && at(line, i, kLiterals[kRemoving])) f.found |= 1u << kRemoving;
      break;
    default:
      break;
  }
}


// The usual event line, "9:05:03 (daemon) OUT: \"feature\" user@host": a time of day,
// a daemon without blanks, colons or parentheses, and an event keyword followed by a blank
// and a quote. Its shape settles the event and own-time rules (the keyword's literal is
// the first in the line, and the literal parts of "?*:?*:?* (?*) ?*: \"*" fall at their
// first possible places); only the markers that can stand anywhere ("TIMESTAMP", ") started
// on ", ") Server started on ") are left to find. False for any other line.
bool scanUsualEventLine(std::string_view line, LineFacts& f) {
  const std::size_t n = line.size();
  const char* d = line.data();
  // The shortest such line, "1:00:00 (a) IN: \"x", has 18 bytes: below that no checks.
  if (n < 18) return false;
  auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
  if (!digit(d[0])) return false;
  const std::size_t k = digit(d[1]) ? 2 : 1;
  if (d[k] != ':' || !digit(d[k + 1]) || !digit(d[k + 2]) || d[k + 3] != ':' ||
      !digit(d[k + 4]) || !digit(d[k + 5]) || d[k + 6] != ' ' || d[k + 7] != '(') {
    return false;
  }
  static constexpr auto kDaemonStops = [] {
    std::array<bool, 256> stops{};
    for (unsigned char c : std::string_view(") :(")) stops[c] = true;
    return stops;
  }();
  std::size_t close = k + 8;
  while (close < n && !kDaemonStops[static_cast<unsigned char>(d[close])]) ++close;
  if (close == k + 8 || close + 2 >= n || d[close] != ')' || d[close + 1] != ' ') return false;
  std::size_t colon = close + 2;
  while (colon < n && d[colon] >= 'A' && d[colon] <= 'Z') ++colon;
  if (colon >= n || d[colon] != ':') return false;
  // The keyword's length tells which literals can match (" <word>: ", " DENIED:").
  int keyword = -1;
  const std::size_t word = colon - close - 2;
  for (int kw = kIn; kw <= kDenied && keyword < 0; ++kw) {
    if (kLiterals[kw].size() - (kw == kDenied ? 2 : 3) == word &&
        std::memcmp(d + close + 2, kLiterals[kw].data() + 1, word) == 0) {
      keyword = kw;
    }
  }
  // The quote after ": " makes the own-time shape; the literal needs a character after it.
  if (keyword < 0 || colon + 3 >= n || d[colon + 1] != ' ' || d[colon + 2] != '"') return false;
  f.eventAt[keyword] = close + 1;
  f.timedQuote = 1;
  f.hour = k == 2 ? (d[0] - '0') * 10 + (d[1] - '0') : d[0] - '0';
  f.minute = (d[k + 1] - '0') * 10 + (d[k + 2] - '0');
  f.second = (d[k + 4] - '0') * 10 + (d[k + 5] - '0');
#if defined(__SSE2__)
  auto load = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  auto hitsOf = [&](__m128i a, __m128i b) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_and_si128(eq(a, 'T'), eq(b, 'I')), _mm_and_si128(eq(a, ')'), eq(b, ' ')))));
  };
#endif
  auto markerAt = [&](std::size_t i) {
    if (d[i] == 'T') {
      if (!(f.found & (1u << kTimestamp)) && at(line, i, kLiterals[kTimestamp])) {
        f.found |= 1u << kTimestamp;
        f.timestampAt = i;
      }
    } else if (d[i] == ')') {
      for (int m = kServerStarted; m <= kStartedOnDate; ++m) {
        if (at(line, i, kLiterals[m])) f.found |= 1u << m;
      }
    }
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 17 <= n; i += 16) {
    for (unsigned bits = hitsOf(load(d + i), load(d + i + 1)); bits; bits &= bits - 1) {
      markerAt(i + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  }
  if (i < n) {
    // n > 16 here: the shape needs more bytes than that. The last sixteen bytes, of which
    // those before `i` were seen; the byte after the last one is taken as zero.
    const std::size_t p = n - 16;
    const __m128i a = load(d + p);
    const unsigned seen = (1u << (i - p)) - 1u;
    for (unsigned bits = hitsOf(a, _mm_srli_si128(a, 1)) & ~seen; bits; bits &= bits - 1) {
      markerAt(p + static_cast<std::size_t>(std::countr_zero(bits)));
    }
    i = n;
  }
#endif
  for (; i + 1 < n; ++i) {
    if ((d[i] == 'T' && d[i + 1] == 'I') || (d[i] == ')' && d[i + 1] == ' ')) markerAt(i);
  }
  return true;
}

}  // namespace

LineFacts scanLine(std::string_view line) {
  LineFacts f;
  if (scanUsualEventLine(line, f)) return f;
  const std::size_t n = line.size();
  const char* d = line.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each with the byte after it: a colon or a parenthesis, or
  // the first two letters of a marker ("TI", "St", "Sh", "SH", "sh", "st", "RE"). The
  // letters alone are common in names; the pairs are not.
  auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  auto hitsOf = [&](__m128i a, __m128i b) {
    __m128i hits = _mm_or_si128(_mm_or_si128(eq(a, ':'), eq(a, '(')), eq(a, ')'));
    hits = _mm_or_si128(hits, _mm_and_si128(eq(a, 'T'), eq(b, 'I')));
    hits = _mm_or_si128(hits, _mm_and_si128(eq(a, 'R'), eq(b, 'E')));
    const __m128i h = _mm_or_si128(eq(b, 'h'), eq(b, 't'));
    hits = _mm_or_si128(hits, _mm_and_si128(eq(a, 's'), h));
    hits = _mm_or_si128(hits, _mm_and_si128(eq(a, 'S'), _mm_or_si128(h, eq(b, 'H'))));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  };
  auto load = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (; i + 17 <= n; i += 16) {
    for (unsigned bits = hitsOf(load(d + i), load(d + i + 1)); bits; bits &= bits - 1) {
      visit(line, i + static_cast<std::size_t>(std::countr_zero(bits)), f);
    }
  }
  if (i < n && n >= 16) {
    // The last sixteen bytes, of which those before `i` were seen; the byte after the
    // last one is taken as zero.
    const std::size_t p = n - 16;
    const __m128i a = load(d + p);
    const unsigned seen = (1u << (i - p)) - 1u;
    for (unsigned bits = hitsOf(a, _mm_srli_si128(a, 1)) & ~seen; bits; bits &= bits - 1) {
      visit(line, p + static_cast<std::size_t>(std::countr_zero(bits)), f);
    }
    i = n;
  }
#endif
  for (; i < n; ++i) {
    if (kScanTable.interesting[static_cast<unsigned char>(d[i])]) visit(line, i, f);
  }
  return f;
}

LineKind classifyLine(std::string_view line, const LineFacts& f) {
  if (isEventLine(line, f)) return LineKind::kEvent;
  // Server lines are few: the matcher decides for those whose literal part is there.
  struct ServerPattern {
    Literal literal;
    std::string_view pattern;
  };
  static constexpr ServerPattern kServerPatterns[] = {
      {kFlexlm, "*(lmgrd) FLEXlm*"},  {kTimestampMark, "*(*) TIMESTAMP *"},
      {kRemoving, "*REMOVING*"},      {kShutdownCaps, "*SHUTDOWN*"},
      {kStartingVendors, "*Starting vendor daemons*"},
  };
  for (const auto& p : kServerPatterns) {
    if (f.has(p.literal) && matchWildcard(p.pattern, line)) return LineKind::kServer;
  }
  return LineKind::kOther;
}

LineKind classifyLine(std::string_view line) { return classifyLine(line, scanLine(line)); }

bool isVendorStartLine(std::string_view line, const LineFacts& f) {
  return f.has(kStartedDaemon) && matchWildcard("*(lmgrd) Started *", line);
}

bool hasOwnTime(std::string_view line, const LineFacts& f) {
  // Event lines carry a quoted feature after a colon: the common case first.
  if (isTimedQuoteLine(line, f)) return true;
  constexpr unsigned kMarks = 1u << kFlexlm | 1u << kFlexnet | 1u << kTimestampMark |
                              1u << kServerStarted | 1u << kStartingVendors |
                              1u << kShutdownRequested | 1u << kShuttingDown;
  if (f.found & kMarks) return true;
  return f.has(kStartedOn) && matchWildcard("*started on* (?*/?*/?*)*", line);
}

bool hasOwnTime(std::string_view line) { return hasOwnTime(line, scanLine(line)); }

bool mentionsServerStart(const LineFacts& f) { return f.has(kServerStarted); }

bool timeOfDay(std::string_view line, int& hour, int& minute, int& second) {
  // The usual form, "9:05:03" or "19:05:03" followed by a blank, read directly.
  {
    const char* d = line.data();
    const std::size_t n = line.size();
    auto digit = [&](std::size_t i) { return i < n && d[i] >= '0' && d[i] <= '9'; };
    std::size_t i = 0;
    int h = 0;
    while (i < 2 && digit(i)) h = h * 10 + (d[i++] - '0');
    if (i > 0 && i + 6 <= n && d[i] == ':' && digit(i + 1) && digit(i + 2) && d[i + 3] == ':' &&
        digit(i + 4) && digit(i + 5) && (i + 6 == n || d[i + 6] == ' ')) {
      hour = h;
      minute = (d[i + 1] - '0') * 10 + (d[i + 2] - '0');
      second = (d[i + 4] - '0') * 10 + (d[i + 5] - '0');
      return true;
    }
  }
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

bool statedDate(std::string_view line, const LineFacts& f, int& year, int& month, int& day) {
  std::string_view text;
  if (f.has(kTimestamp)) {
    if (f.timestampAt + 10 > line.size()) return false;
    text = line.substr(f.timestampAt + 10);
  } else if (f.has(kStartedOnDate) && !line.empty() && line.back() == ')') {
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
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1900 && year <= 9999;
}

bool statedDate(std::string_view line, int& year, int& month, int& day) {
  return statedDate(line, scanLine(line), year, month, day);
}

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

std::string_view lineDaemon(std::string_view line) {
  std::size_t open = line.find('(');
  if (open == std::string_view::npos) return {};
  std::size_t close = line.find(')', open + 1);
  if (close == std::string_view::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

}  // namespace Quorin
