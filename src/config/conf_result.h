// The results of configuration look-ups. Every getter of ConfReader returns one of these
// plain integers and writes its output only on CONF_OK, so callers preset their default.
#pragma once

namespace Quorin {

using ConfResult = int;

inline constexpr ConfResult CONF_OK = 0;        // value delivered
inline constexpr ConfResult CONF_NO_VALUE = 1;  // entry (or referenced entry) has an empty type
inline constexpr ConfResult CONF_NOT_FOUND =
    2;  // key or referenced key missing; file unknown to the signature check
inline constexpr ConfResult CONF_WRONG_TYPE = 3;  // entry's type differs from the requested one
inline constexpr ConfResult CONF_BAD_BOOL = 4;    // "Bool" value neither "true" nor "false"
inline constexpr ConfResult CONF_BAD_VALUE = 5;   // invalid "FileName", unparsable "TimeSpan"
inline constexpr ConfResult CONF_UNCLOSED_REFERENCE = 6;  // "${" without a "}" after it
inline constexpr ConfResult CONF_NO_READER = 7;           // getter called without a reader
inline constexpr ConfResult CONF_SIGNATURE_INVALID =
    8;  // "FileName" whose signature does not verify
// The value's references never come to an end: a key is reached again through its own
// expansion (directly or through other entries), or resolving it grows beyond
// ConfReader::kMaxResolvedLength bytes or kMaxReferenceWork steps.
inline constexpr ConfResult CONF_REFERENCE_CYCLE = 9;

}  // namespace Quorin
