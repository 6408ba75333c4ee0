// License events as the report reads them from data-log lines: the fields of a checkout,
// check-in, denial or queue line, and the server lines that return every license (a
// shutdown or restart) or one client's licenses (a timeout).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "datalog/line_rules.h"

namespace Quorin::report {

enum class EventKind { kOut, kIn, kDenied, kQueued, kDequeued, kUnsupported, kUpgrade };

// "OUT", "IN", "DENIED", "QUEUED", "DEQUEUED", "UNSUPPORTED", "UPGRADE".
const char* eventKindName(EventKind kind);

// The texts are views of the line the event was read from, valid as long as it is.
struct LicenseEvent {
  std::int64_t utc = 0;  // seconds since 1970-01-01 00:00:00 UTC
  EventKind kind = EventKind::kOut;
  std::string_view vendor, feature, user, host;
  std::int64_t count = 1;  // "(N licenses)", else 1
  std::string_view detail;  // the reason of a denial, queued or unsupported request
};

// Reads the fields of a license-event line (a line the line rules class as an event):
// " 9:05:03 (vendor) OUT: \"feature\" user@host  (3 licenses)". Leaves `utc` alone.
// False when the line has no feature or no user@host after its keyword.
bool parseLicenseEvent(std::string_view line, LicenseEvent& event);
// The same with the facts of the line's one scan (line_rules.h), which tell where its
// keywords are.
bool parseLicenseEvent(std::string_view line, const LineFacts& facts, LicenseEvent& event);

// What a server line does to the licenses in use.
struct ServerAction {
  enum Kind { kNone, kAllReturn, kClientRemoved } kind = kNone;
  std::string vendor, feature, user, host;  // for kClientRemoved
};

// A shutdown ("SHUTDOWN") or a (re)start ("Starting vendor daemons") returns every
// license of the server; "REMOVING user@host[:display] from feature because of timeout"
// returns that client's licenses of the feature. Any other line: kNone.
ServerAction serverAction(std::string_view line);

}  // namespace Quorin::report
