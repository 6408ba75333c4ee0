// The low-level registry: keys named by a root key and a path, holding typed values.
// The program's modules keep their settings here (installation and configuration
// directories, start-up logging values, rotation counters). On POSIX the registry is a
// text file, $QUORIN_REGISTRY or /etc/quorin/registry; on Windows it is the system's own.
// Callers above this layer use the module-key functions of environment.h instead.
//
// The POSIX file holds sections naming keys, "[HKEY_LOCAL_MACHINE\SOFTWARE\Quorin\Client]",
// and value lines "name=REG_SZ:text" or "name=REG_DWORD:number" (decimal, or hex after
// "0x"); other types ("name=REG_EXPAND_SZ:...", "REG_MULTI_SZ", "REG_BINARY", ...) may
// appear. Blank lines and lines starting with ";" or "#" are ignored; any other line that
// does not have this form is malformed and its value reads as missing. Key and value names
// compare without regard to case, as on Windows. When a value appears twice in a key, the
// last well-formed line counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Quorin {

// Result codes of registry reads.
enum RegistryResult : int {
  kRegistryOk = 0,
  kRegistryOutOfMemory = 1,
  kRegistryMissing = 2,    // key or value missing, or the key cannot be opened
  kRegistryWrongType = 3,  // the value has another type than the one asked for
};

enum class RegistryType { kString, kExpandString, kMultiString, kDword, kOther };

struct RegistryValue {
  RegistryType type = RegistryType::kOther;
  std::string typeName;      // "REG_SZ", "REG_DWORD", ...
  std::string text;          // string types: the text, without trailing NUL bytes
  std::uint32_t number = 0;  // REG_DWORD only
};

// True for the five root-key names ("HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG",
// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"), exactly as written.
bool isRegistryRootName(std::string_view rootName);

// Reads a value as the registry file of the POSIX build writes it, the part after "=":
// "REG_TYPE:data". REG_DWORD data is a decimal or "0x" hexadecimal number up to 32 bits;
// other types keep their text (without trailing NUL bytes), types other than REG_SZ,
// REG_EXPAND_SZ and REG_MULTI_SZ as kOther with their name. False for a malformed value.
bool parseRegistryFileValue(std::string_view rest, RegistryValue& out);

// True when the registry itself is there: on POSIX when its file exists (a machine or
// build tree without one runs on the built-in defaults, and nothing is stored for it);
// always on Windows. Thread-safe.
bool registryPresent();

// True when key `keyPath` (backslash-separated, without leading or trailing backslash)
// exists under `rootName` and can be opened for reading. A key exists when it or any key
// below it is present. Thread-safe.
bool registryKeyExists(std::string_view rootName, std::string_view keyPath);

// Reads value `valueName` of the key. Returns kRegistryOk and fills `out`, or
// kRegistryMissing (no registry, no such key or value, or a malformed line); `out` is left
// untouched on failure. Thread-safe; reads the registry afresh on every call.
RegistryResult registryQueryValue(std::string_view rootName, std::string_view keyPath,
                                  std::string_view valueName, RegistryValue& out);

// Stores `text` as the REG_SZ value `valueName` of the key, creating the key when needed.
// Atomic and safe against other processes writing at the same time: the whole registry is
// replaced at once, and a concurrent writer's values are kept. Returns false and sets
// `*error` (when given) to a text naming the registry and the reason on failure; names or
// texts holding a line break or NUL byte, key paths holding "]", and value names that are
// empty, hold "=", begin with "[", ";" or "#", or begin or end with a blank, cannot be
// stored and are refused. Thread-safe.
bool registryWriteString(std::string_view rootName, std::string_view keyPath,
                         std::string_view valueName, std::string_view text,
                         std::string* error = nullptr);

// Stores `value` with its type (REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ from its text, with
// NUL bytes separating the strings of a REG_MULTI_SZ; REG_DWORD from its number; a kOther
// value whose typeName is "REG_BINARY" from the bytes of its text) as value `valueName` of
// the key, creating the key when needed. Other types are refused. The
// program itself stores strings only; this serves tools and tests that set up a registry.
// Failures as registryWriteString. Thread-safe.
bool registryWriteValue(std::string_view rootName, std::string_view keyPath,
                        std::string_view valueName, const RegistryValue& value,
                        std::string* error = nullptr);

// Creates the key (and the keys above it) when it is not there. Failures as
// registryWriteString. Thread-safe.
bool registryCreateKey(std::string_view rootName, std::string_view keyPath,
                       std::string* error = nullptr);

// Removes the key with every key and value below it. A key that is not there is no
// error. Returns false and sets `*error` (when given) on failure. Thread-safe.
bool registryDeleteTree(std::string_view rootName, std::string_view keyPath,
                        std::string* error = nullptr);

}  // namespace Quorin
