// Test helper: sets TZ and QUORIN_TZ for the scope of one test and makes the time
// library set up its default zone again, restoring both variables afterwards.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/environment_variables.h"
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
      platform::setEnvironmentVariable(name, *value);
    } else {
      platform::unsetEnvironmentVariable(name);
    }
    tzset();
  }

  std::optional<std::string> oldTz_;
  std::optional<std::string> oldQuorinTz_;
};

// The zone used in many examples: +01:00 with one hour of daylight time from the last
// Sunday of March 02:00 to the last Sunday of October 03:00.
inline constexpr char kCentralEurope[] = "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)";

// Seconds since 1970 of the UTC fields `t`, by the C run-time's own conversion.
inline int64_t utcSeconds(tm t) {
#ifdef _WIN32
  return static_cast<int64_t>(_mkgmtime(&t));
#else
  return static_cast<int64_t>(timegm(&t));
#endif
}

// Seconds since 1970 of a UTC date and time, by the system's own conversion.
inline int64_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return utcSeconds(t);
}

// A zone from its rule text.
inline TimeZone zone(const char* text) {
  TimeZone z;
  z.parseRules(text);
  return z;
}

}  // namespace Quorin::testing
