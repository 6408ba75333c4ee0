// Test helpers: a converter that has parsed one of the real license files of the shared
// fixtures, named by its file name, and the skip for tests that need those fixtures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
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

// Skips the current test when the shared fixture `path` is absent (a clone of this
// repository alone has no ../shared folder).
#define LG_SKIP_WITHOUT_SHARED(path)                                                      \
  do {                                                                                    \
    if (!std::filesystem::exists(path)) {                                                 \
      GTEST_SKIP() << "shared fixture " << (path)                                         \
                   << " is absent; place the shared folder beside the repository to run " \
                      "this test";                                                        \
    }                                                                                     \
  } while (0)
