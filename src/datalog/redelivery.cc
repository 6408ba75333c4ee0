/*
 * Sets every data log file's sections against one another to find cut sections whose lines were
 * written again. verifyDataLogSet reads the files in dataLogReadingOrder and verifies each with
 * its data lines kept. It hands verified sections to RedeliveryCheck::addVerified and cut sections
 * to addCut, under the file's source key. Only after the last file does it ask deliveredAgain for
 * each recorded cut, because a cut can be matched by sections in later files. addVerified serves
 * only cuts added before it, which is why the reading order matters.
 */
#include "datalog/redelivery.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "datalog/data_log_name.h"

namespace Quorin::datalog {

bool isCutSection(const DataLogSection& section) {
  return section.fault == SectionFault::kMissingTrailer ||
         section.fault == SectionFault::kCutShort ||
         section.fault == SectionFault::kMissingChecksumLine;
}

// Cut ids index cuts_, which only grows, so an id stays valid for deliveredAgain. pending_ lists
// only the ids still waiting for lines.
std::size_t RedeliveryCheck::addCut(const std::string& sourceKey,
                                    DataLines dataLines) {
  cuts_.push_back(Cut{std::move(dataLines)});
  pending_[sourceKey].push_back(cuts_.size() - 1);
  return cuts_.size() - 1;
}

void RedeliveryCheck::addVerified(const std::string& sourceKey,
                                  const DataLines& dataLines) {
  auto found = pending_.find(sourceKey);
  if (found == pending_.end()) return;
  std::vector<std::size_t>& ids = found->second;
  // Each pending cut scans the same verified lines on its own, as a subsequence: a line that is
  // not the awaited one is skipped. Cut lines A, B against verified A, X, B match both.
  for (std::size_t id : ids) {
    Cut& cut = cuts_[id];
    cut.laterSectionSeen = true;
    for (const std::string_view line : dataLines) {
      if (cut.matched == cut.lines.size()) break;
      const std::string_view wanted = cut.lines[cut.matched];
      // The last line of a cut section may have lost its end with the crash.
      const bool last = cut.matched + 1 == cut.lines.size();
      // A last cut line "9:05:0" is matched by "9:05:03 (a) OUT: ...", which starts with it.
      if (line == wanted || (last && line.starts_with(wanted))) ++cut.matched;
    }
  }
  // Fully matched cuts leave the pending list, so later sections skip them. Partly matched cuts
  // keep their count and continue in the next verified section.
  std::erase_if(ids, [this](std::size_t id) { return cuts_[id].matched == cuts_[id].lines.size(); });
  // The map iterator stays valid after erase_if, which changes only the vector it holds.
  if (ids.empty()) pending_.erase(found);
}

bool RedeliveryCheck::deliveredAgain(std::size_t id) const {
  // at() throws for an id that addCut never returned.
  const Cut& cut = cuts_.at(id);
  // A cut without data lines has matched == size from the start; laterSectionSeen makes it count
  // only after a verified section of its source.
  return cut.laterSectionSeen && cut.matched == cut.lines.size();
}

std::string dataLogSourceKey(const std::string& path) {
  DataLogName name;
  return parseDataLogName(path, name) ? name.sourceKey() : path;
}

std::vector<std::size_t> dataLogReadingOrder(const std::vector<std::string>& paths) {
  struct Entry {
    bool named;
    std::string key, day;
    std::size_t index;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    DataLogName name;
    const bool named = parseDataLogName(paths[i], name);
    entries.push_back({named, named ? name.sourceKey() : std::string(),
                       named ? name.dayText() : std::string(), i});
  }
  // Named files come first; unnamed files compare equal to one another, so the stable sort keeps
  // them, and named files with the same key and day, in their given order. The day is compared as
  // text.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.named != b.named) return a.named;
    if (!a.named) return false;
    return std::tie(a.key, a.day) < std::tie(b.key, b.day);
  });
  std::vector<std::size_t> order;
  for (const Entry& e : entries) order.push_back(e.index);
  return order;
}

std::vector<DataLogReport> verifyDataLogSet(const std::vector<std::string>& paths,
                                            const DataLogVerifyOptions& options) {
  std::vector<DataLogReport> reports(paths.size());
  // The check needs every section's lines, whatever the caller asked for.
  DataLogVerifyOptions keeping = options;
  keeping.keepDataLines = true;
  RedeliveryCheck check;
  struct CutRef {
    std::size_t report, section, id;
  };
  std::vector<CutRef> cuts;
  for (std::size_t index : dataLogReadingOrder(paths)) {
    DataLogReport report = verifyDataLog(paths[index], keeping);
    const std::string key = dataLogSourceKey(paths[index]);
    for (std::size_t s = 0; s < report.sections.size(); ++s) {
      DataLogSection& section = report.sections[s];
      if (section.ok()) {
        check.addVerified(key, section.dataLines);
      } else if (isCutSection(section)) {
        cuts.push_back({index, s, check.addCut(key, section.dataLines)});
      }
      // The lines are dropped only after the check has been given them.
      if (!options.keepDataLines) section.dataLines.release();
    }
    // Reports go back to the position of their path, not the reading position.
    reports[index] = std::move(report);
  }
  for (const CutRef& cut : cuts) {
    reports[cut.report].sections[cut.section].deliveredAgain = check.deliveredAgain(cut.id);
  }
  return reports;
}

}  // namespace Quorin::datalog
