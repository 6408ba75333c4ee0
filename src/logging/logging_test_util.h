// Helpers shared by the logging tests: a sink that keeps lines in memory and a pinned
// time zone, so line texts can be compared byte for byte.
#pragma once

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "logging/log_messenger.h"
#include "platform/environment_variables.h"
#include "time/time_zone.h"

namespace Quorin::testing {

class MemoryAgent : public LoggerAgent {
 public:
  std::string describe() const override { return "memory"; }
  bool write(const std::string& line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    return accept_;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  void setAccept(bool accept) { accept_ = accept; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool accept_ = true;
};

// Local time = UTC for the whole test binary.
inline void pinUtc() {
  platform::setEnvironmentVariable("TZ", "UTC");
  platform::unsetEnvironmentVariable("QUORIN_TZ");
  TimeZone::resetDefaultForTests();
}

}  // namespace Quorin::testing
