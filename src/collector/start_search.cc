// Where reading starts in a debug log that the status file does not describe: a new log
// (the first date in it), a log at whose end only new lines count (timestamp
// correction), or a replaced or rotated log (the first line after the last one
// collected, found by its time). Each search leaves the line reader at the first line to
// read and the reader state describing the line before it.
#include <algorithm>

#include "collector/debug_line_reader.h"
#include "collector/license_view.h"
#include "collector/log_gleaner.h"
#include "core/strings.h"
#include "file/basic_file.h"
#include "license/product_name_generator.h"
#include "time/civil.h"
#include "wildcard/wildcard.h"

namespace Quorin {

namespace {

constexpr std::int64_t kClockTailLength = 2000;

int monthNumber(const std::string& name) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int i = 0; i < 12; ++i) {
    if (name == kMonths[i]) return i + 1;
  }
  return 1;  // an unknown name reads as January
}

bool mentionsDate(const std::string& line) {
  return line.find("TIMESTAMP") != std::string::npos ||
         line.find(") started on ") != std::string::npos;
}

}  // namespace

bool LogGleaner::searchByTime() {
  if (!debugLogReady(1007)) return false;
  const DateTime searchTime = state_.lastRecordTime;
  const std::int32_t storedCount = state_.sameTimeCount;
  const ReaderState stored = state_;
  debug(2, "Searching for first line in debug file with time %s...",
        QuorinCorelib::params(searchTime.toLocalText()));

  // Phase 1: the first line with a stated date tells whether the log reaches back to
  // the search time.
  std::string line;
  bool fromStart = true;
  std::int64_t phaseTwoStart = 0;
  for (;;) {
    const auto r = nextLine(line);
    if (r == DebugLineReader::Result::kError) return false;
    if (r == DebugLineReader::Result::kEnd) break;
    if (!mentionsDate(line)) continue;
    state_ = stored;
    bool own = false;
    DateTime t = lineTime(line, own);
    if (!own) continue;
    debug(2, "Found first TIMESTAMP at %s", QuorinCorelib::params(t.toLocalText()));
    debug(2, "in line %s", QuorinCorelib::params(line));
    if (t <= searchTime) {
      fromStart = false;
      phaseTwoStart = lineReader_->lineStart();
    }
    break;
  }
  if (fromStart) debug(2, "TIMESTAMP > Searchtime, Scanning from beging of log file");
  if (!lineReader_->seek(phaseTwoStart)) {
    error(5, QuorinCorelib::params(debugFile_->path()));
    return false;
  }

  // Phase 2: lines before the search time were collected, and so were the first
  // `storedCount` lines with exactly the search time when they are the same lines (their
  // hash tells); lines of that time in a new log were not. Each line is dated from the
  // one before.
  state_ = stored;
  state_.sameTimeCount = 0;
  state_.sameTimeHash = 0;
  struct Start {
    std::int64_t offset;
    ReaderState before;
    std::int32_t hash = 0;  // of the lines from here on, while they share a time
    std::int32_t firstBytesHash = 0;  // the same as a status of an earlier version has it
    std::int32_t length = 0;
  };
  // Lines without a time at the start of a log scanned from its start: they belong with
  // the first timed line after them.
  std::optional<Start> leading;
  // The lines with exactly the search time.
  std::optional<Start> group;
  bool timedSeen = false;
  auto startAt = [&](std::int64_t offset, const ReaderState& before) {
    state_ = before;
    return lineReader_->seek(offset);
  };
  auto addLine = [](Start& run, const std::string& text) {
    run.hash = lineHash(text, run.hash);
    run.firstBytesHash = lineHashOfFirstBytes(text, run.firstBytesHash);
    ++run.length;
  };
  // Where reading starts when the lines of the search time end after `length` lines.
  auto groupEnded = [&](std::int64_t offset, const ReaderState& before) {
    if (!storedSameTimeHash_) return startAt(offset, before);  // as many as were counted
    return startAt(group->offset, group->before);  // not the lines collected
  };
  for (;;) {
    const ReaderState before = state_;
    const auto r = nextLine(line);
    if (r == DebugLineReader::Result::kError) return false;
    if (r == DebugLineReader::Result::kEnd) break;
    const std::int64_t offset = lineReader_->lineStart();
    const DateTime previous = state_.lastRecordTime;
    bool own = false;
    state_.lastRecordTime = lineTime(line, own);
    countLine(state_, previous, line);
    const DateTime& t = state_.lastRecordTime;

    if (fromStart && !own && !timedSeen) {
      if (!leading) leading = Start{offset, before};
      addLine(*leading, line);
      continue;
    }
    timedSeen = timedSeen || own;
    if (t == searchTime) {
      if (!group) {
        group = leading ? *leading : Start{offset, before};
        leading.reset();
      }
      addLine(*group, line);
      if (storedCount <= 0) return startAt(group->offset, group->before);
      if (group->length < storedCount) continue;
      if (group->length == storedCount &&
          (!storedSameTimeHash_ || group->hash == *storedSameTimeHash_ ||
           group->firstBytesHash == *storedSameTimeHash_)) {
        return startAt(lineReader_->position(), state_);  // the lines collected: skip them
      }
      return startAt(group->offset, group->before);
    }
    if (group) return groupEnded(offset, before);
    if (t < searchTime) {
      leading.reset();
      continue;
    }
    if (leading) return startAt(leading->offset, leading->before);
    return startAt(offset, before);
  }
  const std::int64_t end = lineReader_->position();
  if (group) return groupEnded(end, stored);
  // Lines without a time at the start of a log that holds nothing else yet are new.
  if (leading) return startAt(leading->offset, leading->before);
  // Nothing after the search time: the reader starts at the end, and the status keeps
  // the search time.
  state_ = stored;
  return lineReader_->seek(end);
}

