#include "loggleaner_report/license_event.h"

#include <array>
#include <utility>

#include "datalog/line_rules.h"

namespace Quorin::report {

namespace {

struct Keyword {
  std::string_view text;
  EventKind kind;
};

// The keywords as the line rules find them; DENIED may be followed directly by text.
constexpr std::array<Keyword, 7> kKeywords{{
    {" IN: ", EventKind::kIn},
    {" OUT: ", EventKind::kOut},
    {" UPGRADE: ", EventKind::kUpgrade},
    {" QUEUED: ", EventKind::kQueued},
    {" DEQUEUED: ", EventKind::kDequeued},
    {" UNSUPPORTED: ", EventKind::kUnsupported},
    {" DENIED:", EventKind::kDenied},
}};

void skipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

void trimEnd(std::string_view& s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
}

std::string_view takeWord(std::string_view& s) {
  std::size_t end = s.find_first_of(" \t");
  std::string_view word = s.substr(0, end);
  s.remove_prefix(word.size());
  skipBlanks(s);
  return word;
}

// The feature: the text inside a leading pair of double quotes, else the first word.
std::string_view takeFeature(std::string_view& s) {
  if (!s.empty() && s.front() == '"') {
    std::size_t close = s.find('"', 1);
    if (close == std::string_view::npos) return {};
    std::string_view feature = s.substr(1, close - 1);
    s.remove_prefix(close + 1);
    skipBlanks(s);
    return feature;
  }
  return takeWord(s);
}

// "user@host" (a host may carry ":display"); the user is everything before the last "@".
bool splitClient(std::string_view word, std::string_view& user, std::string_view& host) {
  std::size_t at = word.rfind('@');
  if (at == std::string_view::npos || at == 0) return false;
  user = word.substr(0, at);
  std::string_view rest = word.substr(at + 1);
  host = rest.substr(0, rest.find(':'));
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The N of "(N licenses)" or "(N license)" anywhere in the text; 1 without one.
std::int64_t licenseCount(std::string_view tail) {
  for (std::size_t open = tail.find('('); open != std::string_view::npos;
       open = tail.find('(', open + 1)) {
    std::size_t i = open + 1;
    std::int64_t n = 0;
    while (i < tail.size() && isDigit(tail[i]) && n < 1000000000) n = n * 10 + (tail[i++] - '0');
    if (i == open + 1) continue;
    std::string_view after = tail.substr(i);
    if (after.starts_with(" licenses)") || after.starts_with(" license)")) return n;
  }
  return 1;
}

}  // namespace

const char* eventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::kOut:
      return "OUT";
    case EventKind::kIn:
      return "IN";
    case EventKind::kDenied:
      return "DENIED";
    case EventKind::kQueued:
      return "QUEUED";
    case EventKind::kDequeued:
      return "DEQUEUED";
    case EventKind::kUnsupported:
      return "UNSUPPORTED";
    case EventKind::kUpgrade:
      return "UPGRADE";
  }
  return "?";
}

bool parseLicenseEvent(std::string_view line, LicenseEvent& event) {
  return parseLicenseEvent(line, scanLine(line), event);
}

bool parseLicenseEvent(std::string_view line, const LineFacts& facts, LicenseEvent& event) {
  // The keyword that comes first: a later one belongs to a reason text. The scan lists
  // the keywords in the order of kKeywords.
  std::size_t at = std::string_view::npos;
  const Keyword* found = nullptr;
  for (std::size_t k = 0; k < kKeywords.size(); ++k) {
    const std::size_t p = facts.eventAt[k];
    if (p != std::string_view::npos && p > 0 && p < at) {
      at = p;
      found = &kKeywords[k];
    }
  }
  if (!found) return false;
  std::string_view rest = line.substr(at + found->text.size());
  skipBlanks(rest);
  std::string_view feature = takeFeature(rest);
  if (feature.empty()) return false;
  // UNSUPPORTED names the requested version or host id in parentheses before the client.
  if (!rest.empty() && rest.front() == '(') {
    std::size_t close = rest.find(')');
    if (close == std::string_view::npos) return false;
    rest.remove_prefix(close + 1);
    skipBlanks(rest);
  }
  // The client is "user@host"; a user name may hold blanks ("Marta Rodriguez@pc1"), a
  // host name never does.
  const std::size_t atSign = rest.find('@');
  if (atSign == 0 || atSign == std::string_view::npos) return false;
  std::size_t clientEnd = rest.find_first_of(" \t", atSign);
  if (clientEnd == std::string_view::npos) clientEnd = rest.size();
  event.kind = found->kind;
  splitClient(rest.substr(0, clientEnd), event.user, event.host);
  rest.remove_prefix(clientEnd);
  skipBlanks(rest);
  event.vendor = lineDaemon(line);
  event.feature = feature;
  trimEnd(rest);
  event.count = licenseCount(rest);
  event.detail = {};
  if (event.kind == EventKind::kDenied || event.kind == EventKind::kQueued ||
      event.kind == EventKind::kUnsupported) {
    // The reason as the server wrote it, without the parentheses around all of it.
    if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')') {
      rest = rest.substr(1, rest.size() - 2);
    }
    event.detail = rest;
  }
  return true;
}

ServerAction serverAction(std::string_view line) {
  ServerAction action;
  if (line.find("SHUTDOWN") != std::string_view::npos ||
      line.find("Starting vendor daemons") != std::string_view::npos) {
    action.kind = ServerAction::kAllReturn;
    return action;
  }
  constexpr std::string_view kRemoving = "REMOVING ";
  constexpr std::string_view kFrom = " from ";
  std::size_t at = line.find(kRemoving);
  if (at == std::string_view::npos ||
      line.find("because of timeout", at) == std::string_view::npos) {
    return action;
  }
  std::string_view rest = line.substr(at + kRemoving.size());
  std::string_view client = takeWord(rest);
  if (!rest.starts_with(kFrom.substr(1))) return action;
  rest.remove_prefix(kFrom.size() - 1);
  skipBlanks(rest);
  std::string_view feature = takeFeature(rest);
  std::string_view user, host;
  if (feature.empty() || !splitClient(client, user, host)) return action;
  action.kind = ServerAction::kClientRemoved;
  action.user = std::string(user);
  action.host = std::string(host);
  action.vendor = std::string(lineDaemon(line));
  action.feature = std::string(feature);
  return action;
}

}  // namespace Quorin::report
