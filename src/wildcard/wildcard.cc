#include "wildcard/wildcard.h"

#include <string>

#include "core/strings.h"

namespace Quorin {

namespace {

// Normalises `pattern` into `out` (which has room for pattern.size() bytes) and returns
// the normalised length. Two stars in a row become one, a star followed by a question
// mark becomes the star; after "?*" the question mark stays the remembered character,
// so "?**" and "?*?" are copied unchanged.
size_t normalise(std::string_view pattern, char* out) {
  size_t len = 0;
  char prev = '\0';
  for (char c : pattern) {
    if (c == '*' && prev == '*') continue;
    if (c == '?' && prev == '*') continue;
    out[len++] = c;
    if (!(c == '*' && prev == '?')) prev = c;
  }
  return len;
}

// Every match covers each literal run of the pattern (the characters between wildcards)
// contiguously, a leading run at the start of the text and a trailing run at its end. So
// a text that lacks the pattern's longest run, or does not begin and end with its anchored
// runs, cannot match; checking that first is cheap (the run search is a memchr-driven
// scan) and spares the character loop on most lines a classification pattern rejects.
bool cannotMatch(std::string_view p, std::string_view t) {
  auto isWild = [](char c) { return c == '*' || c == '?'; };
  size_t lead = 0;
  while (lead < p.size() && !isWild(p[lead])) ++lead;
  if (lead == p.size()) return false;  // no wildcard: the loop compares directly
  if (t.substr(0, lead) != p.substr(0, lead)) return true;
  size_t trail = 0;
  while (trail < p.size() && !isWild(p[p.size() - 1 - trail])) ++trail;
  if (trail > t.size() || t.substr(t.size() - trail) != p.substr(p.size() - trail)) return true;

  std::string_view longest;
  for (size_t i = 0; i < p.size();) {
    if (isWild(p[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < p.size() && !isWild(p[j])) ++j;
    if (j - i > longest.size()) longest = p.substr(i, j - i);
    i = j;
  }
  // Searching from a blank would stop at every word of the line: start the search at the
  // run's first non-blank character (any part of a required run is required too).
  while (!longest.empty() && longest.front() == ' ') longest.remove_prefix(1);
  return longest.size() > 1 && t.find(longest) == std::string_view::npos;
}

bool matchNormalised(std::string_view p, std::string_view t) {
  if (cannotMatch(p, t)) return false;
  const size_t m = p.size();
  const size_t n = t.size();
  size_t pi = 0, ti = 0, star = 0, mark = 0;
  bool starSeen = false;
  for (;;) {
    while (pi < m && ti < n) {
      const char c = p[pi];
      if (c == '*') {
        star = pi;
        starSeen = true;
      } else if (c == '?' || c == t[ti]) {
        ++ti;
      } else {
        ++ti;
        if (!starSeen) return false;
        pi = star;
        // The mismatching character is tried once more against the character after
        // the star; the second time it is given up.
        if (ti != mark) {
          mark = ti;
          --ti;
        }
      }
      ++pi;
    }
    if (ti >= n) return pi == m || (pi + 1 == m && p[pi] == '*');
    if (m == 0) return false;
    if (p[m - 1] == '*') return true;
    if (!starSeen) return false;
    pi = star + 1;
  }
}

}  // namespace

bool matchWildcard(std::string_view pattern, std::string_view text) {
  // Short cuts are decided on the pattern as passed, before normalisation.
  if (pattern == "*") return true;
  if (pattern == "?") return text.size() == 1;
  if (text.empty()) return false;
  if (pattern == "?*") return true;

  // Normalisation only ever drops a star or question mark that directly follows a star,
  // so a pattern without such a pair is already normal and is used as it stands.
  bool normal = true;
  for (size_t i = 1; i < pattern.size() && normal; ++i) {
    normal = !(pattern[i - 1] == '*' && (pattern[i] == '*' || pattern[i] == '?'));
  }
  if (normal) return matchNormalised(pattern, text);

  // Otherwise normalise on the stack, on the heap only when the pattern is long.
  char small[256];
  if (pattern.size() <= sizeof small) {
    size_t len = normalise(pattern, small);
    return matchNormalised(std::string_view(small, len), text);
  }
  std::string copy(pattern.size(), '\0');
  size_t len = normalise(pattern, copy.data());
  return matchNormalised(std::string_view(copy.data(), len), text);
}

bool matchWildcardNoCase(std::string_view pattern, std::string_view text) {
  return matchWildcard(toLower(pattern), toLower(text));
}

}  // namespace Quorin
