#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "license/flex_lic_converter.h"
#include "license/license_test_util.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using testing::TempDir;

// 2020-01-01 00:00:00 UTC.
constexpr int64_t kNow = 1577836800;

FlexLicConverter consolidated(const std::vector<std::string>& texts, int64_t now = kNow) {
  TempDir dir;
  FlexLicConverter cvt;
  for (size_t i = 0; i < texts.size(); ++i) {
    cvt.setFileName(dir.write("f" + std::to_string(i) + ".lic", texts[i]));
    cvt.setFileText(texts[i]);
    cvt.parse();
  }
  cvt.consolidate(now);
  return cvt;
}

// "name licenses/ppu/customer/version" per node of "increments".
std::string totals(const FlexLicConverter& cvt) {
  std::string out;
  for (const Node& n : cvt.cursor().child("increments").children()) {
    if (!out.empty()) out += " | ";
    out += n.name() + " " + n.attribute("licenses") + "/" + n.attribute("ppu") + "/" +
           n.attribute("customer") + "/" + n.attribute("version");
  }
  return out;
}

TEST(ConsolidationTest, Totals) {
  const std::string a5 = "INCREMENT f v 1.0 permanent 5 ISSUED=1-jan-2015 SIGN=A\n";
  const std::string b3 = "INCREMENT f v 2.0 permanent 3 ISSUED=1-jan-2015 SIGN=B\n";
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string expected;
  } cases[] = {
      {"two increments add up", {a5 + b3}, "f 8/0//1.0"},
      {"the same file twice counts once", {a5 + b3, a5 + b3}, "f 8/0//1.0"},
      {"one node per feature, ascending names",
       {"FEATURE zz v 1 permanent 1 SIGN=Z\nFEATURE Ab v 1 permanent 2 SIGN=Y\n" + a5},
       "Ab 2/0//1 | f 5/0//1.0 | zz 1/0//1"},
      {"supersede restarts the totals; earlier lines skipped, same day adds",
       {"INCREMENT f v 1 permanent 5 ISSUED=1-jan-2014 SIGN=A\n"
        "INCREMENT f v 2 permanent 7 SUPERSEDE ISSUED=1-feb-2014 SIGN=B\n"
        "INCREMENT f v 3 permanent 2 ISSUED=1-feb-2014 SIGN=C\n"},
       "f 9/0//2"},
      {"an expired line adds nothing",
       {"INCREMENT f v 1 1-jan-2019 5 SIGN=A\nINCREMENT f v 1 1-jan-2021 3 SIGN=B\n"},
       "f 3/0//1"},
      {"an expired superseding line still restarts the totals",
       {"INCREMENT f v 1 permanent 5 ISSUED=1-jan-2014 SIGN=A\n"
        "INCREMENT f v 2 1-jan-2019 7 SUPERSEDE ISSUED=1-feb-2014 SIGN=B\n"},
       "f 0/0//2"},
      {"year 0 never expires", {"INCREMENT f v 1 01-jan-0000 5 SIGN=A\n"}, "f 5/0//1"},
      {"short year 0 never expires", {"INCREMENT f v 1 1-jan-0 5 SIGN=A\n"}, "f 5/0//1"},
      {"dates beyond 2038 are in the future",
       {"INCREMENT f v 1 1-jun-2038 5 SIGN=A\n"},
       "f 5/0//1"},
      {"uncounted reads as 0", {"FEATURE f v 1 permanent uncounted SIGN=A\n"}, "f 0/0//1"},
      {"vendor string customer and ppu",
       {"INCREMENT f v 1 permanent 2 VENDOR_STRING=\"customer:ACME ppu:4\" SIGN=A\n"
        "INCREMENT f v 1 permanent 1 VENDOR_STRING=ppu:3 SIGN=B\n"},
       "f 3/7/ACME/1"},
      {"counts too large to add stay at the largest number",
       {"INCREMENT f v 1 permanent 9223372036854775807 VENDOR_STRING=ppu:9223372036854775807 "
        "SIGN=A\n"
        "INCREMENT f v 1 permanent 9223372036854775807 VENDOR_STRING=ppu:9223372036854775807 "
        "SIGN=B\n"},
       // The largest long: 64 bits on POSIX, 32 on Windows.
       "f " + std::to_string(std::numeric_limits<long>::max()) + "/" +
           std::to_string(std::numeric_limits<long>::max()) + "//1"},
      {"a node's own customer wins over the vendor string",
       {"INCREMENT f v 1 permanent 2 VENDOR_STRING=customer:X SIGN=A\n"},
       "f 2/0/X/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(totals(consolidated(c.files)), c.expected);
  }
}

