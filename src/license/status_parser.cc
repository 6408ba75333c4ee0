#include "license/status_parser.h"

#include <algorithm>

#include "core/strings.h"
#include "time/date_time.h"
#include "wildcard/wildcard.h"

namespace Quorin {

namespace {

constexpr std::string_view kUsersOf = "Users of ";
constexpr char kUserKeySeparator = '\xA3';

// Blanks of the tool's layout: spaces, tabs and the carriage return of CRLF output. Bytes
// above 0x7F are text here (displays may hold them), unlike the program's general trim.
bool isLayoutBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view strip(std::string_view s) {
  while (!s.empty() && isLayoutBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isLayoutBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The decimal number at the start of `s` (after blanks), 0 when there is none; held
// within 0 .. kUncountedIssued so sums stay meaningful.
int64_t readCount(std::string_view s) {
  long n = parseLong(s);
  return std::clamp<int64_t>(n, 0, kUncountedIssued);
}

int64_t addCounts(int64_t a, int64_t b) { return std::min<int64_t>(a + b, kUncountedIssued); }

// The next word of `s` at or after `pos` (words are separated by runs of blanks); empty
// at the end. `pos` moves past the word.
std::string_view nextWord(std::string_view s, size_t& pos) {
  while (pos < s.size() && isLayoutBlank(s[pos])) ++pos;
  size_t start = pos;
  while (pos < s.size() && !isLayoutBlank(s[pos])) ++pos;
  return s.substr(start, pos - start);
}

// Reads "M/D" and "H:MM" into numbers; false when either is not made of digits.
bool readPair(std::string_view s, char sep, int& a, int& b) {
  size_t cut = s.find(sep);
  if (cut == 0 || cut == std::string_view::npos || cut + 1 >= s.size()) return false;
  auto digits = [](std::string_view d, int& out) {
    out = 0;
    size_t i = 0;
    for (; i < d.size() && i < 4 && d[i] >= '0' && d[i] <= '9'; ++i) out = out * 10 + (d[i] - '0');
    return i > 0;
  };
  return digits(s.substr(0, cut), a) && digits(s.substr(cut + 1), b);
}

// Turns the year-less start times of user lines into instants. The year is the local year
// of the status; a time more than a day after the status belongs to the year before
// (a checkout of 31 December read on 1 January). The day of slack keeps a server whose
// clock or zone runs a little ahead of ours from moving its checkouts a year back.
class StartClock {
 public:
  explicit StartClock(int64_t now) : now_(now) {
    DateTime at(now);
    year_ = at.localParts().year;
  }

  int64_t at(int month, int day, int hour, int minute) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return 0;
    const int key = ((month * 32 + day) * 24 + hour) * 60 + minute;
    if (key == lastKey_) return lastValue_;
    int64_t value = local(year_, month, day, hour, minute);
    if (value > now_ + 86400) value = local(year_ - 1, month, day, hour, minute);
    lastKey_ = key;
    lastValue_ = value;
    return value;
  }

 private:
  static int64_t local(int year, int month, int day, int hour, int minute) {
    DateTime t(int64_t{0});
    t.fromParts(year, month, day, hour, minute, 0, TimeZone::defaultZone(), true);
    return t.seconds();
  }

  int64_t now_;
  int year_;
  int lastKey_ = -1;
  int64_t lastValue_ = 0;
};

// One user line taken apart; the views point into the line.
struct UserLine {
  std::string_view user, host, who, version, server, port, handle;
  size_t displayFrom = 0;  // where the display begins in `who`
  bool queued = false;
  int64_t start = 0;
  int64_t count = 1;
};

// The display: the words after user and host, joined by one blank, ":" written as "_".
std::string displayOf(const UserLine& u) {
  std::string display;
  size_t pos = u.displayFrom;
  for (std::string_view w = nextWord(u.who, pos); !w.empty(); w = nextWord(u.who, pos)) {
    if (!display.empty()) display += ' ';
    display += w;
  }
  std::replace(display.begin(), display.end(), ':', '_');
  return display;
}

// The end of a user line's server group: the ")" of "(server/port handle), start ..." or
// of "(server/port handle) queued for ...".
size_t serverGroupEnd(std::string_view line) {
  size_t close = line.find("), ");
  if (close == std::string_view::npos) close = line.find(") queued");
  return close;
}

// "start Fri 10/20 16:44", with anything after the time (a linger note) allowed.
void readStart(std::string_view part, StartClock& clock, int64_t& start) {
  size_t pos = 0;
  nextWord(part, pos);  // "start"
  nextWord(part, pos);  // the weekday
  std::string_view date = nextWord(part, pos), time = nextWord(part, pos);
  int month, day, hour, minute;
  if (readPair(date, '/', month, day) && readPair(time, ':', hour, minute)) {
    start = clock.at(month, day, hour, minute);
  }
}

bool readUserLine(std::string_view line, StartClock& clock, UserLine& u) {
  const size_t close = serverGroupEnd(line);
  if (close == std::string_view::npos || close == 0) return false;
  const size_t open = line.rfind('(', close);
  if (open == std::string_view::npos) return false;

  // The version group is the bracket pair right before the server group; the words
  // before it name the user. Displays may hold brackets of their own, so it is searched
  // backwards from the server group.
  u.who = line.substr(0, open);
  if (open > 0) {
    size_t vOpen = line.rfind('(', open - 1);
    size_t vClose = vOpen == std::string_view::npos ? vOpen : line.find(')', vOpen);
    if (vOpen != std::string_view::npos && vClose < open) {
      u.version = line.substr(vOpen + 1, vClose - vOpen - 1);
      if (!u.version.empty() && u.version.front() == 'v') u.version.remove_prefix(1);
      u.who = line.substr(0, vOpen);
    }
  }
  size_t pos = 0;
  u.user = nextWord(u.who, pos);
  u.host = nextWord(u.who, pos);
  u.displayFrom = pos;
  if (u.host.empty()) u.displayFrom = 0;  // fewer than two words: no user, no host

  std::string_view group = line.substr(open + 1, close - open - 1);
  size_t slash = group.find('/');
  size_t blank = group.find(' ', slash == std::string_view::npos ? 0 : slash);
  u.server = group.substr(0, std::min(slash, blank));
  if (slash != std::string_view::npos) u.port = group.substr(slash + 1, blank - slash - 1);
  if (blank != std::string_view::npos) u.handle = strip(group.substr(blank + 1));

  // After the group: ", "-separated parts, one of them the start time; the first of the
  // others decides the kind and count.
  std::string_view rest = line.substr(close + 1);
  std::string_view remainder;
  bool queued = false, licenses = false;
  while (!rest.empty()) {
    size_t cut = rest.find(", ");
    std::string_view part = strip(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
    if (part.empty()) continue;
    if (part.starts_with("start ")) {
      if (u.start == 0) readStart(part, clock, u.start);
      continue;
    }
    if (remainder.empty()) remainder = part;
    queued = queued || part.find("queued") != std::string_view::npos;
    licenses = licenses || part.find("license") != std::string_view::npos;
  }
  size_t at = 0;
  std::string_view first = nextWord(remainder, at);
  if (queued) {
    u.queued = true;
    nextWord(remainder, at);
    u.count = readCount(nextWord(remainder, at));  // "queued for 3 licenses"
  } else {
    u.count = licenses ? readCount(first) : 1;  // "5 licenses"
  }
  if (u.count <= 0) u.count = 1;
  return true;
}

// The walk over the lines with the state of the section and feature being read.
class Walker {
 public:
  Walker(std::string_view text, const StatusOptions& options, StatusReport& report)
      : text_(text), options_(options), report_(report), clock_(options.now) {}

  void run() {
    std::string_view line;
    while (nextLine(line)) {
      std::string_view t = strip(line);
      if (t == "@END") break;
      if (t.empty()) continue;
      dispatch(t);
    }
    closeBlock();
  }

 private:
  bool nextLine(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

  void dispatch(std::string_view t) {
    if (t.starts_with("License server status:")) {
      closeBlock();
      inServers_ = true;
      return;
    }
    if (matchWildcard("Vendor daemon status (on *):", t)) {
      closeBlock();
      inServers_ = false;
      std::string_view on = t.substr(t.find("(on ") + 4);
      server_ = on.substr(0, on.find(')'));
      daemon_.clear();
      return;
    }
    if (t == "--------------------------") {
      closeBlock();
      server_.clear();
      daemon_.clear();
      return;
    }
    if (t.find(kUsersOf) != std::string_view::npos && matchWildcard("*Users of *:*", t)) {
      usersOf(t);
      return;
    }
    if (inBlock_ && featureLine(t)) return;
    if (matchWildcard("*: UP v*", t) || matchWildcard("?*: *daemon is down*", t)) {
      closeBlock();
      size_t colon = t.find(':');
      daemon_ = strip(t.substr(0, colon));
      report_.daemons.push_back({daemon_, server_, std::string(strip(t.substr(colon + 1)))});
      return;
    }
    if (inServers_) serverLine(t);
  }

  // "host1: license server UP v11.13" or "host3: Cannot connect ...": a name without
  // blanks, a colon and what the tool says of it.
  void serverLine(std::string_view t) {
    size_t colon = t.find(": ");
    if (colon == 0 || colon == std::string_view::npos) return;
    std::string_view name = t.substr(0, colon);
    if (std::any_of(name.begin(), name.end(), isLayoutBlank)) return;
    report_.servers.push_back({std::string(name), std::string(strip(t.substr(colon + 2)))});
  }

  void usersOf(std::string_view t) {
    closeBlock();
    if (t.starts_with("Cannot get users of")) return;
    std::string_view after = t.substr(t.find(kUsersOf) + kUsersOf.size());
    size_t colon = after.find(':');
    std::string_view feature = strip(after.substr(0, colon));
    std::string header(after.substr(colon + 1));
    // Counts wrapped onto the next line.
    if (header.find('(') == std::string::npos || header.find(')') == std::string::npos) {
      size_t mark = pos_;
      std::string_view next;
      if (nextLine(next)) {
        std::string_view n = strip(next);
        if (n == "@END" || n.find(kUsersOf) != std::string_view::npos) {
          pos_ = mark;  // a line of its own, not the counts of this one
        } else {
          header += ' ';
          header += n;
        }
      }
    }
    if (feature.empty()) return;
    if (!options_.feature.empty() && !matchWildcard(options_.feature, feature)) return;

    inBlock_ = true;
    feature_ = feature;
    issued_ = inUse_ = 0;
    if (matchWildcard("*Total of *", header)) {
      size_t first = header.find("Total of ");
      issued_ = readCount(std::string_view(header).substr(first + 9));
      size_t second = header.find("Total of ", first + 9);
      if (second != std::string::npos)
        inUse_ = readCount(std::string_view(header).substr(second + 9));
    } else if (matchWildcard("*Error: *", header)) {
      // The server gives no count for the feature.
    } else if (matchWildcard("*Uncounted*", header)) {
      issued_ = kUncountedIssued;
    }
    current_ = options_.versionKeys ? nullptr : &record(feature_);
    skipUsers_ = false;
  }

  // The lines inside a feature's block; false for a line that is none of them.
  bool featureLine(std::string_view t) {
    if (t.front() == '"') {
      detailLine(t);
      return true;
    }
    if (t.starts_with("vendor_string: ")) {
      if (current_ && !skipUsers_ && current_->vendorString.empty()) {
        current_->vendorString = t.substr(15);
      }
      return true;
    }
    if (t.starts_with("uncounted ")) {
      if (current_) current_->issued = kUncountedIssued;
      return true;
    }
    if (serverGroupEnd(t) == std::string_view::npos) return false;
    if (t.find("RESERVATION") != std::string_view::npos || skipUsers_) return true;
    UserLine u;
    if (readUserLine(t, clock_, u)) addUser(u);
    return true;
  }

  // "\"feature\" v31.0, vendor: vendor1, expiry: 1-jan-0"
  void detailLine(std::string_view t) {
    size_t quote = t.find('"', 1);
    if (quote == std::string_view::npos) return;
    std::string_view rest = t.substr(quote + 1);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::string_view v = rest.substr(0, rest.find(','));
    if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
    std::string version = normaliseVersion(strip(v));
    std::string vendor;
    if (size_t at = rest.find("vendor: "); at != std::string_view::npos) {
      std::string_view tail = rest.substr(at + 8);
      vendor = strip(tail.substr(0, tail.find(',')));
    }
    skipUsers_ = !options_.version.empty() && version != options_.version;
    if (options_.versionKeys) current_ = skipUsers_ ? nullptr : &record(feature_ + "\\" + version);
    if (current_ && !skipUsers_) {
      if (current_->version.empty()) current_->version = version;
      if (current_->vendor.empty()) current_->vendor = vendor;
    }
  }

  void addUser(const UserLine& u) {
    if (!current_) current_ = &record(feature_);
    const bool valid = !u.host.empty();
    const std::string_view user = valid ? u.user : std::string_view("_invalid_");
    const std::string_view host = valid ? u.host : std::string_view("_invalid_");
    key_.assign(user);
    key_ += kUserKeySeparator;
    key_.append(host);
    auto [it, created] = current_->users.try_emplace(key_);
    StatusUser& s = it->second;
    if (created) {
      s.user = user;
      s.host = host;
      s.display = displayOf(u);
      s.version = normaliseVersion(u.version);
      s.server = u.server;
      s.port = u.port;
      s.handle = u.handle;
      s.start = u.start;
      s.kind = u.queued ? "queued" : "used";
    }
    ++s.lines;
    if (u.queued) {
      s.queued = addCounts(s.queued, u.count);
    } else {
      s.used = addCounts(s.used, u.count);
    }
  }

  // The record of `key` in this block: created with the section's server and daemon, and
  // given the block's counts once per block.
  StatusRecord& record(const std::string& key) {
    auto [it, created] = report_.table.try_emplace(key);
    StatusRecord& r = it->second;
    if (created) {
      r.feature = feature_;
      r.server = server_;
      r.daemon = daemon_;
    }
    if (std::find(counted_.begin(), counted_.end(), key) == counted_.end()) {
      counted_.push_back(key);
      r.issued = addCounts(r.issued, issued_);
      r.inUse = addCounts(r.inUse, inUse_);
    }
    return r;
  }

  // Ends the feature block; a feature without detail or user lines still gets its record.
  void closeBlock() {
    if (inBlock_ && counted_.empty()) record(feature_);
    inBlock_ = false;
    current_ = nullptr;
    counted_.clear();
  }

  std::string_view text_;
  size_t pos_ = 0;
  const StatusOptions& options_;
  StatusReport& report_;
  StartClock clock_;
  bool inServers_ = false;
  std::string server_, daemon_;
  // The feature block being read.
  bool inBlock_ = false;
  std::string feature_;
  int64_t issued_ = 0, inUse_ = 0;
  StatusRecord* current_ = nullptr;
  bool skipUsers_ = false;
  std::vector<std::string> counted_;  // keys of this block that got its counts
  std::string key_;                   // the user key being looked up, reused
};

}  // namespace

void parseStatus(std::string_view output, const StatusOptions& options, StatusReport& report) {
  Walker(output, options, report).run();
}

std::string userKey(std::string_view user, std::string_view host) {
  std::string key;
  key.reserve(user.size() + host.size() + 1);
  key.append(user);
  key += kUserKeySeparator;
  key.append(host);
  return key;
}

std::string normaliseVersion(std::string_view version) {
  if (version.empty() || version == "." ||
      version.find_first_not_of("0123456789.-") != std::string_view::npos) {
    return std::string(version);
  }
  size_t dot = version.rfind('.');
  if (dot == std::string_view::npos) return std::string(version);
  size_t end = version.size();
  while (end > dot + 1 && version[end - 1] == '0') --end;
  if (end == dot + 1) end = dot;
  if (end == 0) return "0";
  return std::string(version.substr(0, end));
}

}  // namespace Quorin
