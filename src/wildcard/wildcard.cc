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

bool matchNormalised(std::string_view p, std::string_view t) {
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

  // Debug-log patterns are short: normalise on the stack, on the heap only when long.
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
