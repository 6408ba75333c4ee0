// Test helpers: a converter that has parsed one license file, given by its path or, for
// the real license files of the shared fixtures, by its file name.
#pragma once

#include <string>

#include "license/flex_lic_converter.h"
#include "support/test_support.h"

namespace Quorin::testing {

inline FlexLicConverter parseLicense(const std::string& path) {
  FlexLicConverter cvt;
  cvt.setFileName(path);
  cvt.setFileText(readFile(path));
  cvt.parse();
  return cvt;
}

inline FlexLicConverter parseRealLicense(const std::string& file) {
  return parseLicense(sharedFixture("real/licenses/" + file));
}

}  // namespace Quorin::testing
