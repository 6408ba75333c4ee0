// Reading a debug log from its start position to its end: each logical line is
// classified, given an absolute time, filtered, and copied unchanged into the data log of
// its UTC day.
//
// Dating. Most lines carry only a time of day; the date is carried forward from the line
// before and changes when the clock steps back by an hour or more (midnight). Clocks of
// the server's daemons differ by seconds, so a smaller step back is the same day. A later
// time of day is always the same day: a server that was quiet for most of a day writes
// its next line at a later clock time on that same day. TIMESTAMP and "started on" lines
// state their date. In the hour that repeats at the end of
// daylight time, lines after the clock went back belong to the second occurrence.
#include <chrono>
#include <cstring>
#include <system_error>

#include "collector/debug_line_reader.h"
#include "collector/license_view.h"
#include "collector/log_gleaner.h"
#include "core/strings.h"
#include "datalog/line_rules.h"
#include "file/basic_file.h"
#include "license/product_name_generator.h"
#include "logging/log_settings.h"
#include "time/civil.h"
#include "wildcard/wildcard.h"

namespace Quorin {

namespace {

constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerDay = 86400;
// A clock that steps back by less than this is taken to be another daemon's clock a few
// seconds behind, not the repeated hour at the end of daylight time.
constexpr int kRepeatedHourMinStep = 30;

using CivilDate = LogGleaner::CivilDate;

CivilDate addDays(const CivilDate& d, int days) {
  auto c = civil::civilFromDays(civil::daysFromCivil(d.year, d.month, d.day) + days);
  return {static_cast<int>(c.year), c.month, c.day};
}

// The UTC day of an instant, counted from 1970-01-01.
std::int64_t utcDay(const DateTime& t) { return civil::floorDiv(t.seconds(), civil::kSecondsPerDay); }

// Whether `t` lies in the second occurrence of the stretch of wall time repeated when
// the clocks go back (at the end of daylight time).
bool inSecondOccurrence(const DateTime& t) {
  bool second = false;
  return t.effectiveZone().repeatedStretch(t.seconds(), second) > 0 && second;
}

// Whether a wall time, read as its first occurrence `first`, is repeated: the clocks go
// back over it later.
bool isRepeatedWallTime(const DateTime& first) {
  bool second = false;
  return first.effectiveZone().repeatedStretch(first.seconds(), second) > 0 && !second;
}

}  // namespace

DateTime LogGleaner::lineTime(const std::string& line, bool& ownTime) {
  return lineTime(line, scanLine(line), ownTime);
}

bool LogGleaner::DstClock::at(const TimeZone& zone, std::int64_t t) {
  // A zone with its history may change more than twice a year; it answers quickly itself.
  if (zone.history()) return zone.isDst(t);
  // One year's bounds at a time, as TimeZone::isDst reads them: the UTC year of `t`. The
  // zone stays the same within a debug log (the clock is reset for each one).
  if (t < from_ || t >= to_) {
    const auto days = civil::floorDiv(t, civil::kSecondsPerDay);
    const auto year = civil::civilFromDays(days).year;
    from_ = civil::daysFromCivil(year, 1, 1) * civil::kSecondsPerDay;
    to_ = civil::daysFromCivil(year + 1, 1, 1) * civil::kSecondsPerDay;
    const int y = static_cast<int>(year);
    never_ = zone.startRule().month == 0 || zone.endRule().month == 0 || zone.dstShift() == 0;
    start_ = zone.dstStart(y);
    end_ = zone.dstEnd(y);
  }
  if (never_ || start_ == end_) return false;
  return start_ < end_ ? (start_ <= t && t < end_) : (t >= start_ || t < end_);
}

DateTime LogGleaner::lineTime(const std::string& line, const LineFacts& facts, bool& ownTime) {
  ReaderState& s = state_;
  const DateTime& previous = s.lastRecordTime;
  ownTime = hasOwnTime(line, facts);
  if (!ownTime) return previous;

  const bool sameDayMark = s.lastHour == kSameDayMark;
  if (sameDayMark) s.lastHour = -1;
  bool backMark = false;
  if (s.lastHour < 0 && previous.seconds() != 0) {
    // The first line after a resume or a search: the day logic starts from the time of
    // the line before. -2 asks whether a line before a found date lies on the day before.
    backMark = s.lastHour == kBackMark;
    DateTimeParts p = previous.localParts();
    s.lastHour = p.hour;
    s.lastMinute = p.minute;
    s.lastSecond = p.second;
    if (!backMark && inSecondOccurrence(previous)) s.inRepeatedHour = true;
  }
  int hour = facts.hour, minute = facts.minute, second = facts.second;
  if (hour < 0 && !timeOfDay(line, hour, minute, second)) return previous;

  const CivilDate prevDate = localDate(previous);
  const int tod = hour * kSecondsPerHour + minute * 60 + second;
  const int prevTod = s.lastHour < 0 ? 0
                                      : s.lastHour * kSecondsPerHour + std::max(0, s.lastMinute) * 60 +
                                            std::max(0, s.lastSecond);
  int dayShift = 0;
  if (sameDayMark) {
    // The caller knows the line lies on the day of the line before.
  } else if (backMark) {
    // A line before the dated one whose clock is an hour or more later was written the
    // day before.
    if (tod - prevTod >= kSecondsPerHour) dayShift = -1;
  } else if (s.lastHour < 0) {
    dayShift = 1;
  } else if (tod - prevTod <= -kSecondsPerHour) {
    dayShift = 1;  // the clock went back by an hour or more: midnight passed
  }

  CivilDate date = prevDate;
  int year = 0, month = 0, day = 0;
  if (statedDate(line, facts, year, month, day)) {
    date = {year, month, std::min(day, civil::monthLength(year, month))};
    dayShift = 0;
    s.dateSeen = true;
  }
  const TimeZone& zone = previous.effectiveZone();
  if (mentionsServerStart(facts) && !s.serverStartSeen && !s.dateSeen) {
    DateTime asIs;
    asIs.fromParts(date.year, date.month, date.day, hour, minute, second, zone, true);
    // A server start that would lie after the line before was written the day before
    // (the log's first lines were not dated yet); otherwise it keeps the date as it is.
    if (asIs > previous) {
      date = addDays(date, -1);
    } else {
      dayShift = 0;
    }
    s.serverStartSeen = true;
  }
  if (dayShift != 0) date = addDays(date, dayShift);

  // The stretch that repeats at the end of daylight time (an hour, or whatever the zone
  // repeats, starting on the hour or not): the clock went back on the same local date to
  // a wall time that comes twice, and the second occurrence lasts while the clock stays
  // in that stretch.
  if (date != prevDate) {
    s.inRepeatedHour = false;
  } else if (s.inRepeatedHour || tod <= prevTod - kRepeatedHourMinStep) {
    DateTime first;
    first.fromParts(date.year, date.month, date.day, hour, minute, second, zone, true);
    s.inRepeatedHour = isRepeatedWallTime(first);
  }
  s.lastHour = hour;
  s.lastMinute = minute;
  s.lastSecond = second;

  DateTime result = previous;
  result.setZone(zone);
  if (!s.inRepeatedHour && wallClock(date, zone, tod, result)) return result;
  result.fromParts(date.year, date.month, date.day, hour, minute, second, zone, true);
  if (s.inRepeatedHour && isRepeatedWallTime(result)) result.shiftDst();
  return result;
}

LogGleaner::CivilDate LogGleaner::localDate(const DateTime& t) {
  // The zone stays the same within a debug log (the caches are reset for each one).
  if (dateCache_.seconds != t.seconds()) {
    DateTimeParts p = t.localParts();
    dateCache_ = {t.seconds(), {p.year, p.month, p.day}};
  }
  return dateCache_.date;
}

bool LogGleaner::wallClock(const CivilDate& date, const TimeZone& zone, int tod, DateTime& out) {
  // Most days have no daylight change: there a wall time is the day's first instant plus
  // the time of day, and the day's first instant is worked out once.
  if (!dayCache_.valid || !(dayCache_.date == date)) {
    DateTime first, last;
    first.fromParts(date.year, date.month, date.day, 0, 0, 0, zone, true);
    last.fromParts(date.year, date.month, date.day, 23, 59, 59, zone, true);
    dayCache_ = {true, date, first.seconds(),
                 std::int64_t{last.seconds()} - first.seconds() == kSecondsPerDay - 1 &&
                     first.seconds() > 0 && last.seconds() < DateTime::kMaxSeconds};
  }
  if (!dayCache_.uniform) return false;
  // `out` already carries the zone: only its count moves.
  const std::int64_t seconds = dayCache_.start + tod;
  out += TimeSpan(static_cast<std::int32_t>(seconds - out.seconds()));
  dateCache_ = {seconds, date};
  return true;
}

std::int32_t LogGleaner::sameTimeHash(const SameTimeLines& lines, std::int64_t end) const {
  // The lines are read again, so the reading of the log goes on undisturbed; they are the
  // lines the reader joined, as it joined them. Mostly their bytes are still in the
  // reader's memory; else they come from a file of their own.
  std::int32_t hash = lines.seed;
  if (lines.from >= end || !debugFile_) return hash;
  std::string_view bytes;
  if (lineReader_ && lineReader_->buffered(lines.from, end, bytes)) {
    DebugLineReader reader(bytes, lines.from);
    std::string line;
    while (reader.next(line) == DebugLineReader::Result::kLine) hash = lineHash(line, hash);
    return hash;
  }
  BasicFile file;
  if (!file.open(debugFile_->path(), BasicFile::kRead)) return hash;
  DebugLineReader reader(file);
  std::string line;
  if (!reader.seek(lines.from)) return hash;
  while (reader.next(line) == DebugLineReader::Result::kLine && reader.lineStart() < end) {
    hash = lineHash(line, hash);
  }
  return hash;
}

DebugLineReader::Result LogGleaner::nextLine(std::string& line) {
  const auto r = lineReader_->next(line);
  if (r == DebugLineReader::Result::kError) {
    error(5, QuorinCorelib::params(debugFile_->path()));
    currentSourceFailed(debugFile_->path(),
                        "the debug log cannot be read (" +
                            std::generic_category().message(debugFile_->systemError()) + ").");
  }
  return r;
}

bool LogGleaner::debugLogReady(int checkPoint) const {
  if (debugFile_ && debugFile_->isOpen() && debugFile_->canRead() && lineReader_) return true;
  error(19, QuorinCorelib::params(checkPoint));
  return false;
}

void LogGleaner::resetTimeCaches() {
  dateCache_ = {};
  dayCache_ = {};
  dstClock_ = {};
}

void LogGleaner::learnVendor(const std::string& line) {
  if (!currentSource_ || !currentSource_->generator) return;
  auto pos = line.find(" Started ");
  if (pos == std::string::npos) return;
  std::string rest = line.substr(pos + 9);
  std::string vendor = toLower(trim(rest.substr(0, rest.find(' '))));
  if (vendor.empty()) return;
  ProductNameGenerator& generator = *currentSource_->generator;
  std::string list = generator.variable("vendor");
  for (const auto& entry : split(list, ',')) {
    if (toLower(trim(entry)) == vendor) return;
  }
  if (!list.empty()) list += ",";
  list += vendor;
  generator.setVariable("vendor", sortNameList(*currentSource_, list));
}

bool LogGleaner::includeLine(const std::string& sourceName, const std::string& line) const {
  std::string feature = eventFeature(line);
  if (feature.empty()) return true;
  toLowerInPlace(feature);
  const std::string daemon = toLower(lineDaemon(line));
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    // The first pattern names the source: its product-name template, or the daemon
    // (vendor) that wrote the line.
    if (!matchWildcard(rule->firstPattern, sourceName) &&
        !matchWildcard(rule->firstPattern, daemon)) {
      continue;
    }
    if (matchWildcard(rule->secondPattern, feature)) return !rule->exclude;
  }
  return true;
}

