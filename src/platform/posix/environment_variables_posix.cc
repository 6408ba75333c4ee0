/*
 * POSIX setenv and unsetenv, with each failure returned as its errno value and success as 0.
 */
#include <cerrno>
#include <cstdlib>

#include "platform/environment_variables.h"

namespace Quorin::platform {

int setEnvironmentVariable(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0 ? 0 : errno;
}

int unsetEnvironmentVariable(const std::string& name) {
  return ::unsetenv(name.c_str()) == 0 ? 0 : errno;
}

}  // namespace Quorin::platform
