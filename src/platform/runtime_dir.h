// The program's private runtime directory: the place for named-mutex files and
// mailslot sockets shared by the processes of one user. It is $QUORIN_RUNTIME_DIR when
// set, else $XDG_RUNTIME_DIR/quorin, else /tmp/quorin-<uid>.
#pragma once

#include <string>

namespace Quorin {

// Returns the runtime directory with a trailing "/", creating it (mode 0700) when it does
// not exist. The directory must be a real directory (not a symbolic link) owned by the
// effective user; group and other access bits are removed when present. Throws
// PlatformError naming the directory and the problem otherwise. The variables are read on
// every call (nothing is cached), so tests may point it elsewhere. Thread-safe.
std::string runtimeDirectory();

// Turns `name` into a file name that cannot leave a directory: ASCII letters, digits,
// "-" and "_" stay, every other byte becomes "%" and two hex digits (so "/", "\" and "."
// never appear and distinct names stay distinct). Names longer than 200 bytes are cut and
// end in a hash of the whole name. An empty name gives "%".
std::string safeFileName(const std::string& name);

}  // namespace Quorin
