/*
 * Turns UTC seconds into ISO text through a days-to-date conversion, and quotes text for CSV,
 * JSON, HTML and Prometheus label values. JSON, HTML and label quoting first pass the text through
 * asUtf8, so a stray byte of 0x80 or more comes out as the two-byte UTF-8 form of that Latin-1
 * character. Instants before 1970 are floored to the day before, so the time of day stays in 0 to
 * 86399 seconds.
 */
#include "loggleaner_report/text_format.h"

#include <cstdio>

namespace Quorin::report {

namespace {

struct Civil {
  std::int64_t year;
  int month, day;
};

// Shifts the count so that day 0 is a 1 March, splits it into 400-year eras of 146097 days, then
// finds the year of the era and the day of a March-based year; January and February belong to the
// next calendar year. Traced for z = 0: z = 719468, era 4, doe 135080, yoe 369, doy 306, mp 10,
// giving day 1, month 1 and year 1970.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Rounds towards minus infinity for a positive b: -1 gives -1 day, so utcText(-1) is 23:59:59 of
// the day before 1970-01-01.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : (a - b + 1) / b;
}

// The length of the valid UTF-8 sequence at `i`, 0 when there is none.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // Continuation bytes 0x80 to 0xBF and the leads 0xC0 and 0xC1 give 0.
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // A sequence cut short by the end of the text counts as invalid.
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

std::string utcText(std::int64_t utc) {
  const std::int64_t days = floorDiv(utc, 86400);
  const std::int64_t rest = utc - days * 86400;
  const Civil c = civilFromDays(days);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                static_cast<long long>(c.year), c.month, c.day, static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

std::string periodText(std::int64_t start, bool byHour) {
  const std::string text = utcText(start);
  // The first 13 characters are "YYYY-MM-DDThh" and the first 10 are "YYYY-MM-DD".
  return text.substr(0, byHour ? 13 : 10);
}

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string asUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (std::size_t n = utf8Length(text, i)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      // The byte is taken as a Latin-1 code point and written as two bytes, so 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return out;
}

std::string jsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : asUtf8(text)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string htmlText(std::string_view text) {
  std::string out;
  for (char ch : asUtf8(text)) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Other control bytes become a space.
        out += static_cast<unsigned char>(ch) < 0x20 ? ' ' : ch;
    }
  }
  return out;
}

std::string labelValue(std::string_view text) {
  std::string out;
  for (char ch : asUtf8(text)) {
    if (ch == '\\' || ch == '"') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace Quorin::report
