// The separator the program writes into paths it builds, and the file-name ending of
// programs. When a path is split, both "\" and "/" count as separators on every platform.
#pragma once

namespace Quorin {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr char kExecutableSuffix[] = ".exe";
inline constexpr char kNullDevice[] = "NUL";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr char kExecutableSuffix[] = "";
inline constexpr char kNullDevice[] = "/dev/null";
#endif

inline constexpr bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace Quorin
