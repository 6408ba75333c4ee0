// Where the product is installed, where its configuration lives, and whether this
// program runs as a "Client" or a "Server" module; and the module's registry values.
// The directories come, in a fixed order, from the caller, environment variables, the
// registry and searches of the disk; they are resolved once per process and every
// directory ends with a path separator once set. Nothing here throws: a value that
// cannot be found stays empty. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace Quorin {

// Records the program's path (split into directory and file name; a path without a
// directory takes the running program's own directory, or the current directory when
// that is unknown) and the module type ("Client" for the collector), then resolves the
// environment (initEnvironment).
void setProgramPath(const std::string& programPath, const std::string& moduleType);

// Resolves the directories and the module type; only the first call does any work.
// Order: program path from the running program (when setProgramPath was not called);
// module type from $QuorinModuleType; installation and configuration directories from
// the environment, then from the registry values "InstallDir" and "ConfigurationDir";
// then a search upwards from the program's directory and from the current directory for
// "Configuration" or "etc" (on POSIX not in the file-system root, whose etc is the
// system's); then <install>/Configuration; the installation directory as
// the configuration directory's parent; the module type "Server" when the configuration
// directory holds "server.conf", else "Client"; finally the registry reads again under
// the now known module type.
void initEnvironment();

// The resolved values, empty while unresolved or not found.
std::string getModuleType();
std::string getInstallDir();
std::string getConfDir();
std::string getProgramDir();
std::string getProgramName();

// Makes `rootName` ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", ...) the root key of the
// registry functions below. Returns false and keeps the old root for any other name. The
// root at start is "HKEY_LOCAL_MACHINE".
bool selectRootKey(const std::string& rootName);
std::string selectedRootKey();

// The registry key of a module: "SOFTWARE\" (+ "Wow6432Node\" on 32-bit Windows on a
// 64-bit system) + "Quorin\" + the module type's name (the current module type when
// `moduleType` is empty) when that key exists, else "Resources". $QUORIN_ENV, when set
// and naming a key that exists, replaces all of this. Which module keys exist is probed
// once per process.
std::string moduleRegistryKey(const std::string& moduleType = "");

// Reads a string value (REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ) of the current module's
// key into `out`. References "${name}" to other values of the same key are replaced by
// those values' (expanded) texts; a reference that cannot be read stays as written, and
// so do references nested more than 16 deep. A value whose expansion takes more than 256
// references or grows beyond 32767 characters (one that refers to itself twice, say) is
// unreadable: kRegistryMissing. Returns kRegistryOk, kRegistryMissing or
// kRegistryWrongType; `out` is untouched on failure.
RegistryResult readRegistryString(const std::string& valueName, std::string& out);

// Reads a REG_DWORD value of the current module's key (its 32 bits copied into `out`).
// Same results as readRegistryString.
RegistryResult readRegistryNumber(const std::string& valueName, std::int32_t& out);

// Stores a REG_SZ value under the current module's key, creating the key when needed.
// Returns 0 on success; on failure writes a line beginning "Failed to set key " with the
// key and the value name (never the value) to standard error and returns 1.
int writeRegistryString(const std::string& valueName, const std::string& text);

// Path helpers of the resolution, used by the collector too.
// Separators after the first character become the system separator and runs of them
// collapse to one; the first character is kept, so a network path keeps its two.
std::string normalisePathSeparators(const std::string& path);
// `path` made canonical: "." components dropped, each ".." removing the component
// before it, separators normalised, ending with a separator.
std::string canonicalDirectory(const std::string& path);

// Forgets every resolved value, the selected root and the module-key probes, as at
// process start. For tests only.
void resetEnvironmentForTests();

}  // namespace Quorin
