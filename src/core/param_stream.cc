/*
 * Encodes parameters as a type letter, text and separator in one string, and reads them back for
 * two formatters. Both split the string into entries with entriesOf and then walk the format,
 * consuming entries in order. fillPlaceholders drops each entry's text, without its type letter,
 * into every "%". formatPercent reads a directive letter after the "%" and checks it against the
 * entry's type.
 */
#include "core/param_stream.h"

#include <cstdio>

namespace QuorinCorelib {

ParamStream& ParamStream::operator<<(std::string_view s) {
  text_ += 's';
  text_.append(s);
  // So "a" becomes "sa" plus the separator, and an empty string still yields an entry made of its
  // type letter alone.
  if (s.empty() || s.back() != kParamSeparator) text_ += kParamSeparator;
  return *this;
}

ParamStream& ParamStream::addNumber(long long n) {
  text_ += 'n';
  text_ += std::to_string(n);
  text_ += kParamSeparator;
  return *this;
}

ParamStream& ParamStream::addPointer(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  text_ += 'p';
  text_ += buf;
  text_ += kParamSeparator;
  return *this;
}

namespace {

// The parameters' entries (type letter and text): the pieces between separators; a
// trailing separator ends the last one.
std::vector<std::string_view> entriesOf(const ParamStream& params) {
  std::vector<std::string_view> entries;
  std::string_view all = params.text();
  size_t start = 0;
  while (start < all.size()) {
    // For "sab", separator, "n5", separator, this gives the entries "sab" and "n5"; an encoding
    // without the final separator yields the same two.
    size_t pos = all.find(kParamSeparator, start);
    if (pos == std::string_view::npos) pos = all.size();
    entries.push_back(all.substr(start, pos - start));
    start = pos + 1;
  }
  return entries;
}

}  // namespace

std::string fillPlaceholders(std::string_view text, const ParamStream& params) {
  const std::vector<std::string_view> entries = entriesOf(params);
  std::string out;
  out.reserve(text.size() + params.text().size());
  size_t next = 0;
  for (char c : text) {
    if (c == '%' && next < entries.size()) {
      std::string_view entry = entries[next++];
      // An empty entry, from two adjacent separators in an encoded string, writes nothing.
      // Example: `File "%" missing` with params("a.txt") gives `File "a.txt" missing`.
      if (!entry.empty()) out.append(entry.substr(1));
    } else {
      out += c;
    }
  }
  return out;
}

std::string formatPercent(std::string_view format, const ParamStream& params) {
  const std::vector<std::string_view> entries = entriesOf(params);
  std::string_view all = params.text();

  std::string out;
  out.reserve(format.size() + all.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (i + 1 >= format.size() || next >= entries.size()) {
      out += "<?\?\?>";
      ++i;  // the directive's character (if any) is replaced as well
      continue;
    }
    char directive = format[i + 1];
    char wanted = '?';
    switch (directive) {
      case 'd': wanted = 'e'; break;
      case 'f':
      case 'i': wanted = 'n'; break;
      case 'p': wanted = 'p'; break;
      case 's': wanted = 's'; break;
      default: break;
    }
    std::string_view entry = entries[next++];
    char type = entry.empty() ? '\0' : entry[0];
    std::string_view value = entry.empty() ? entry : entry.substr(1);
    // Example: "%s" with params("x") writes "x"; with params(5) the entry "n5" does not match and
    // writes "\5\".
    if (wanted != '?' && wanted == type) {
      out.append(value);
    } else {
      out += '\\';
      out.append(value);
      out += '\\';
    }
    ++i;
  }
  return out;
}

}  // namespace QuorinCorelib