bool LogGleaner::searchLastClockTime() {
  if (!debugLogReady(953)) return false;
  debug(2, "Searching for last line in debug file with clock time specified...");
  const std::int64_t size = debugFile_->size();
  if (!lineReader_->seek(std::max<std::int64_t>(0, size - kClockTailLength))) {
    error(5, QuorinCorelib::params(debugFile_->path()));
    return false;
  }
  std::vector<std::string> lines;
  std::string line;
  for (;;) {
    const auto r = nextLine(line);
    if (r == DebugLineReader::Result::kError) return false;
    if (r == DebugLineReader::Result::kEnd) break;
    lines.push_back(line);
  }
  // The lines now in the log are not collected: the reader starts after the last whole
  // one.
  const std::int64_t end = lineReader_->position();

  DateTime today;
  if (currentSource_ && currentSource_->hasZone) today.setZone(currentSource_->zone);
  today.alignDown(TimeSpan(86400));
  state_.lastRecordTime = today;
  state_.lastHour = state_.lastMinute = state_.lastSecond = -1;
  state_.sameTimeCount = 1;
  std::optional<DateTime> reference;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    // The last line lies on today's date; the walk stops at the first line of another
    // time, so no line of another day is dated.
    if (!reference) state_.lastHour = kSameDayMark;
    bool own = false;
    DateTime t = lineTime(*it, own);
    if (!reference) {
      reference = t;
      state_.lastRecordTime = t;
      continue;
    }
    if (!(t == *reference)) break;
    ++state_.sameTimeCount;
    state_.lastRecordTime = t;
  }
  state_.sameTimeHash = 0;
  for (std::size_t i = lines.size() - std::min<std::size_t>(lines.size(), state_.sameTimeCount);
       i < lines.size(); ++i) {
    state_.sameTimeHash = lineHash(lines[i], state_.sameTimeHash);
  }
  if (reference) {
    DateTime last = *reference;
    // The last line's clock time lies today unless that is still to come: then it was
    // written yesterday.
    if (last > DateTime()) last.addCalendar(0, 0, -1);
    state_.lastRecordTime = last;
  } else {
    state_.sameTimeCount = 0;
  }
  state_.lastHour = state_.lastMinute = state_.lastSecond = -1;
  state_.inRepeatedHour = false;
  return lineReader_->seek(end);
}

