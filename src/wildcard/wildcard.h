// The program's one text matcher: whole-text patterns in which `*` stands for any run of
// characters (the empty one included) and `?` for exactly one character. Every other
// byte stands for itself (case-sensitive); there is no escape. The matcher scans forward
// and retries a mismatching character only once after a star, so a literal run after a
// star that begins with a repeated prefix can be missed ("*aab" does not match "aaab");
// patterns of the program are written with that in mind.
#pragma once

#include <string>
#include <string_view>

namespace Quorin {

// True when `text` matches `pattern` as a whole. Neither is changed. Allocates only to
// normalise a pattern longer than 256 bytes.
bool matchWildcard(std::string_view pattern, std::string_view text);

// matchWildcard on copies of both lower-cased with tolower.
bool matchWildcardNoCase(std::string_view pattern, std::string_view text);

}  // namespace Quorin
