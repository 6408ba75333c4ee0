// LogGleaner::check: what a run would need of each source, looked at without reading a
// debug log or writing anything (no data log, no status, no run lock).
#include <system_error>

#include "collector/log_gleaner.h"
#include "file/basic_file.h"
#include "file/file_functions.h"
#include "platform/file_system.h"

namespace Quorin {

namespace {

constexpr char kBackupPattern[] = "license_*.log";

// Integer division truncates, so 250 of 1000 gives "25%" and 999 of 1000 gives "99%"; a zero-byte
// log gives "100%".
std::string percent(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? std::to_string(part * 100 / whole) + "%" : "100%";
}

}  // namespace

// Each source gets one output line, built from problems (which make the source count as failing)
// and facts (reported either way). A summary line follows. Returns true only when no source had a
// problem.
bool LogGleaner::check(std::ostream& out) {
  std::size_t withProblems = 0;
  for (const LogSource& source : sources_) {
    std::vector<std::string> problems;
    std::vector<std::string> facts;

    // Stays -1 when the debug log is missing or cannot be opened, so the percentage branch below
    // is skipped for that source.
    std::int64_t logSize = -1;
    platform::PathInfo info;
    if (platform::pathInfo(source.debugFile, info) != 0) {
      problems.push_back("the debug log \"" + source.debugFile + "\" does not exist");
    } else if (BasicFile probe; !probe.open(source.debugFile, BasicFile::kRead)) {
      problems.push_back("the debug log \"" + source.debugFile +
                         "\" cannot be opened for reading (" +
                         std::generic_category().message(probe.systemError()) + ")");
    } else {
      logSize = probe.size();
      facts.push_back("debug log \"" + source.debugFile + "\" readable, " +
                      std::to_string(logSize) + " bytes");
    }

    // An empty backup folder setting means no backup folder is configured, and nothing is listed.
    if (!source.backupDirectory.empty()) {
      try {
        const auto entries = listDirectory(source.backupDirectory, kBackupPattern);
        facts.push_back("backup folder \"" + source.backupDirectory + "\" holds " +
                        std::to_string(entries.size()) + " rotated logs");
      } catch (const std::exception& e) {
        problems.push_back("the backup folder \"" + source.backupDirectory +
                           "\" cannot be listed (" + e.what() + ")");
      }
    }

    const std::string status = statusFileName(source);
    // A missing status file is only a fact, not a problem: the first run locates its own starting
    // point.
    if (!pathExists(status)) {
      facts.push_back("no status yet (the first run finds where to start)");
    } else if (!loadStatus(status)) {
      problems.push_back("the status file \"" + status +
                         "\" cannot be used; delete it to read the debug log afresh");
    } else if (logSize >= 0 && resumePosition_ <= logSize) {
      facts.push_back("status at " + std::to_string(resumePosition_) + " of " +
                      std::to_string(logSize) + " bytes (" + percent(resumePosition_, logSize) +
                      ")");
    } else {
      facts.push_back("status at " + std::to_string(resumePosition_) +
                      " bytes (beyond the debug log: the next run searches for its start)");
    }

    out << "source \"" << source.name << "\": ";
    if (problems.empty()) {
      out << "ok";
    } else {
      ++withProblems;
      out << "PROBLEM: ";
      // Problems are joined by "; " after "PROBLEM: ", and the facts follow, so the source still
      // reports what could be read.
      for (std::size_t i = 0; i < problems.size(); ++i) out << (i ? "; " : "") << problems[i];
    }
    for (const auto& fact : facts) out << "; " << fact;
    out << "\n";
  }
  out << "configuration \"" << configurationFile_ << "\": " << sources_.size()
      << (sources_.size() == 1 ? " active source, " : " active sources, ") << withProblems
      << " with a problem; working directory \"" << workingDirectory_
      << "\" and temporary directory \"" << temporaryDirectory_ << "\" writable" << std::endl;
  return withProblems == 0;
}

}  // namespace Quorin