void LogGleaner::countLine(ReaderState& state, const DateTime& previous, const std::string& line) {
  if (state.lastRecordTime == previous) {
    ++state.sameTimeCount;
  } else {
    state.sameTimeCount = 1;
    state.sameTimeHash = 0;
  }
  state.sameTimeHash = lineHash(line, state.sameTimeHash);
}

bool LogGleaner::checkpoint(const Resume& resume, bool durable) {
  // The status of a resume at the line that opened the new day, as if the run had ended
  // after the day's last line: a run killed later repeats only the unfinished section.
  const ReaderState current = state_;
  state_.lastRecordTime = resume.time;
  state_.sameTimeCount = resume.count;
  state_.sameTimeHash = resume.hash;
  bool ok = saveStatus(statusPath_, resume.position, durable);
  state_ = current;
  return ok;
}

bool LogGleaner::durableCheckpointDue() {
  using Clock = std::chrono::steady_clock;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  if (now - lastDurableCheckpoint_ < 1000) return false;
  lastDurableCheckpoint_ = now;
  return true;
}

bool LogGleaner::readEvents(const std::string& sourceName, bool timestampCorrection,
                            bool skipIgnored, bool requiredOnly) {
  debug(2, "Reading FLEXlm debug file events...");
  if (!debugLogReady(1240)) return false;
  auto fail = [&](const char* what) {
    debug(1, "LogGleaner::readEvents: %s; the log is read again from its last status.",
          QuorinCorelib::params(std::string(what)));
    abandonOutputFile();
    return false;
  };

  // Where this run started: the fallback of the first following status.
  if (!statusText(lineReader_->position(), precedingText_)) {
    return fail("the debug log could not be read before the start position");
  }
  const std::string loweredSource = toLower(sourceName);
  std::int64_t outputDay = utcDay(state_.lastRecordTime);
  // A section is opened with the first line it gets: a run that finds nothing to write
  // (the last line held back, every line left out) adds no empty section. The run's
  // first section starts at the time where the run started when it is of that day.
  const DateTime runStart = state_.lastRecordTime;
  bool sectionOpen = false;
  bool firstSection = true;
  auto openSection = [&]() {
    if (sectionOpen) return true;
    const DateTime current = state_.lastRecordTime;
    if (firstSection && utcDay(runStart) == utcDay(current)) state_.lastRecordTime = runStart;
    bool ok = openOutputFile() && (!timestampCorrection || !firstSection || writeTimestampLine());
    state_.lastRecordTime = current;
    sectionOpen = ok;
    firstSection = false;
    return ok;
  };
  bool previousKeptDst =
      dstClock_.at(state_.lastRecordTime.effectiveZone(), state_.lastRecordTime.seconds());
  // The end-of-daylight-time marker waits for the next line written, so that it stands
  // right before it, in the file of that line's day.
  std::string pendingMarker;
  const bool traceTimes = LogSettings::debugLevel() >= 5;
  // The lines that share the current time: those before this run (hashed in the status)
  // and those from `from` on.
  SameTimeLines group{state_.sameTimeHash, lineReader_->position()};
  std::string line;
  for (;;) {
    const auto r = nextLine(line);
    if (r == DebugLineReader::Result::kError) return fail("the debug log could not be read");
    if (r == DebugLineReader::Result::kEnd) break;
    if (summary_) ++summary_->linesRead;

    const LineFacts facts = scanLine(line);
    const LineKind kind = classifyLine(line, facts);
    if (kind == LineKind::kOther && isVendorStartLine(line, facts)) learnVendor(line);

    // Every line is dated, also one that is dropped below: a dropped "started on" line
    // still tells the date of the lines after it.
    const std::int32_t previousSeconds = state_.lastRecordTime.seconds();
    const std::int32_t previousCount = state_.sameTimeCount;
    const SameTimeLines previousGroup = group;
    bool ownTime = false;
    state_.lastRecordTime = lineTime(line, facts, ownTime);
    const DateTime& time = state_.lastRecordTime;
    // The lines of one time are counted here and hashed only when a status needs them.
    if (time.seconds() == previousSeconds) {
      ++state_.sameTimeCount;
    } else {
      state_.sameTimeCount = 1;
      group = {0, lineReader_->lineStart()};
    }

    if (requiredOnly && kind == LineKind::kOther) continue;
    if (traceTimes) {
      const TimeZone& zone = time.effectiveZone();
      const int year = time.utcParts().year;
      debug(5, "   Record time=%s %s (%i), timezone=%s, dst-start=%i, dst-end=%i",
            QuorinCorelib::params(time.toUtcText(), time.toLocalText(false, true),
                                  state_.sameTimeCount, zone.rulesAt(time.seconds()).toText(),
                                  zone.dstStart(year),
                                  zone.dstEnd(year)));
    }
    const bool dst = dstClock_.at(time.effectiveZone(), time.seconds());
    if (previousKeptDst && !dst) {
      pendingMarker = "@DST-end before " + time.toUtcText() + " (" + time.toLocalText() + ")";
    }
    previousKeptDst = dst;
    if (!rules_.empty() && kind == LineKind::kEvent && !includeLine(loweredSource, line)) continue;
    if (skipIgnored && !ownTime) continue;

    // The whole UTC date decides, not the day of the month alone: a run that resumes a
    // month later must not write into the old month's file.
    const std::int64_t lineDay = utcDay(time);
    if (lineDay != outputDay && sectionOpen) {
      outputDay = lineDay;
      // Now and then the day's data log and the status reach the disk before the run
      // goes on; in between they reach the system, which is enough after a kill.
      const bool durable = durableCheckpointDue();
      DateTime previous = time;
      previous += TimeSpan(previousSeconds - time.seconds());
      const Resume resume{lineReader_->lineStart(), previous, previousCount,
                          sameTimeHash(previousGroup, lineReader_->lineStart())};
      if (!finishOutputFile(time, durable, &resume)) {
        return fail("closing the day's data log failed");
      }
      // The following status carries the resume after the day; now and then it also
      // becomes the status file itself, on the disk.
      if (durable && !checkpoint(resume, true)) {
        return fail("saving the status after a day's data log failed");
      }
      sectionOpen = false;
    }
    outputDay = lineDay;
    if (!openSection()) return fail("the day's data log could not be opened");
    if (!pendingMarker.empty()) {
      if (!writeLine(pendingMarker)) return fail("writing to the data log failed");
      pendingMarker.clear();
    }
    if (summary_) ++summary_->linesWritten;
    if (!writeLine(line)) {
      const int e = outputFile_->systemError();
      const std::string why = e ? std::strerror(e) : "the write failed";
      error(9, QuorinCorelib::params(outputFile_->path(), why));
      currentSourceFailed(outputFile_->path(), "the data log cannot be written (" + why + ").");
      return fail("writing to the data log failed");
    }
  }
  // No line was written after the change: the marker still ends what this run read.
  if (!pendingMarker.empty() && (!openSection() || !writeLine(pendingMarker))) {
    return fail("writing to the data log failed");
  }
  state_.sameTimeHash = sameTimeHash(group, lineReader_->position());
  // Without a section the status alone says how far the log was read.
  if (!sectionOpen) return true;
  if (timestampCorrection && !writeTimestampLine()) return fail("writing a time-stamp line failed");
  const Resume end{lineReader_->position(), state_.lastRecordTime, state_.sameTimeCount,
                   state_.sameTimeHash};
  if (!finishOutputFile(state_.lastRecordTime, true, &end)) {
    return fail("closing the data log failed");
  }
  return true;
}

}  // namespace Quorin
