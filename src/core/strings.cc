/*
 * Trims, splits, replaces, lower-cases and parses byte strings given as string_view, each
 * returning a new string except toLowerInPlace. The trims scan inward with isBlank, so bytes
 * 0x80-0xFF are stripped along with spaces and control characters. parseLong uses isspace instead
 * for its leading blanks.
 */
#include "core/strings.h"

#include <cctype>
#include <climits>

namespace Quorin {

std::string trimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && isBlank(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string trimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && isBlank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  // The second scan stops at b, so an all-blank input ends with b == e and gives an empty result.
  return std::string(s.substr(b, e - b));
}

void toLowerInPlace(std::string& s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string toLower(std::string_view s) {
  std::string out(s);
  toLowerInPlace(out);
  return out;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    // A separator at the end leaves start at the size, so "a," gives {"a", ""}.
    start = pos + 1;
  }
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty `from` returns the input unchanged, since matching it would never advance start.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(to);
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

long parseLong(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int digit = s[i] - '0';
    if (!negative) {
      // The bound is tested before multiplying, so value * 10 + digit never passes LONG_MAX, and
      // one digit too many returns LONG_MAX at once. The negative branch builds downward by
      // subtracting, so LONG_MIN itself can be reached.
      if (value > (LONG_MAX - digit) / 10) return LONG_MAX;
      value = value * 10 + digit;
    } else {
      if (value < (LONG_MIN + digit) / 10) return LONG_MIN;
      value = value * 10 - digit;
    }
  }
  return value;
}

}  // namespace Quorin
