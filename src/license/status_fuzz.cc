// Feeds arbitrary bytes to the status parser as the output of the license manager's tool.
// The first byte chooses the options (a feature filter with a pattern, a version filter,
// keys with versions) so that every path of the parse is reached; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "license/status_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Quorin::StatusOptions options;
  if (choice & 1) options.feature = "f*";
  if (choice & 2) options.version = "1";
  options.versionKeys = (choice & 4) != 0;
  // 1 January 2016 00:30 UTC: start times on either side of the turn of the year.
  options.now = (choice & 8) ? 1451608200 : 0;
  Quorin::StatusReport report;
  Quorin::parseStatus(text, options, report);
  // Everything kept must be readable.
  size_t users = 0;
  for (const auto& [key, record] : report.table)
    users += record.users.size() + record.feature.size();
  return users == static_cast<size_t>(-1) ? 1 : 0;
}
