/*
 * Splits a data log's path into its directory, its stem and source, and its day. It takes the text
 * after the last "/" or "\", finds its last ".", and reads the eight digits before it, which must
 * have a "-" in front. dayText prints the day back as zero-padded "YYYYMMDD".
 */
#include "datalog/data_log_name.h"

#include <cstdio>

#include "datalog/data_log_lines.h"

namespace Quorin::datalog {

std::string DataLogName::dayText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

bool parseDataLogName(std::string_view path, DataLogName& name) {
  // Both separators count when a path is split, whatever the system.
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t baseAt = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view base = path.substr(baseAt);
  const std::size_t dot = base.rfind('.');
  // A dot at 10 or later leaves room for at least one stem byte, the "-" and eight digits. For
  // example, "flexlog-server1-20150302.data" has its dot at 24, its "-" at 15 and its digits at 16
  // to 23.
  if (dot == std::string_view::npos || dot < 10 || base[dot - 9] != '-') return false;
  std::string_view digits = base.substr(dot - 8, 8);
  if (!isDigits(digits)) return false;
  const int year = std::stoi(std::string(digits.substr(0, 4)));
  const int month = std::stoi(std::string(digits.substr(4, 2)));
  const int day = std::stoi(std::string(digits.substr(6, 2)));
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  name.directory = std::string(path.substr(0, baseAt));
  name.stem = std::string(base.substr(0, dot - 9));
  const std::size_t dash = name.stem.find('-');
  name.source = dash == std::string::npos ? name.stem : name.stem.substr(dash + 1);
  name.year = year;
  name.month = month;
  name.day = day;
  return true;
}

}  // namespace Quorin::datalog
