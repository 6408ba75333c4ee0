/*
 * Converts a LogRecord to and from its wire form, in which every field ends with the separator.
 * encodeRecord writes nine fields for messages and eight for debug texts. decodeRecord splits the
 * six leading fields from the front and the trailing numbers from the back, so the text between
 * them may contain separators.
 */
#include "logging/log_record.h"

#include <charconv>
#include <vector>

namespace Quorin {

namespace {

constexpr std::string_view kMagic = "Quorin";
constexpr std::string_view kDebugTag = "DEBUG";
constexpr std::string_view kMessageTag = "LOG";

template <typename T>
bool parseNumber(std::string_view s, T& out) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole field must be consumed: "12x" fails on the end check, and a value that overflows T
  // fails on the error code.
  return ec == std::errc() && end == s.data() + s.size();
}

void addField(std::string& out, std::string_view field) {
  out.append(field);
  out += kRecordSeparator;
}

}  // namespace

std::string encodeRecord(const LogRecord& record) {
  std::string out;
  out.reserve(64 + record.text.size());
  bool debug = record.kind == LogRecord::kDebug;
  addField(out, kMagic);
  addField(out, debug ? kDebugTag : kMessageTag);
  addField(out, std::to_string(record.application));
  addField(out, std::to_string(record.module));
  addField(out, std::to_string(record.time));
  // One slot serves both kinds: it holds the debug level for DEBUG records and the severity for
  // LOG records, and decodeRecord routes it back by the tag.
  addField(out, std::to_string(debug ? record.debugLevel : record.severity));
  addField(out, record.text);
  addField(out, std::to_string(record.thread));
  if (!debug) addField(out, std::to_string(record.messageNumber));
  return out;
}

std::optional<LogRecord> decodeRecord(std::string_view wire) {
  // Six leading fields, then the text, then one (DEBUG) or two (LOG) trailing fields.
  std::string_view head[6];
  size_t pos = 0;
  for (auto& field : head) {
    size_t end = wire.find(kRecordSeparator, pos);
    if (end == std::string_view::npos) return std::nullopt;
    field = wire.substr(pos, end - pos);
    pos = end + 1;
  }
  if (head[0] != kMagic) return std::nullopt;
  LogRecord r;
  if (head[1] == kDebugTag) {
    r.kind = LogRecord::kDebug;
  } else if (head[1] == kMessageTag) {
    r.kind = LogRecord::kMessage;
  } else {
    return std::nullopt;
  }
  int tail = r.kind == LogRecord::kDebug ? 1 : 2;

  std::string_view rest = wire.substr(pos);
  // A record must end with a separator. Dropping it lets rfind land on the separator before the
  // last field.
  if (rest.empty() || rest.back() != kRecordSeparator) return std::nullopt;
  rest.remove_suffix(1);
  std::vector<std::string_view> back;  // trailing fields, last first
  // Example with a LOG record whose rest is "hi\x1C7\x1C42": the first pass takes "42" as back[0]
  // (the message number), and the second takes "7" as back[1] (the thread) and leaves "hi" as the
  // text.
  for (int i = 0; i < tail; ++i) {
    if (i == tail - 1) {
      size_t sep = rest.rfind(kRecordSeparator);
      if (sep == std::string_view::npos) return std::nullopt;
      back.push_back(rest.substr(sep + 1));
      r.text = std::string(rest.substr(0, sep));
    } else {
      size_t sep = rest.rfind(kRecordSeparator);
      if (sep == std::string_view::npos) return std::nullopt;
      back.push_back(rest.substr(sep + 1));
      rest = rest.substr(0, sep);
    }
  }
  int levelOrSeverity = 0;
  if (!parseNumber(head[2], r.application) || !parseNumber(head[3], r.module) ||
      !parseNumber(head[4], r.time) || !parseNumber(head[5], levelOrSeverity)) {
    return std::nullopt;
  }
  if (r.kind == LogRecord::kDebug) {
    r.debugLevel = levelOrSeverity;
    // A debug record carries only the thread after its text, so messageNumber keeps its default.
    if (!parseNumber(back[0], r.thread)) return std::nullopt;
  } else {
    r.severity = levelOrSeverity;
    if (!parseNumber(back[0], r.messageNumber) || !parseNumber(back[1], r.thread)) {
      return std::nullopt;
    }
  }
  return r;
}

}  // namespace Quorin
