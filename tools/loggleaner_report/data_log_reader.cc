#include "loggleaner_report/data_log_reader.h"

#include <algorithm>
#include <map>
#include <set>

#include "datalog/data_log_lines.h"
#include "datalog/data_log_name.h"
#include "datalog/data_log_verifier.h"
#include "datalog/line_rules.h"
#include "datalog/redelivery.h"
#include "file/file_exception.h"
#include "file/file_functions.h"
#include "loggleaner_report/section_clock.h"
#include "platform/file_system.h"
#include "time/time_zone.h"
#include "wildcard/wildcard.h"

namespace Quorin::report {

namespace {

constexpr const char* kProgram = "loggleaner-report: ";
constexpr int kMaxFolderDepth = 16;
// Unknown event shapes are named one by one up to this many, then only counted.
constexpr std::int64_t kShapesNamed = 20;
constexpr std::int64_t kDay = 86400;

void searchFolder(const std::string& folder, int depth, std::vector<std::string>& found,
                  std::ostream& err, ReadStats& stats) {
  std::vector<DirectoryEntry> entries;
  try {
    entries = listDirectorySorted(folder, "*");
  } catch (const FileException& e) {
    err << kProgram << "folder \"" << folder << "\" cannot be read: " << e.what() << "\n";
    ++stats.problems;
    return;
  }
  const std::string prefix =
      folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
  for (const DirectoryEntry& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string path = prefix + entry.name;
    datalog::DataLogName name;
    if (entry.isFile) {
      if (datalog::parseDataLogName(entry.name, name)) found.push_back(path);
    } else if (depth < kMaxFolderDepth) {
      searchFolder(path, depth + 1, found, err, stats);
    }
  }
}

std::int64_t toInt(const std::string& text, std::int64_t fallback) {
  if (!datalog::isDecimal(text) || text.size() > 18) return fallback;
  return std::stoll(text);
}

// What the reader knows of one source while it reads the source's files.
struct SourceState {
  std::string key, name;
  std::int64_t newest = INT64_MIN;
  bool any = false;
};

class Reader {
 public:
  Reader(const ReadOptions& options, EventSink& sink, std::ostream& err, ReadStats& stats)
      : options_(options), sink_(sink), err_(err), stats_(stats) {}

  void run(const std::vector<std::string>& files) {
    const std::vector<std::size_t> order = datalog::dataLogReadingOrder(files);
    for (std::size_t done = 0; done < order.size(); ++done) {
      readFile(files[order[done]]);
      if (options_.progress) options_.progress(done + 1, order.size());
    }
    endSource();
    for (const Cut& cut : cuts_) {
      if (check_.deliveredAgain(cut.id)) {
        ++stats_.cutDeliveredAgain;
      } else {
        sectionFailed(cut.path, cut.number, cut.section, "cut and not delivered again");
      }
    }
  }

 private:
  struct Cut {
    std::string path;
    std::size_t number;
    DataLogSection section;
    std::size_t id;
  };

  void sectionFailed(const std::string& path, std::size_t number,
                     const DataLogSection& s, const char* what) {
    ++stats_.sectionsFailed;
    ++stats_.problems;
    err_ << kProgram << path << ": section " << number << " (lines " << s.firstLine << "-"
         << s.lastLine << ") " << what << ", not used: " << s.reason << "\n";
  }

  // The source's display name: its name, or with the folder when two folders hold a
  // source of that name.
  std::string displayName(const std::string& key, const std::string& name,
                          const std::string& directory) {
    auto found = names_.find(key);
    if (found != names_.end()) return found->second;
    std::string shown = name;
    if (taken_.count(shown)) shown = directory + name;
    taken_.insert(shown);
    names_[key] = shown;
    return shown;
  }

  bool sourceWanted(const std::string& name) const {
    if (options_.sources.empty()) return true;
    return std::any_of(options_.sources.begin(), options_.sources.end(),
                       [&](const std::string& p) { return matchWildcard(p, name); });
  }

  bool featureWanted(std::string_view feature) const {
    if (options_.features.empty()) return true;
    return std::any_of(options_.features.begin(), options_.features.end(),
                       [&](const std::string& p) { return matchWildcard(p, feature); });
  }

  void endSource() {
    if (source_.any) sink_.endSource(source_.name, source_.newest);
    source_ = SourceState{};
  }

  void readFile(const std::string& path) {
    datalog::DataLogName name;
    const bool named = datalog::parseDataLogName(path, name);
    const std::string key = named ? name.sourceKey() : path;
    std::string sourceName = named ? name.source : path.substr(path.find_last_of("/\\") + 1);
    if (!sourceWanted(sourceName)) return;
    std::int64_t day = 0;
    if (named) {
      day = dayNumber(name.year, name.month, name.day);
      if (day > options_.toDay) return;
    }
    if (key != source_.key) {
      endSource();
      source_.key = key;
      source_.name = displayName(key, sourceName, named ? name.directory : std::string());
    }
    // Each section is used as soon as it is verified, so only one section's lines are in
    // memory. Sections read before a read error stay used: each verified on its own.
    File file{path, key, named, day};
    DataLogVerifyOptions verify;
    verify.key = options_.key;
    verify.onSection = [this, &file](DataLogSection& s) { takeSection(file, s); };
    verify.lineBuffer = &lineBuffer_;
    const DataLogReport report = verifyDataLog(path, verify);
    ++stats_.files;
    if (!report.readable()) {
      ++stats_.problems;
      err_ << kProgram << "\"" << path << "\" " << report.error << "\n";
    }
  }

