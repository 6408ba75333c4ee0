#include "collector/license_view.h"

#include <algorithm>

#include "collector/log_source.h"
#include "core/strings.h"

namespace Quorin {

std::shared_ptr<LicenseInterface> loadLicenseInterface(const std::string&, std::string&) {
  return nullptr;
}

std::vector<std::string> featureLines(const LogSource&) { return {}; }

std::string customerName(const LogSource&) { return {}; }

std::string sortNameList(const LogSource&, const std::string& list) {
  if (list.find(',') == std::string::npos) return list;
  auto pieces = split(list, ',');
  std::sort(pieces.begin(), pieces.end());
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) joined += ',';
    joined += pieces[i];
  }
  return joined;
}

}  // namespace Quorin
