// Temporary files with unguessable names, made so that no other process can have created
// or redirected them first.
#pragma once

#include <string>

namespace Quorin::platform {

// Creates a new, empty file (mode 0600) whose name begins with `prefix`, in $TMPDIR when
// that is set and not empty, else in /tmp, and closes it again. `path` is its full path.
// Returns 0 or the system's error number (then `path` is empty). Thread-safe.
int makeTemporaryFile(const std::string& prefix, std::string& path);

}  // namespace Quorin::platform
