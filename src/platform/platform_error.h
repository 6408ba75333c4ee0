// The error the platform layer throws when an operating-system facility it depends on
// (the private runtime directory, a named mutex's file) cannot be set up. Its text names
// the object and the system's reason, so callers can log it as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace Quorin {

class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace Quorin
