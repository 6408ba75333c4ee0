// The separator the program writes into paths it builds. When a path is split, both "\"
// and "/" count as separators on every platform.
#pragma once

namespace Quorin {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

inline constexpr bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace Quorin
