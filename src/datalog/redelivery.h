// Sections cut short by a crash, and whether their lines were delivered again. A killed
// collection run leaves a section without its trailer; the next run reads the debug log
// again from where the last complete run stopped and writes those lines once more, in a
// complete section of the same source. Such a cut section loses nothing, so readers and
// the verifier need not treat it as a failure; a cut section whose lines were not written
// again still lost data.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datalog/data_log_verifier.h"

namespace Quorin::datalog {

// Whether a section failed the way a crash leaves one: no trailer, cut inside its header
// or a line, or no checksum line after its trailer.
bool isCutSection(const DataLogSection& section);

// Matches the lines of cut sections against the verified sections that follow them,
// source by source. Feed every source's sections in the order they were written (its
// files by day, each file's sections in file order). Memory: the lines of cut sections
// that are not yet matched; verified sections are only looked at. Not thread-safe.
class RedeliveryCheck {
 public:
  // Registers a cut section of the source `sourceKey` with its data lines (the last one
  // may be the cut remains of a line); returns its number for deliveredAgain().
  std::size_t addCut(const std::string& sourceKey, DataLines dataLines);
  // A verified section of the source, written after every cut section added so far.
  // Each pending cut section of that source takes from these lines, in order, the ones it
  // still waits for.
  void addVerified(const std::string& sourceKey, const DataLines& dataLines);
  // Whether every line of cut section `id` appeared again, in its order, in verified
  // sections of the same source added after it (at least one such section for a cut
  // section without data lines).
  bool deliveredAgain(std::size_t id) const;

 private:
  struct Cut {
    DataLines lines;
    std::size_t matched = 0;
    bool laterSectionSeen = false;
  };
  std::vector<Cut> cuts_;
  std::map<std::string, std::vector<std::size_t>, std::less<>> pending_;  // by source
};

// Verifies `paths` as one set: each source's files (by their names, see data_log_name.h)
// are read in day order so that a cut section is matched against what came after it,
// and every cut section whose lines were delivered again gets `deliveredAgain` set. The
// reports come back in the order of `paths`, without data lines unless the options keep
// them. Files whose names are not data-log names each count as a source of their own.
std::vector<DataLogReport> verifyDataLogSet(const std::vector<std::string>& paths,
                                            const DataLogVerifyOptions& options = {});

// The order in which to read `paths` (indexes into it): data-log names grouped by source
// and sorted by day, then the other names in their given order.
std::vector<std::size_t> dataLogReadingOrder(const std::vector<std::string>& paths);
// The source a file belongs to for the matching: directory and stem of a data-log name,
// else the path itself.
std::string dataLogSourceKey(const std::string& path);

}  // namespace Quorin::datalog
