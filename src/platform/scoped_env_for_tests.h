// Test helper: sets or unsets environment variables and restores the old values when it
// goes out of scope. Not thread-safe (the environment is process-wide).
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment_variables.h"

namespace Quorin::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, const char* value) { set(name, value); }
  ScopedEnv(const std::string& name, const std::string& value) { set(name, value); }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->hadValue) {
        platform::setEnvironmentVariable(it->name, it->value);
      } else {
        platform::unsetEnvironmentVariable(it->name);
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // `value` null unsets the variable.
  void set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, old ? old : "", old != nullptr});
    if (value) {
      platform::setEnvironmentVariable(name, value);
    } else {
      platform::unsetEnvironmentVariable(name);
    }
  }
  void set(const std::string& name, const std::string& value) { set(name, value.c_str()); }

 private:
  struct Saved {
    std::string name, value;
    bool hadValue;
  };
  std::vector<Saved> saved_;
};

}  // namespace Quorin::testing
