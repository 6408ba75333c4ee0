// The collector's view of a license manager: the status of its features and users, the
// usage records the data-log header lists, and a few helpers the collector asks of it.
// FlexInterface is the FlexNet implementation; the defaults here answer for a manager
// that knows nothing. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Quorin {

// One entry of usageRecords: a user of a feature in the status, or a feature without
// users. Fields that do not apply are empty or 0. A features line of the data-log header
// is kFeature, kVersion and kVendor, then kUsed and kQueued; the collector's customer
// name comes from kCustomer.
struct UsageRecord {
  // Text fields.
  static constexpr size_t kCustomer = 0;      // the feature's customer from the license files
  static constexpr size_t kVendorString = 1;  // the vendor string of the status
  static constexpr size_t kVendor = 2;        // the feature's vendor
  static constexpr size_t kUser = 3;          // the user's name
  static constexpr size_t kFeature = 4;       // the feature name (status key up to "\")
  static constexpr size_t kVersion = 5;       // the feature's version
  static constexpr size_t kHost = 6;          // the user's host
  static constexpr size_t kDisplay = 7;       // the user's display
  // Integer fields.
  static constexpr size_t kIssued = 0;      // licenses issued (2147483647: uncounted)
  static constexpr size_t kInUse = 1;       // licenses in use of the feature
  static constexpr size_t kStart = 2;       // the user's start, seconds since 1970 UTC
  static constexpr size_t kUsed = 3;        // licenses the user holds
  static constexpr size_t kQueued = 4;      // licenses the user waits for
  static constexpr size_t kStatusTime = 5;  // when the status was read, seconds since 1970 UTC

  std::array<std::string, 8> text;
  std::array<int64_t, 6> number{};
};

class LicenseInterface {
 public:
  // The time-out of one run of the license manager's tool.
  static constexpr int kToolTimeoutSeconds = 300;

  virtual ~LicenseInterface() = default;

  // Asks the license manager for its status. `arguments` holds up to three texts: the
  // license-file setting, a feature filter ("feature" or "feature\version", wildcards
  // allowed) and a switch that, when not empty, keys the status by feature and version.
  // `timeoutSeconds` bounds the tool's run; `now` (seconds since 1970 UTC, 0 for the
  // clock) dates the status. False on failure, with lastError() saying why.
  virtual bool refreshStatus(const std::vector<std::string>& arguments,
                             int timeoutSeconds = kToolTimeoutSeconds, int64_t now = 0) = 0;
  // Splits `line` at tab characters into `fields` (replaced); true for 2 or 3 fields.
  virtual bool splitTabbed(const std::string& line, std::vector<std::string>& fields) const = 0;
  // One record per user of each feature of the last status, or one for a feature without
  // users, in key order (empty before any status).
  virtual std::vector<UsageRecord> usageRecords() const = 0;
  // The issued count of a status key, -1 when the key is unknown.
  virtual int64_t issuedCount(const std::string& key) const = 0;
  // The in-use count of a status key, -1 when the key is unknown.
  virtual int64_t secondCount(const std::string& key) const = 0;
  // Licenses free for a status key (issued minus in use), -1 when nothing matches it.
  virtual int64_t freeCount(const std::string& key) const = 0;

  // True when every feature of the status is named in the license files.
  virtual bool allFeaturesKnown() { return false; }
  // Whether the manager offers more than the status above; none does yet.
  virtual bool hasExtendedStatus() const { return false; }
  // The name of the feature that stands for the license files, empty when unknown.
  virtual std::string firstFeatureName() const { return {}; }
  // Sorts the `separator`-separated pieces of `text` in place.
  virtual void sortList(std::string& text, const std::string& separator) const {
    (void)text;
    (void)separator;
  }
  // Keeps a list of strings for the implementation's use.
  virtual void setStrings(std::vector<std::string> strings) { (void)strings; }
};

}  // namespace Quorin
