// Small text helpers of the report's outputs: UTC instants and periods as text, and
// quoting for CSV, JSON, HTML and Prometheus label values. Data-log lines may hold any
// byte; texts that must be UTF-8 get bytes that are not UTF-8 read as Latin-1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Quorin::report {

// "YYYY-MM-DDThh:mm:ssZ".
std::string utcText(std::int64_t utc);
// "YYYY-MM-DD" for a day, "YYYY-MM-DDThh" for an hour.
std::string periodText(std::int64_t start, bool byHour);
// A CSV field: quoted (with doubled quotes) when it holds a comma, quote or line break.
std::string csvField(std::string_view text);
// A JSON string with its quotes.
std::string jsonString(std::string_view text);
// Text for HTML content or attribute values.
std::string htmlText(std::string_view text);
// A Prometheus label value (without the quotes).
std::string labelValue(std::string_view text);
// The text as UTF-8: valid sequences kept, any other byte read as Latin-1.
std::string asUtf8(std::string_view text);
// A number with `decimals` digits after the point.
std::string fixed(double value, int decimals);

}  // namespace Quorin::report
