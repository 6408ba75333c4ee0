// The separator the program writes into paths it builds, and the file-name ending of
// programs. When a path is split, both "\" and "/" count as separators on every platform.
#pragma once

namespace Quorin {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr char kExecutableSuffix[] = ".exe";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr char kExecutableSuffix[] = "";
#endif

inline constexpr bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace Quorin
