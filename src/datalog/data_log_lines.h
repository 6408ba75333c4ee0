// The lines of a data log as the verifier reads them: the texts that mark a section's
// parts, a reader that splits a file's bytes into lines with one line of look-ahead, and
// the tests that tell a line's kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Quorin::datalog {

constexpr std::string_view kLogVersionKey = "LogVersion=";
constexpr std::string_view kTypeKey = "Type=";
constexpr std::string_view kTypeValue = "flexlog";
constexpr std::string_view kTimeKey = "Time=";
constexpr std::string_view kZoneKey = "TZ=";
constexpr std::string_view kProductKey = "Product=";
constexpr std::string_view kServerKey = "Server=";
constexpr std::string_view kCustomerKey = "CustomerID=";
constexpr std::string_view kStartKey = "Start=";
constexpr std::string_view kFeaturesLine = "FEATURES:";
constexpr std::string_view kDataLine = "DATA:";
constexpr std::string_view kEndKey = "@END=";
constexpr std::string_view kChecksumPrefix = "C2(S2):";
constexpr std::size_t kChecksumLength = kChecksumPrefix.size() + 32;

struct Line {
  std::string text;
  std::int64_t number = 0;  // from 1
  bool ended = false;       // followed by "\n"
};

// Hands out the bytes of a file in pieces: false on a read error (with `error` set), an
// empty piece at the end.
using PieceSource = std::function<bool(std::string& piece, std::string& error)>;

// Splits the pieces into lines, with one line of look-ahead. Not thread-safe.
class LineReader {
 public:
  explicit LineReader(PieceSource source) : source_(std::move(source)) {}

  // The next line without taking it; null at the end of the input or after a read error.
  // The pointer is valid until the next take().
  const Line* peek();
  // Takes the next line; only after peek() gave one.
  Line take();
  // Whether the last line taken ended with "\n" (only the file's last line may not).
  bool lastEnded() const { return lastEnded_; }
  // Lines read so far.
  std::int64_t count() const { return count_; }
  // Why reading stopped early; empty when the input was read to its end.
  const std::string& error() const { return error_; }

 private:
  std::optional<Line> readLine();

  PieceSource source_;
  std::string buffer_;
  std::size_t start_ = 0;    // first byte of the next line
  std::size_t scanned_ = 0;  // bytes already searched for "\n"
  bool atEnd_ = false;
  bool failed_ = false;
  bool lastEnded_ = true;
  std::optional<Line> next_;
  std::int64_t count_ = 0;
  std::string error_;
};

// Digits only (at least one).
bool isDigits(std::string_view s);
// A decimal number as the writer prints one: digits with an optional minus sign.
bool isDecimal(std::string_view s);
// "@END=" and a decimal number.
bool isTrailer(std::string_view s);
// Five fields joined by ":": three texts (which may be empty or hold ":" themselves) and
// two decimal integers.
bool isFeatureLine(std::string_view s);
// "C2(S2):" and 32 upper-case hexadecimal digits.
bool isChecksumLine(std::string_view s);
// Any line of a section's header, in or out of its place.
bool isHeaderLine(std::string_view s);
// A line quoted for a message: in double quotes, control bytes and bytes above 0x7E
// escaped, cut after 60 bytes.
std::string shown(std::string_view text);

}  // namespace Quorin::datalog
