// What the collector takes from a source's license interface: the data-log features
// lines, the customer name, and the sorting of comma-separated name lists.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Quorin {

class LicenseInterface;
struct LogSource;

// A license interface loaded from `licenseFiles` (";"-separated, possibly empty) with its
// feature table built. No files give an interface with an empty table. Problems (a file
// that cannot be parsed) are described in `problem`; the interface is still returned.
std::shared_ptr<LicenseInterface> loadLicenseInterface(const std::string& licenseFiles,
                                                       std::string& problem);

// One "FEATURES:" line per record of the interface's usage list, in its order: the
// feature name, two further texts and two counts, joined by ":". Empty without an
// interface.
std::vector<std::string> featureLines(const LogSource& source);

// The customer name: the first text field of every record that has one, each name once
// in byte order, joined with ","; when there was any, the interface's first feature name
// answers instead. Empty without an interface or records.
std::string customerName(const LogSource& source);

// Sorts the entries of a comma-separated list ascending (through the source's interface
// when it has one) and joins them again with ",".
std::string sortNameList(const LogSource& source, const std::string& list);

}  // namespace Quorin
