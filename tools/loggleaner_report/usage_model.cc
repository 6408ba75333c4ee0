/*
 * Rebuilds the licenses in use from a stream of events, one Feature record per source, vendor and
 * feature, holding open checkouts keyed by "user@host", the count in use and the current period's
 * row. Each event or server action first advances that feature's clock, which closes the periods
 * it leaves and emits their rows, even for quiet periods while licenses stay out, and then applies
 * the change. Each returned checkout adds license-seconds to its user, clipped to the options'
 * range. endSource closes and drops every feature of a source and records what was still out;
 * rows() and topUsers() read the results.
 */
#include "loggleaner_report/usage_model.h"

#include <algorithm>
#include <tuple>

namespace Quorin::report {

namespace {

// The key of a feature in `features_`, built in `key`, whose storage serves call after call.
const std::string& featureKey(std::string& key, const std::string& source,
                              std::string_view vendor, std::string_view name) {
  // NUL bytes between the parts keep ("ab","c") and ("a","bc") apart, as long as the parts hold no
  // NUL.
  key.assign(source).append(1, '\0').append(vendor).append(1, '\0').append(name);
  return key;
}

}  // namespace

std::int64_t UsageModel::periodOf(std::int64_t utc) const {
  const std::int64_t length = periodLength();
  // Floors to the period start, also below zero: with a length of 86400, utc -1 gives -86400.
  return (utc >= 0 ? utc / length : (utc - length + 1) / length) * length;
}

UsageModel::Feature& UsageModel::feature(const std::string& source, std::string_view vendor,
                                         std::string_view name) {
  // A repeat of the last feature skips building the key and the lookup.
  if (last_ && last_->feature == name && last_->vendor == vendor && last_->source == source) {
    return *last_;
  }
  featureKey(key_, source, vendor, name);
  auto it = features_.find(key_);
  const bool added = it == features_.end();
  if (added) it = features_.try_emplace(key_).first;
  last_ = &it->second;
  if (added) {
    it->second.source = source;
    it->second.vendor = vendor;
    it->second.feature = name;
  }
  return it->second;
}

void UsageModel::emit(const UsageRow& row) {
  // A period is kept when its first or its last second is in range.
  if (inRange(row.periodStart) || inRange(row.periodStart + periodLength() - 1)) {
    rows_.push_back(row);
  }
}

// Ends the current period at `end`: the licenses in use until then count towards its
// license-hours.
void UsageModel::closePeriod(Feature& f, std::int64_t end) {
  // The max with 0 keeps an end that lies before lastChange from subtracting hours.
  f.current.licenseHours += static_cast<double>(f.inUse) *
                            static_cast<double>(std::max<std::int64_t>(0, end - f.lastChange)) /
                            3600.0;
  f.lastChange = end;
  f.current.users = static_cast<std::int64_t>(f.users.size());
  // A period with no event and no license in use gives no row.
  if (f.active || f.current.peakInUse > 0) emit(f.current);
}

// Moves the feature's clock to `utc`, closing the periods it leaves; a period passed
// with licenses in use and no events still gets its row.
void UsageModel::advance(Feature& f, std::int64_t utc) {
  const std::int64_t period = periodOf(utc);
  // The first event only opens its period; no hours accrue before it.
  if (!f.started) {
    f.started = true;
    f.current = UsageRow{period, f.source, f.vendor, f.feature};
    f.current.peakAt = period;
    f.lastChange = utc;
    return;
  }
  // The clock never moves back; the caller still applies the event at lastChange.
  if (utc < f.lastChange) return;  // a line a little out of order stays in its period
  if (period > f.current.periodStart) {
    const std::int64_t length = periodLength();
    closePeriod(f, f.current.periodStart + length);
    if (f.inUse > 0) {
      // Each period passed wholly with licenses out gets a full row, as day 1 in the tests gets 1
      // × 24 hours.
      for (std::int64_t p = f.current.periodStart + length; p < period; p += length) {
        UsageRow row{p, f.source, f.vendor, f.feature};
        row.peakInUse = f.inUse;
        row.peakAt = p;
        row.licenseHours = static_cast<double>(f.inUse) * static_cast<double>(length) / 3600.0;
        emit(row);
      }
    }
    f.current = UsageRow{period, f.source, f.vendor, f.feature};
    // The count carried in is the new period's first peak, dated at its start.
    f.current.peakInUse = f.inUse;
    f.current.peakAt = period;
    f.users.clear();
    f.active = false;
    f.lastChange = period;
  }
  f.current.licenseHours +=
      static_cast<double>(f.inUse) * static_cast<double>(utc - f.lastChange) / 3600.0;
  f.lastChange = utc;
}

void UsageModel::returned(const Checkout& c, std::int64_t until) {
  // Clipped to the range: a's 2 licenses from 1h to 3h add 2 × 7200 seconds, which is 4 hours.
  const std::int64_t from = std::max(c.since, options_.from);
  const std::int64_t to = std::min(until, options_.to);
  if (to > from) userSeconds_[c.user] += static_cast<double>(c.count) * static_cast<double>(to - from);
}

void UsageModel::returnAll(Feature& f, std::int64_t utc) {
  for (const auto& [client, checkouts] : f.open) {
    for (const Checkout& c : checkouts) returned(c, utc);
  }
  f.open.clear();
  f.inUse = 0;
}

void UsageModel::event(const std::string& source, const LicenseEvent& e) {
  auto& newest = newest_[source];
  newest = std::max(newest, e.utc);
  Feature& f = feature(source, e.vendor, e.feature);
  advance(f, e.utc);
  // Never before the feature's clock, so a peak is not dated before the time already reached.
  const std::int64_t t = std::max(e.utc, f.lastChange);
  f.active = true;
  switch (e.kind) {
    case EventKind::kOut: {
      client_.assign(e.user).append(1, '@').append(e.host);
      f.open[client_].push_back({std::string(e.user), e.count, e.utc});
      f.inUse += e.count;
      ++f.current.checkouts;
      // The user's name is copied only for the period's first checkout by that user.
      if (f.users.find(e.user) == f.users.end()) f.users.emplace(e.user);
      if (f.inUse > f.current.peakInUse) {
        f.current.peakInUse = f.inUse;
        f.current.peakAt = t;
      }
      break;
    }
    case EventKind::kIn: {
      client_.assign(e.user).append(1, '@').append(e.host);
      auto it = f.open.find(client_);
      if (it == f.open.end()) {
        // Collection started while the license was out: nothing to return.
        ++f.inWithoutOut;
        break;
      }
      // A client's oldest checkout returns first, with the count of its OUT; the IN's own count is
      // not used.
      Checkout c = it->second.front();
      it->second.erase(it->second.begin());
      if (it->second.empty()) f.open.erase(it);
      returned(c, e.utc);
      f.inUse -= c.count;
      break;
    }
    case EventKind::kDenied:
      ++f.current.denials;
      break;
    case EventKind::kQueued:
      ++f.current.queued;
      break;
    case EventKind::kDequeued:
    case EventKind::kUnsupported:
    case EventKind::kUpgrade:
      break;
  }
}

void UsageModel::serverAction(const std::string& source, std::int64_t utc,
                              const ServerAction& action) {
  // kNone lines do not move the source's newest instant either.
  if (action.kind == ServerAction::kNone) return;
  auto& newest = newest_[source];
  newest = std::max(newest, utc);
  // Only features of this source with licenses out are advanced and emptied.
  if (action.kind == ServerAction::kAllReturn) {
    for (auto& [key, f] : features_) {
      if (f.source != source || (f.inUse == 0 && f.open.empty())) continue;
      advance(f, utc);
      returnAll(f, utc);
    }
    return;
  }
  // kClientRemoved touches one client of one feature; an unknown feature or client changes
  // nothing.
  auto found = features_.find(featureKey(key_, source, action.vendor, action.feature));
  if (found == features_.end()) return;
  Feature& f = found->second;
  auto client = f.open.find(action.user + "@" + action.host);
  if (client == f.open.end()) return;
  advance(f, utc);
  // Every checkout of the client returns, as a@h's two do in the timeout test, taking in-use from
  // 3 to 1.
  for (const Checkout& c : client->second) {
    returned(c, utc);
    f.inUse -= c.count;
  }
  f.open.erase(client);
}

void UsageModel::endSource(const std::string& source, std::int64_t utc) {
  auto& newest = newest_[source];
  newest = std::max(newest, utc);
  // In the order of vendor and feature, so the list of licenses in use at the end is.
  std::vector<std::string> keys;
  for (const auto& [key, f] : features_) {
    if (f.source == source) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  for (const std::string& key : keys) {
    auto it = features_.find(key);
    Feature& f = it->second;
    // Features that went quiet are carried to the source's newest instant, so their last periods
    // are filled.
    advance(f, newest);
    closePeriod(f, std::max(f.lastChange, newest));
    // Licenses still out count for their users up to the end but stay in inUse for ends_.
    for (const auto& [client, checkouts] : f.open) {
      for (const Checkout& c : checkouts) returned(c, newest);
    }
    ends_.push_back({f.source, f.vendor, f.feature, f.inUse, f.inWithoutOut});
    // last_ is cleared before the erase, so the fast path in feature() never reaches a removed
    // record.
    if (&f == last_) last_ = nullptr;
    features_.erase(it);
  }
}

std::vector<UsageRow> UsageModel::rows() const {
  std::vector<UsageRow> sorted = rows_;
  // Emission order decides among rows with equal keys.
  std::stable_sort(sorted.begin(), sorted.end(), [](const UsageRow& a, const UsageRow& b) {
    return std::tie(a.source, a.vendor, a.feature, a.periodStart) <
           std::tie(b.source, b.vendor, b.feature, b.periodStart);
  });
  return sorted;
}

std::vector<UserHours> UsageModel::topUsers(std::size_t count) const {
  std::vector<UserHours> users;
  for (const auto& [user, seconds] : userSeconds_) users.push_back({user, seconds / 3600.0});
  // Ties keep userSeconds_'s order; the list is then cut to `count`.
  std::stable_sort(users.begin(), users.end(), [](const UserHours& a, const UserHours& b) {
    return a.licenseHours > b.licenseHours;
  });
  if (users.size() > count) users.resize(count);
  return users;
}

}  // namespace Quorin::report
