// Where a source continues when its status is lost: after the last line of the newest
// complete section of its data logs. The data logs say how far the source was collected;
// reading the debug log afresh would write every line again.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "collector/log_gleaner.h"
#include "core/strings.h"
#include "datalog/line_rules.h"
#include "file/basic_file.h"
#include "file/file_functions.h"
#include "time/civil.h"

namespace Quorin {

namespace {

constexpr char kDataStart[] = "DATA:";
constexpr char kTrailerKey[] = "@END=";
constexpr char kMarkerPrefix[] = "@DST-end before ";

struct LastSection {
  std::vector<std::string> lines;  // its debug-log lines, markers left out
  std::int64_t end = 0;            // the time of its trailer
};

// The newest complete section of the data log at `path` that holds a line.
bool lastSectionWithLines(const std::string& path, LastSection& out) {
  BasicFile file;
  if (!file.open(path, BasicFile::kRead, BasicFile::kNoFollow)) return false;
  std::vector<std::string> current;
  bool inData = false;
  bool found = false;
  std::string line;
  while (!file.atEnd()) {
    if (!file.readLine(line)) return false;
    if (line == kDataStart) {
      inData = true;
      current.clear();
    } else if (inData && startsWith(line, kTrailerKey)) {
      inData = false;
      if (!current.empty()) {
        out.lines = std::move(current);
        out.end = std::strtoll(line.c_str() + 5, nullptr, 10);
        found = true;
      }
      current.clear();
    } else if (inData && !startsWith(line, kMarkerPrefix)) {
      current.push_back(line);
    }
  }
  return found;
}

}  // namespace

bool LogGleaner::resumeFromDataLogs(const LogSource& source) {
  const std::string pattern = dataLogPrefix_ + "-" + source.name + "-*." + dataLogSuffix_;
  std::vector<DirectoryEntry> entries;
  try {
    entries = listDirectory(workingDirectory_, pattern);
  } catch (const std::exception&) {
    return false;
  }
  std::vector<std::string> names;
  for (const auto& e : entries) {
    // "<prefix>-<source>-<yyyymmdd>.<suffix>": the date sorts the files.
    const std::size_t at = dataLogPrefix_.size() + 1 + source.name.size() + 1;
    if (e.isFile && e.name.size() == at + 8 + 1 + dataLogSuffix_.size()) names.push_back(e.name);
  }
  std::sort(names.rbegin(), names.rend());
  for (const auto& name : names) {
    LastSection section;
    const std::string path = workingDirectory_ + name;
    if (!lastSectionWithLines(path, section)) continue;
    const std::string day = name.substr(dataLogPrefix_.size() + source.name.size() + 2, 8);
    const int year = std::atoi(day.substr(0, 4).c_str());
    const int month = std::atoi(day.substr(4, 2).c_str());
    const int dayOfMonth = std::atoi(day.substr(6, 2).c_str());
    // The last line with a time of its own, and the lines of that time before it.
    int hour = -1, minute = -1, second = -1;
    std::size_t last = section.lines.size();
    while (last > 0 && !timeOfDay(section.lines[last - 1], hour, minute, second)) --last;
    if (last == 0) continue;
    std::size_t first = last - 1;
    while (first > 0) {
      int h = 0, m = 0, s = 0;
      if (!timeOfDay(section.lines[first - 1], h, m, s)) {
        --first;
        continue;
      }
      if (h != hour || m != minute || s != second) break;
      --first;
    }
    int h = 0, m = 0, sec = 0;
    while (first < last - 1 && !timeOfDay(section.lines[first], h, m, sec)) ++first;
    // Its date: the local day whose wall time lies on the file's UTC day, not after the
    // trailer.
    const TimeZone zone = state_.lastRecordTime.effectiveZone();
    const std::int64_t fileDay = civil::daysFromCivil(year, month, dayOfMonth);
    std::optional<DateTime> time;
    for (int shift = 1; shift >= -1; --shift) {
      const auto c = civil::civilFromDays(fileDay + shift);
      DateTime t;
      t.fromParts(static_cast<int>(c.year), c.month, c.day, hour, minute, second, zone, true);
      if (civil::floorDiv(t.seconds(), civil::kSecondsPerDay) == fileDay &&
          t.seconds() <= section.end) {
        time = t;
        break;
      }
    }
    if (!time) continue;
    state_.lastRecordTime = *time;
    state_.lastHour = state_.lastMinute = state_.lastSecond = -1;
    state_.dateSeen = true;
    state_.sameTimeCount = 0;
    state_.sameTimeHash = 0;
    for (std::size_t i = first; i < section.lines.size(); ++i) {
      ++state_.sameTimeCount;
      state_.sameTimeHash = lineHash(section.lines[i], state_.sameTimeHash);
    }
    storedSameTimeHash_ = state_.sameTimeHash;
    resumeTailHash_.reset();
    warning(24, QuorinCorelib::params(debugFile_ ? debugFile_->path() : source.debugFile, path,
                                      time->toLocalText()));
    return true;
  }
  return false;
}

}  // namespace Quorin
