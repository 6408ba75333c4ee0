/*
 * Builds the license interface a source uses and derives from its usage records the texts the
 * collector writes: feature lines, a customer name and sorted comma-separated lists. featureLines
 * and customerName give empty results when the source has no interface; sortNameList then sorts by
 * itself.
 */
#include "collector/license_view.h"

#include <set>

#include "collector/log_source.h"
#include "core/strings.h"
#include "license/flex_interface.h"

namespace Quorin {

std::shared_ptr<LicenseInterface> loadLicenseInterface(const std::string& licenseFiles,
                                                       std::string& problem) {
  // Made first so that every path, failures included, returns an interface.
  auto flex = std::make_shared<FlexInterface>();
  // No license files (the key is optional): an interface with an empty feature table.
  if (trim(licenseFiles).empty()) return flex;
  try {
    if (flex->loadLicenseFiles(licenseFiles)) {
      flex->buildFeatureTable();
    } else {
      problem = flex->lastError().empty() ? "no license file could be read" : flex->lastError();
    }
    // Skipped entries are reported even after a successful load, each prefixed "skipped " and
    // joined by "; ".
    for (const auto& skipped : flex->skippedEntries()) {
      if (!problem.empty()) problem += "; ";
      problem += "skipped " + skipped;
    }
  } catch (const std::exception& e) {
    // An exception replaces whatever problem text was gathered before it.
    problem = e.what();
  }
  return flex;
}

std::vector<std::string> featureLines(const LogSource& source) {
  std::vector<std::string> lines;
  if (!source.licenseInterface) return lines;
  for (const auto& r : source.licenseInterface->usageRecords()) {
    // A record for feature "f", version "1", vendor "v" with 3 used and 0 queued gives
    // "f:1:v:3:0".
    lines.push_back(r.text[UsageRecord::kFeature] + ":" + r.text[UsageRecord::kVersion] + ":" +
                    r.text[UsageRecord::kVendor] + ":" +
                    std::to_string(r.number[UsageRecord::kUsed]) + ":" +
                    std::to_string(r.number[UsageRecord::kQueued]));
  }
  return lines;
}

std::string customerName(const LogSource& source) {
  if (!source.licenseInterface) return {};
  // A set, so each customer name appears once and in byte order.
  std::set<std::string> names;
  for (const auto& r : source.licenseInterface->usageRecords()) {
    if (!r.text[UsageRecord::kCustomer].empty()) names.insert(r.text[UsageRecord::kCustomer]);
  }
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ",";
    joined += name;
  }
  source.licenseInterface->sortList(joined, ",");
  if (!names.empty()) joined = source.licenseInterface->firstFeatureName();
  return joined;
}

std::string sortNameList(const LogSource& source, const std::string& list) {
  std::string sorted = list;
  if (source.licenseInterface) {
    source.licenseInterface->sortList(sorted, ",");
  } else if (sorted.find(',') != std::string::npos) {
    auto pieces = split(sorted, ',');
    std::sort(pieces.begin(), pieces.end());
    sorted.clear();
    for (std::size_t i = 0; i < pieces.size(); ++i) sorted += (i ? "," : "") + pieces[i];
  }
  return sorted;
}

}  // namespace Quorin