bool LogGleaner::searchByDate() {
  if (!debugLogReady(833)) return false;
  debug(2, "Searching for first line in debug file with date specified...");
  noDateFound_ = false;
  const std::int64_t remembered = lineReader_->position();
  std::optional<std::string> serverLine, dateLine, earlyLine;
  std::string line;
  auto foundAt = [&] {
    debug(2, "   Found date at %s", QuorinCorelib::params(state_.lastRecordTime.toLocalText()));
  };
  for (;;) {
    const auto r = nextLine(line);
    if (r == DebugLineReader::Result::kError) return false;
    if (r == DebugLineReader::Result::kEnd) break;
    if (matchWildcard("*(*) Server started on * for:*", line)) {
      serverLine = line;
      learnServer(line);
      state_.serverStartSeen = true;
      continue;
    }
    if (matchWildcard("*) Start-Date: * * ?* ?* ?*:?*:?*", line) ||
        matchWildcard("*) Time: * * ?* ?* ?*:?*:?*", line)) {
      // "... Start-Date: Wed Mar 30 2016 01:56:05 ...": weekday, month, day, year, time.
      std::string rest = line.substr(line.find(": ") + 2);
      rest = rest.substr(rest.find(' ') + 1);
      auto words = split(rest, ' ');
      int month = monthNumber(toLower(words[0]));
      int day = static_cast<int>(parseLong(words.size() > 1 ? words[1] : ""));
      int year = static_cast<int>(parseLong(words.size() > 2 ? words[2] : ""));
      int hour = 0, minute = 0, second = 0;
      std::string clock = words.size() > 3 ? words[3].substr(0, 8) : "";
      auto parts = split(clock, ':');
      if (parts.size() >= 3) {
        hour = static_cast<int>(parseLong(parts[0]));
        minute = static_cast<int>(parseLong(parts[1]));
        second = static_cast<int>(parseLong(parts[2]));
      }
      DateTime t = state_.lastRecordTime;
      t.fromParts(year, month, day, hour, minute, second, t.effectiveZone(), true);
      state_.lastRecordTime = t;
      if (earlyLine) {
        // As before a dated line: an early line whose clock is an hour or more later
        // than this date was written the day before.
        bool own = false;
        state_.lastHour = kBackMark;
        state_.lastRecordTime = lineTime(*earlyLine, own);
      }
      state_.sameTimeCount = 0;
      state_.sameTimeHash = 0;
      foundAt();
      return lineReader_->seek(remembered);
    }
    if (matchWildcard("* TIMESTAMP *", line) || matchWildcard("* FLEX* *started on *", line) ||
        matchWildcard("* started on * (?*/?*/?*)", line)) {
      dateLine = line;
      break;
    }
    if (!earlyLine && matchWildcard("?*:?*:?* (?*) ?*: \"*", line)) earlyLine = line;
  }
  if (!dateLine) {
    noDateFound_ = true;
    debug(1, "LogGleaner::searchByDate: no line with a date in \"%s\"; it is read once one "
             "appears.",
          QuorinCorelib::params(debugFile_->path()));
    return false;
  }
  bool own = false;
  state_.lastRecordTime = lineTime(*dateLine, own);
  if (serverLine) {
    state_.lastHour = kSameDayMark;
    state_.lastRecordTime = lineTime(*serverLine, own);
  } else if (matchWildcard("* FLEX* *started on *", *dateLine) ||
             matchWildcard("* started on * (*) (?*/?*/?*)", *dateLine)) {
    state_.serverStartSeen = true;
    learnServer(*dateLine);
  }
  if (!lineReader_->seek(remembered)) return false;
  if (earlyLine) {
    state_.lastHour = kBackMark;
    state_.lastRecordTime = lineTime(*earlyLine, own);
  }
  state_.sameTimeCount = 0;
  state_.sameTimeHash = 0;
  foundAt();
  return true;
}

bool LogGleaner::searchVendorName() {
  if (!debugLogReady(1846)) return false;
  debug(2, "Searching for first line in debug file with vendor name...");
  const std::int64_t remembered = lineReader_->position();
  bool found = false;
  std::string line;
  while (lineReader_->next(line) == DebugLineReader::Result::kLine) {
    if (matchWildcard("*(lmgrd) Started *", line)) {
      learnVendor(line);
      found = true;
      break;
    }
  }
  lineReader_->seek(remembered);
  return found;
}

void LogGleaner::learnServer(const std::string& line) {
  if (!currentSource_ || !currentSource_->generator) return;
  auto pos = line.find("started on ");
  if (pos == std::string::npos) return;
  std::string rest = line.substr(pos + 11);
  std::string host = toLower(trim(rest.substr(0, rest.find(' '))));
  if (host.empty()) return;
  if (useFullyQualifiedNames_ && std::count(host.begin(), host.end(), '.') < 2 &&
      !domainName_.empty() && domainName_ != "N/A") {
    host = toLower(host + "." + domainName_);
  }
  ProductNameGenerator& generator = *currentSource_->generator;
  std::string list = generator.variable("server");
  for (const auto& entry : split(list, ',')) {
    if (toLower(trim(entry)) == host) return;
  }
  if (!list.empty()) list += ",";
  list += host;
  generator.setVariable("server", list);
}

}  // namespace Quorin
