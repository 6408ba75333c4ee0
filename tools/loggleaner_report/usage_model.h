// Rebuilds license usage from the events of the data logs, source by source and in time
// order: per source, vendor, feature and period the checkouts, denials, queued requests,
// distinct users, the peak of licenses in use (and when it was first reached) and the
// license-hours; the licenses in use at the end of the data; the users by license-hours.
// State is kept per open checkout and per feature, never per line.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "loggleaner_report/license_event.h"

namespace Quorin::report {

enum class Period { kDay, kHour };

struct UsageRow {
  std::int64_t periodStart = 0;  // UTC seconds
  std::string source, vendor, feature;
  std::int64_t checkouts = 0, denials = 0, queued = 0, users = 0;
  std::int64_t peakInUse = 0;
  std::int64_t peakAt = 0;  // first instant of the period at which the peak was in use
  double licenseHours = 0;
};

// Per source, vendor and feature, at the end of the data.
struct FeatureEnd {
  std::string source, vendor, feature;
  std::int64_t inUse = 0;
  std::int64_t inWithoutOut = 0;  // check-ins whose checkout the data does not hold
};

struct UserHours {
  std::string user;
  double licenseHours = 0;
};

struct UsageOptions {
  Period period = Period::kDay;
  // Rows, user hours and counts only for these UTC instants; earlier events still
  // build the licenses in use.
  std::int64_t from = 0;
  std::int64_t to = INT64_MAX;
};

// Not thread-safe. Feed each source's events and server actions in time order, then
// call endSource().
class UsageModel {
 public:
  explicit UsageModel(const UsageOptions& options) : options_(options) {}

  void event(const std::string& source, const LicenseEvent& e);
  void serverAction(const std::string& source, std::int64_t utc, const ServerAction& action);
  // The source's data ended at `utc` (its newest line): periods are closed there.
  void endSource(const std::string& source, std::int64_t utc);

  // The rows in order of source, vendor, feature and period.
  std::vector<UsageRow> rows() const;
  const std::vector<FeatureEnd>& ends() const { return ends_; }
  // Users by license-hours, most first, at most `count`.
  std::vector<UserHours> topUsers(std::size_t count) const;
  // The newest instant of each source's data.
  const std::map<std::string, std::int64_t>& newest() const { return newest_; }

  std::int64_t periodOf(std::int64_t utc) const;
  std::int64_t periodLength() const { return options_.period == Period::kDay ? 86400 : 3600; }

 private:
  struct Checkout {
    std::string user;
    std::int64_t count;
    std::int64_t since;
  };
  struct Feature {
    std::string source, vendor, feature;
    std::int64_t inUse = 0;
    std::int64_t inWithoutOut = 0;
    std::unordered_map<std::string, std::vector<Checkout>> open;  // by "user@host", oldest first
    bool started = false;
    UsageRow current;
    std::set<std::string, std::less<>> users;
    bool active = false;  // an event in the current period
    std::int64_t lastChange = 0;
  };

  Feature& feature(const std::string& source, std::string_view vendor, std::string_view name);
  void advance(Feature& f, std::int64_t utc);
  void closePeriod(Feature& f, std::int64_t end);
  void emit(const UsageRow& row);
  void returned(const Checkout& c, std::int64_t until);
  void returnAll(Feature& f, std::int64_t utc);
  bool inRange(std::int64_t utc) const { return utc >= options_.from && utc < options_.to; }

  UsageOptions options_;
  std::unordered_map<std::string, Feature> features_;  // by source, vendor and feature
  // The last feature looked up: events of one feature often follow each other.
  Feature* last_ = nullptr;
  std::string client_;  // scratch for "user@host"
  std::string key_;     // scratch for a feature's key
  std::vector<UsageRow> rows_;
  std::vector<FeatureEnd> ends_;
  std::map<std::string, double> userSeconds_;
  std::map<std::string, std::int64_t> newest_;
};

}  // namespace Quorin::report
