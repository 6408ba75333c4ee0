// Test helper: sets TZ and QUORIN_TZ for the scope of one test and makes the time
// library set up its default zone again, restoring both variables afterwards.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "time/time_zone.h"

namespace Quorin::testing {

class ZoneEnvironment {
 public:
  // nullopt unsets the variable.
  ZoneEnvironment(std::optional<std::string> tz, std::optional<std::string> quorinTz)
      : oldTz_(get("TZ")), oldQuorinTz_(get("QUORIN_TZ")) {
    put("TZ", tz);
    put("QUORIN_TZ", quorinTz);
    TimeZone::resetDefaultForTests();
  }
  ~ZoneEnvironment() {
    put("TZ", oldTz_);
    put("QUORIN_TZ", oldQuorinTz_);
    TimeZone::resetDefaultForTests();
  }
  ZoneEnvironment(const ZoneEnvironment&) = delete;
  ZoneEnvironment& operator=(const ZoneEnvironment&) = delete;

 private:
  static std::optional<std::string> get(const char* name) {
    const char* v = getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void put(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
    tzset();
  }

  std::optional<std::string> oldTz_;
  std::optional<std::string> oldQuorinTz_;
};

// The zone used in many examples: +01:00 with one hour of daylight time from the last
// Sunday of March 02:00 to the last Sunday of October 03:00.
inline constexpr char kCentralEurope[] = "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)";

}  // namespace Quorin::testing