  // The file being read: where its sections' lines are dated.
  struct File {
    const std::string& path;
    const std::string& key;
    bool named;
    std::int64_t day;
    std::size_t sections = 0;  // read so far
    bool dayKnown = true;      // false when neither the name nor "Time=" gives the day
    bool skipped = false;      // an unnamed file whose "Time=" lies after the days asked
    TimeZone zone{0, 0, {}, {}};
  };

  void takeSection(File& file, DataLogSection& s) {
    const std::size_t number = ++file.sections;
    if (number == 1) {
      // Every section of a file is dated in the zone of the file's full header; a header
      // cut by a crash before "TZ=" leaves the zone of the source's file before it.
      std::string& zoneText = zones_[file.key];
      if (!s.zone.empty()) zoneText = s.zone;
      if (!zoneText.empty()) file.zone.parseRules(zoneText);
      if (!file.named) {
        const std::int64_t time = toInt(s.time, -1);
        // Without its name or a "Time=" line the file's UTC day, and so its lines'
        // instants, are not known.
        file.dayKnown = time >= 0;
        file.day = file.dayKnown ? time / kDay : 0;
        file.skipped = file.dayKnown && file.day > options_.toDay;
      }
    }
    if (file.skipped) return;
    ++stats_.sections;
    if (!file.dayKnown) {
      if (s.ok()) s.reason = "the file's day is not known (no \"Time=\" header)";
      sectionFailed(file.path, number, s, "failed");
    } else if (s.ok()) {
      check_.addVerified(file.key, s.dataLines);
      ++stats_.sectionsUsed;
      readSection(file.path, s, file.zone, file.day, s.logVersion >= 2);
    } else if (datalog::isCutSection(s)) {
      const std::size_t id = check_.addCut(file.key, std::move(s.dataLines));
      cuts_.push_back({file.path, number, s, id});
    } else {
      sectionFailed(file.path, number, s, "failed");
    }
  }

  static std::int64_t dayNumber(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  }

  void readSection(const std::string& path, const DataLogSection& s,
                   const TimeZone& zone, std::int64_t day, bool checksummed) {
    SectionClock clock(zone, day, toInt(s.start, day * kDay));
    const bool inRange = day >= options_.fromDay;
    // The number of the first data line: the section ends with "@END=" and, from
    // version 2 on, the checksum line.
    const std::int64_t firstData = s.lastLine - (checksummed ? 1 : 0) - s.dataLineCount;
    LicenseEvent event;
    for (std::size_t i = 0; i < s.dataLines.size(); ++i) {
      const std::string_view line = s.dataLines[i];
      if (clock.takeMarker(line)) continue;
      // One scan of the line serves its kind, its time of day and its keyword.
      const LineFacts facts = scanLine(line);
      const LineKind kind = classifyLine(line, facts);
      if (kind == LineKind::kOther) continue;
      const std::int64_t utc = facts.hour >= 0
                                   ? clock.instantAt(facts.hour, facts.minute, facts.second)
                                   : clock.instantOf(line);
      source_.any = true;
      source_.newest = std::max(source_.newest, utc);
      if (kind == LineKind::kServer) {
        ServerAction action = serverAction(line);
        if (action.kind == ServerAction::kClientRemoved && !featureWanted(action.feature)) continue;
        sink_.serverAction(source_.name, utc, action);
        continue;
      }
      event.utc = utc;
      if (!parseLicenseEvent(line, facts, event)) {
        if (++stats_.unknownShapes <= kShapesNamed) {
          err_ << kProgram << path << ":" << firstData + static_cast<std::int64_t>(i)
               << ": an event line of unknown shape, not used: " << datalog::shown(line)
               << "\n";
        }
        continue;
      }
      if (!featureWanted(event.feature)) continue;
      ++stats_.events;
      sink_.event(source_.name, event, inRange);
    }
  }

  const ReadOptions& options_;
  EventSink& sink_;
  std::ostream& err_;
  ReadStats& stats_;
  datalog::DataLines lineBuffer_;
  datalog::RedeliveryCheck check_;
  std::vector<Cut> cuts_;
  SourceState source_;
  std::map<std::string, std::string> names_;
  std::map<std::string, std::string> zones_;  // the last "TZ=" text by source
  std::set<std::string> taken_;
};

}  // namespace

std::vector<std::string> findDataLogs(const std::vector<std::string>& inputs, std::ostream& err,
                                      ReadStats& stats) {
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    platform::PathInfo info;
    if (platform::pathInfo(input, info) == 0 && info.isDirectory) {
      const std::size_t before = files.size();
      searchFolder(input, 0, files, err, stats);
      if (files.size() == before) {
        err << kProgram << "folder \"" << input << "\" holds no data logs (files named "
            << "<prefix>-<source>-<YYYYMMDD>.<suffix>)\n";
        ++stats.problems;
      }
    } else {
      // A file, or a name that is not there: reading it says which.
      files.push_back(input);
    }
  }
  return files;
}

ReadStats readDataLogs(const std::vector<std::string>& files, const ReadOptions& options,
                       EventSink& sink, std::ostream& err, ReadStats stats) {
  Reader(options, sink, err, stats).run(files);
  return stats;
}

}  // namespace Quorin::report
