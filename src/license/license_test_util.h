// Test helper: a converter that has parsed one of the real license files of the shared
// fixtures, named by its file name.
#pragma once

#include <string>

#include "license/flex_lic_converter.h"
#include "support/test_support.h"

namespace Quorin::testing {

inline FlexLicConverter parseRealLicense(const std::string& file) {
  std::string path = sharedFixture("real/licenses/" + file);
  FlexLicConverter cvt;
  cvt.setFileName(path);
  cvt.setFileText(readFile(path));
  cvt.parse();
  return cvt;
}

}  // namespace Quorin::testing
