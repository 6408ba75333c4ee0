// The text rules for single debug-log lines, with no state: which lines are license
// events and server lines, which carry a time of their own, and the fields the reader
// cuts out of them (time of day, date, feature, daemon).
#pragma once

#include <string>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace Quorin {

enum class LineKind { kEvent, kServer, kOther };

// What one pass over a line found of the literal texts the rules below look for. The
// rules take it so that a line is scanned once however many rules ask about it.
struct LineFacts {
  struct Positions {
    std::size_t at[6];  // the first `count` are set
    unsigned count = 0;
    bool full = false;  // more occurrences than places: the rest is searched in the text
    void add(std::size_t position) {
      if (count < std::size(at)) {
        at[count++] = position;
      } else {
        full = true;
      }
    }
  };
  static constexpr std::size_t npos = std::string_view::npos;
  // Bits of the literals found (by their number in line_rules.cc).
  unsigned found = 0;
  bool has(int literal) const { return (found >> literal) & 1u; }
  // First positions, from the second character on, of " IN: ", " OUT: ", " UPGRADE: ",
  // " QUEUED: ", " DEQUEUED: ", " UNSUPPORTED: ", " DENIED:".
  std::size_t eventAt[7] = {npos, npos, npos, npos, npos, npos, npos};
  std::size_t timestampAt = npos;  // of "TIMESTAMP"
  // Where ":", " (", ") " and ": \"" occur; not filled for a usual event line, whose
  // shape settles what they are asked for (`timedQuote`).
  Positions colons, opens, closes, quotes;
  // The line has the shape of "?*:?*:?* (?*) ?*: \"*": 1 yes, 0 no, -1 ask the positions.
  int timedQuote = -1;
  // The time of day of a usual event line; hour -1 when it was not read here.
  int hour = -1, minute = 0, second = 0;
};

LineFacts scanLine(std::string_view line);

// Event lines match one of "?* IN: ?*", "?* OUT: ?*", "?* UPGRADE: ?*", "?* QUEUED: ?*",
// "?* DEQUEUED: ?*", "?* UNSUPPORTED: ?*", "?* DENIED:?*"; server lines one of
// "*(lmgrd) FLEXlm*", "*(*) TIMESTAMP *", "*REMOVING*", "*SHUTDOWN*",
// "*Starting vendor daemons*"; every other line is kOther. The answers are those of the
// wildcard matcher; a scan for the patterns' literal parts only spares it the lines that
// cannot match.
LineKind classifyLine(std::string_view line);
LineKind classifyLine(std::string_view line, const LineFacts& facts);

// A line that names a started vendor daemon: "*(lmgrd) Started *".
bool isVendorStartLine(std::string_view line, const LineFacts& facts);

// Whether the line carries a time of its own: it contains "(lmgrd) FLEXlm",
// "(lmgrd) FLEXnet", ") TIMESTAMP ", ") Server started on ", "Starting vendor daemons",
// "Shutdown requested" or "shutting down", or matches "*started on* (?*/?*/?*)*" or
// "?*:?*:?* (?*) ?*: \"*". Other lines take the time of the line before them.
bool hasOwnTime(std::string_view line);
bool hasOwnTime(std::string_view line, const LineFacts& facts);

// Whether the line contains ") Server started on ".
bool mentionsServerStart(const LineFacts& facts);

// The time of day in the line's first word ("9:05:03"): hour, minute and second read as
// decimal numbers (unreadable parts as 0). False when the word has fewer than three
// ":"-separated parts.
bool timeOfDay(std::string_view line, int& hour, int& minute, int& second);

// The date a line states: after "TIMESTAMP " ("TIMESTAMP 3/2/2015"), or in the last
// parentheses of a line that contains ") started on " and ends with ")"; month "/" day
// "/" year, a year below 1900 completed (90-99 as 19xx, else 20xx). False when the line
// states no date or no readable one (a month outside 1-12 or a day outside 1-31).
bool statedDate(std::string_view line, int& year, int& month, int& day);
bool statedDate(std::string_view line, const LineFacts& facts, int& year, int& month, int& day);

// The feature of an event line: after the first ")" and the next ":", leading blanks
// removed; the text between a leading double quote and the next one, or else the first
// word. Empty when fewer than three characters remain.
std::string eventFeature(std::string_view line);

// The daemon that wrote the line: the text inside its first parentheses; empty without.
std::string_view lineDaemon(std::string_view line);

}  // namespace Quorin
