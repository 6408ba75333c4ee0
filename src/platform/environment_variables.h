// Setting and removing the process's environment variables, which child processes
// inherit. Not thread-safe: the environment is process-wide and other threads may read it.
#pragma once

#include <string>

namespace Quorin::platform {

// Sets `name` to `value`; on Windows an empty value removes the variable, as the system
// has no empty variables. Returns 0 or the system's error number.
int setEnvironmentVariable(const std::string& name, const std::string& value);
// Removes `name`; removing a variable that is not set succeeds.
int unsetEnvironmentVariable(const std::string& name);

}  // namespace Quorin::platform
