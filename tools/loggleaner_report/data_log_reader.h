// Reads data logs for the report: finds them in folders, verifies every section with the
// checksum key, and hands the license events and server lines of the verified sections,
// each with its UTC instant, to a sink, source by source in time order. Sections that fail
// are named on the error stream and never used; a section cut by a crash is used through
// the later section that delivered its lines again, or named as failed when none did.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/section_checksum.h"
#include "loggleaner_report/license_event.h"

namespace Quorin::report {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `inRange`: the event's day is one of the days asked for.
  virtual void event(const std::string& source, const LicenseEvent& e, bool inRange) = 0;
  virtual void serverAction(const std::string& source, std::int64_t utc,
                            const ServerAction& action) = 0;
  // The source's data ended; `utc` is the instant of its newest line.
  virtual void endSource(const std::string& source, std::int64_t utc) = 0;
};

struct ReadOptions {
  ChecksumKey key = defaultChecksumKey();
  std::vector<std::string> sources;   // wildcard patterns; empty: every source
  std::vector<std::string> features;  // wildcard patterns; empty: every feature
  // UTC days (days since 1970-01-01), inclusive. Files of later days are not read; files
  // of earlier days are read (they tell which licenses were in use when the range
  // starts), their events passed with `inRange` false.
  std::int64_t fromDay = INT64_MIN / 2;
  std::int64_t toDay = INT64_MAX / 2;
  // Called after each file with the files done and the total; may be empty.
  std::function<void(std::size_t done, std::size_t total)> progress;
};

struct ReadStats {
  std::int64_t files = 0, sections = 0, sectionsUsed = 0, sectionsFailed = 0;
  std::int64_t cutDeliveredAgain = 0, events = 0, unknownShapes = 0;
  std::int64_t problems = 0;  // inputs that could not be used: files, folders, sections
};

// The data-log files an input names: the file itself, or every file under a folder (and
// its sub-folders) whose name has the data-log form. Problems (a missing input, a folder
// without data logs) go to `err`, counted in `stats`.
std::vector<std::string> findDataLogs(const std::vector<std::string>& inputs, std::ostream& err,
                                      ReadStats& stats);

// Reads `files` and feeds `sink`. Messages go to `err`, each naming the file.
ReadStats readDataLogs(const std::vector<std::string>& files, const ReadOptions& options,
                       EventSink& sink, std::ostream& err, ReadStats stats = {});

}  // namespace Quorin::report