TEST(ConsolidationTest, GroupOfDuplicatesOnlyAndLastNodeAttributes) {
  // The signatures are remembered for the converter's life, so a second consolidation
  // of the same lines sees only duplicates.
  TempDir dir;
  FlexLicConverter cvt;
  const std::string text =
      "INCREMENT f v 1 permanent 2 VENDOR_STRING=customer:C ISSUED=3-mar-2015 SIGN=A\n";
  cvt.setFileName(dir.write("a.lic", text));
  cvt.setFileText(text);
  cvt.parse();
  cvt.consolidate(kNow);
  Node f = cvt.cursor().child("increments=>f");
  EXPECT_EQ(f.attribute("licenses"), "2");
  EXPECT_EQ(f.attribute("customer"), "C");
  EXPECT_FALSE(f.hasAttribute("VENDOR_STRING"));
  EXPECT_EQ(f.attribute("ISSUED"), "3-mar-2015");  // other attributes stay
  EXPECT_EQ(cvt.seenSignatures().count("A"), 1u);

  cvt.parse();  // the same file again: a second root name, the same sections
  cvt.consolidate(kNow);
  EXPECT_EQ(totals(cvt), "f 0/0//-1");
}

TEST(ConsolidationTest, OnlyFromTheRoot) {
  TempDir dir;
  FlexLicConverter cvt;
  cvt.consolidate(kNow);  // void cursor: nothing happens
  EXPECT_TRUE(cvt.cursor().isVoid());
}

TEST(ConsolidationTest, LicenseDates) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"", 0},
      {"1-jan-1970", 0},
      {"17-Sep-2014", 1410912000},
      {"31-feb-2016", 1456704000},  // clamped to Feb 29
      {"1-xyz-2000", 946684800},    // unknown month: January
      {"permanent", 0},
      {"12-dec-1969", 29808000},  // the year reads as 1970
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(licenseDate(c.text), c.expected);
  }
  EXPECT_EQ(licenseDate("01-jan-0000"), 0);
  EXPECT_GT(licenseDate("1-jan-2100"), licenseDate("31-dec-2037"));
}

// Our own license file: a repeated increment counts once, an expired one adds nothing,
// an expiry in year 0 never expires, a superseding increment restarts its feature's
// totals, the vendor string gives the customer and ppu, two vendors' increments of one
// feature add up.
TEST(ConsolidationTest, BundledLicenseFile) {
  FlexLicConverter cvt =
      testing::parseLicense(testing::bundledFixture("licenses/site-two-vendors.lic"));
  cvt.consolidate(kNow);
  EXPECT_EQ(totals(cvt),
            "gui 15/0//1.01 | mesher 5/0//8.4 | plotter 8/0//3.5 | solver 6/0//2019.1 | "
            "solver_suite 10/2/Acme/2019.1 | viewer 0/0//1.0");
}

// Real license files as a reader sees them.
TEST(ConsolidationTest, RealLicenseFiles) {
  LG_SKIP_WITHOUT_SHARED(testing::sharedFixture("real/licenses"));
  struct Case {
    const char* file;
    int64_t now;
    std::string expected;
  } cases[] = {
      // Before everything expired: the two "gui" increments of two vendors add up.
      {"two-vendors-prime-orbit.lic", 1325376000,
       "gui 60/0//1.01 | jupiter 10/0//2.0 | lib 50/0//1.79 | mars 10/0//2.0 | neptune 0/0//4.0 | "
       "server 50/0//1.6 | sun 1/0//1.0 | venus 10/0//2.0"},
      // A repeated increment and a backup feature that shares a signature count once.
      {"vmwarelm-bad-malformed.lic", kNow,
       "ESX_FULL_BACKUP 0/0//2005.05 | PROD_ESX_FULL 32/0//2005.05 | VC_ESXHOST 32/0//2005.05"},
      // Permanent increments written with an expiry in year 0 keep their counts.
      {"mlm-2016-increments-only.lic", kNow,
       "Control_Toolbox 5/0//35 | Curve_Fitting_Toolbox 1/0//35 | Data_Acq_Toolbox 1/0//35 | "
       "Identification_Toolbox 1/0//35 | MATLAB 5/0//35 | MPC_Toolbox 1/0//35 | "
       "Optimization_Toolbox 1/0//35 | Robust_Toolbox 2/0//35 | SIMULINK 1/0//35 | "
       "Symbolic_Toolbox 5/0//35"},
      // Two identical suite increments count once.
      {"adskflex-2011-package-comment-banners.lic", 1300000000,
       "64300ACD_F 4/0//1.000 | 85732ACDLT_2012_0F 4/0//1.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FlexLicConverter cvt = testing::parseRealLicense(c.file);
    cvt.consolidate(c.now);
    EXPECT_EQ(totals(cvt), c.expected);
  }
}

}  // namespace
}  // namespace Quorin
