// The C run-time's copy of the environment (getenv) and the system's (inherited by child
// processes) are both updated by _putenv_s.
#include <stdlib.h>

#include "platform/environment_variables.h"

namespace Quorin::platform {

int setEnvironmentVariable(const std::string& name, const std::string& value) {
  return ::_putenv_s(name.c_str(), value.c_str());
}

int unsetEnvironmentVariable(const std::string& name) { return ::_putenv_s(name.c_str(), ""); }

}  // namespace Quorin::platform
