// Where a reader of data logs takes the checksum key from: a key file or the collector's
// configuration, never the command line (other users of the machine can read that).
#pragma once

#include <optional>
#include <string>

#include "crypto/section_checksum.h"

namespace Quorin::datalog {

// Reads the key file: 64 hexadecimal digits, blanks around them allowed. Returns the
// problem (naming the file, never its content) or nothing when `key` was set.
std::optional<std::string> checksumKeyFromFile(const std::string& path, ChecksumKey& key);

// Reads "loggleaner.datalog.checksum-key" of a collector configuration; leaves `key`
// alone when the configuration has none. Returns the problem or nothing.
std::optional<std::string> checksumKeyFromConfiguration(const std::string& path,
                                                        ChecksumKey& key);

}  // namespace Quorin::datalog
