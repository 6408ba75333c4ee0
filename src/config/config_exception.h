// The exception of the configuration reader: raised by the parser on a syntax error and
// caught by ConfReader::buildTree, which logs it with the file's line number.
#pragma once

#include <array>

#include "core/exception.h"

namespace Quorin {

inline constexpr int CF_MEM = 0;
inline constexpr int CF_CONF = 1;
inline constexpr int CF_CANNOT_UNCOMPRESS = 2;

inline constexpr std::array<ExceptionCode, 3> kConfigExceptionTable = {{
    {CF_MEM, "CF_MEM", "Out of memory."},
    {CF_CONF, "CF_CONF", "Error in conf file."},
    {CF_CANNOT_UNCOMPRESS, "CF_CANNOT_UNCOMPRESS", "Unable to decompress buffer."},
}};

// Class name "Configuration"; thrown by value, caught by reference.
QUORIN_DEFINE_EXCEPTION(ConfigException, "Configuration", kConfigExceptionTable);

}  // namespace Quorin
