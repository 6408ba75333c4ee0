// Reads the text the license manager's status command ("lmstat -a") prints: the license
// servers and their states, the vendor daemons, and per feature the issued and in-use
// counts, the feature's version, vendor and vendor string, and the users holding or
// waiting for it. The parse is one forward pass over the lines; irregular lines are
// skipped, so any text gives a (possibly empty) result and never an exception.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Quorin {

// The issued count of a feature that is not counted (node-locked, "Uncounted").
inline constexpr int64_t kUncountedIssued = 2147483647;

// One user of a feature, merged over every user line of the same user name and host.
struct StatusUser {
  std::string user;
  std::string host;
  std::string display;  // the rest of the words before the version, ":" written as "_"
  std::string version;  // the version the user checked out, normalised
  std::string server;   // the license server that granted it
  std::string port;
  std::string handle;
  int64_t start = 0;   // seconds since 1970-01-01 UTC of the first line's start; 0: none
  std::string kind;    // "used" or "queued": the kind of the first line
  int64_t used = 0;    // licenses held, summed over the lines
  int64_t queued = 0;  // licenses waited for, summed over the lines
  int lines = 0;       // user lines merged into this user
};

// What the status says about one feature key.
struct StatusRecord {
  std::string feature;  // the feature name (the key up to its first backslash)
  std::string version;  // of the first detail line, normalised; empty when none was shown
  std::string vendor;
  std::string vendorString;
  std::string server;  // the server whose vendor-daemon section listed the feature
  std::string daemon;  // the vendor daemon of that section
  int64_t issued = 0;  // kUncountedIssued for uncounted features; 0 when no count was given
  int64_t inUse = 0;
  // Users by user name, the byte 0xA3 and the host name (see userKey).
  std::map<std::string, StatusUser> users;
};

using StatusTable = std::map<std::string, StatusRecord>;

// A license server of the "License server status" block and what the tool said of it
// ("license server UP (MASTER) v11.13.0", "Cannot connect to license server system. ...").
struct StatusServer {
  std::string name;
  std::string state;
};

// A vendor daemon line ("ptc_d: UP v11.14.0") with the server of its section.
struct StatusDaemon {
  std::string name;
  std::string server;
  std::string state;  // "UP v11.14.0", or the text of a daemon that is down
};

struct StatusOptions {
  // Only "Users of" lines whose feature matches this wildcard pattern are read; empty
  // reads all.
  std::string feature;
  // When not empty (and already normalised), only users below a feature detail line of
  // this version are read.
  std::string version;
  // Keys are the feature name, a backslash and the detail line's version instead of the
  // bare feature name.
  bool versionKeys = false;
  // Seconds since 1970-01-01 UTC of the status: user start times carry no year and are
  // placed in this instant's local year, or the year before when they would lie more
  // than a day after it.
  int64_t now = 0;
};

struct StatusReport {
  StatusTable table;
  std::vector<StatusServer> servers;
  std::vector<StatusDaemon> daemons;
};

// Adds what `output` states to `report` (a feature listed twice adds its counts).
// Reading stops at a line "@END" or at the end of the text. Never throws except
// std::bad_alloc; memory grows with what is kept, which is at most a few times the text.
void parseStatus(std::string_view output, const StatusOptions& options, StatusReport& report);

// The key of a user within its record: user name, the byte 0xA3, host name.
std::string userKey(std::string_view user, std::string_view host);

// A version written only with "0123456789.-" (and not "." alone) loses the zeros after
// its last "." and then that "." when nothing is left after it: "10.500" gives "10.5",
// "2.000" gives "2", and ".00" gives "0". Any other text is returned as it is.
std::string normaliseVersion(std::string_view version);

}  // namespace Quorin
