// Feeds arbitrary bytes to every text reader of the time library: none may crash, hang
// or leave an instant outside its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "time/date_time.h"
#include "time/time_exception.h"
#include "time/time_span.h"
#include "time/time_zone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Quorin::DateTime parsed{text};
  if (parsed.seconds() < 0) std::abort();
  (void)parsed.localParts();
  (void)parsed.toLocalText(true, true);

  Quorin::TimeZone zone;
  zone.parseRules(text);
  (void)zone.toText();
  (void)zone.dstStart(2015);
  (void)zone.dstEnd(2037);
  Quorin::DateTime t(int64_t{1435708800});
  t.fromParts(2015, 10, 25, 2, 30, 0, zone, true);
  t.shiftDst();
  t.alignDown(Quorin::TimeSpan(604800), zone);
  if (t.seconds() < 0) std::abort();

  (void)Quorin::TimeZone::parseOffset(text);
  try {
    (void)Quorin::TimeSpan(Quorin::TimeSpan::parseDuration(text));
  } catch (const Quorin::TimeException&) {
  }
  try {
    (void)Quorin::DateTime::fromUtcText(text);
  } catch (const Quorin::TimeException&) {
  }
  return 0;
}
