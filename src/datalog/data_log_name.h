// The parts of a data log's file name, "<prefix>-<source>-<YYYYMMDD>.<suffix>": which
// source wrote it and for which UTC day, so readers can take a source's files in order.
#pragma once

#include <string>
#include <string_view>

namespace Quorin::datalog {

struct DataLogName {
  std::string directory;  // up to and including the last separator; empty without one
  std::string stem;       // "<prefix>-<source>", the part before "-<YYYYMMDD>"
  std::string source;     // the stem after its first "-" (the stem when it has none)
  int year = 0, month = 0, day = 0;
  // The directory and the stem: files with the same key come from the same source of
  // the same collector.
  std::string sourceKey() const { return directory + stem; }
  // The day as "YYYYMMDD".
  std::string dayText() const;
};

// Splits `path`; false when its last part does not end in "-<8 digits>.<suffix>" with a
// valid date (the suffix may be empty, but not the "." before it).
bool parseDataLogName(std::string_view path, DataLogName& name);

}  // namespace Quorin::datalog
