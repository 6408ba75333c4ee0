// String helpers with the program's own definitions. A blank is any byte whose value,
// read as a signed char, is at most 32: control characters, the space, and every byte
// 0x80-0xFF. Lower-casing uses the C library's tolower byte by byte. Every component
// that trims, splits or lower-cases uses these, so the rules stay the same everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Quorin {

// True for a byte that counts as blank (signed value at most 32).
inline bool isBlank(char c) { return static_cast<signed char>(c) <= 32; }

// Removes blanks at both ends / at the start / at the end.
std::string trim(std::string_view s);
std::string trimLeft(std::string_view s);
std::string trimRight(std::string_view s);

// Lower-cases every byte with tolower (bytes passed as unsigned char).
std::string toLower(std::string_view s);
void toLowerInPlace(std::string& s);

// Splits at every occurrence of `sep`; "a,,b" gives {"a", "", "b"}, "" gives {""}.
std::vector<std::string> split(std::string_view s, char sep);

// True when `s` starts / ends with `part`.
inline bool startsWith(std::string_view s, std::string_view part) { return s.starts_with(part); }
inline bool endsWith(std::string_view s, std::string_view part) { return s.ends_with(part); }

// Replaces every occurrence of `from` (non-empty) by `to`.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// The C library's decimal conversion (`atol`): leading blanks (isspace), an optional sign,
// digits; no digits gives 0. Out-of-range values saturate instead of being undefined.
long parseLong(std::string_view s);

}  // namespace Quorin
