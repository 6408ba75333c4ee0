// The lines of a data log as the verifier reads them: the texts that mark a section's
// parts, a reader that splits a file's bytes into lines with one line of look-ahead, and
// the tests that tell a line's kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // The line without its "\n"; when `ended`, the "\n" follows it in memory, so the line
  // and its end can be handed on as one piece (withNewline()).
  std::string_view text;
  std::int64_t number = 0;  // from 1
  bool ended = false;       // followed by "\n"

  std::string_view withNewline() const {
    return ended ? std::string_view(text.data(), text.size() + 1) : text;
  }
};

// Appends the next piece of a file's bytes to `buffer`: false on a read error (with
// `error` set); appends nothing at the end.
using PieceSource = std::function<bool(std::string& buffer, std::string& error)>;

// Splits the pieces into lines, with one line of look-ahead. The lines it hands out are
// views of its buffer, so reading copies no line; a taken line that the buffer is about
// to drop is copied aside first. Not thread-safe.
class LineReader {
 public:
  explicit LineReader(PieceSource source) : source_(std::move(source)) {}

  // The next line without taking it; null at the end of the input or after a read error.
  // The pointer is valid until the next take().
  const Line* peek();
  // Takes the next line; only after peek() gave one. The line is valid until the next
  // take().
  const Line& take();
  // Whether the last line taken ended with "\n" (only the file's last line may not).
  bool lastEnded() const { return lastEnded_; }
  // Lines read so far.
  std::int64_t count() const { return count_; }
  // Why reading stopped early; empty when the input was read to its end.
  const std::string& error() const { return error_; }

 private:
  // Reads the next line into next_; false at the end of the input or on a read error.
  bool readLine();
  // Before the buffer changes: moves the taken line into its own storage.
  void keepTaken();

  PieceSource source_;
  std::string buffer_;
  std::size_t start_ = 0;    // first byte of the next line
  std::size_t scanned_ = 0;  // bytes already searched for "\n"
  bool atEnd_ = false;
  bool failed_ = false;
  bool lastEnded_ = true;
  bool hasNext_ = false;
  Line next_;
  Line taken_;
  std::string takenCopy_;  // the taken line (and its "\n") once the buffer moved on
  std::int64_t count_ = 0;
  std::string error_;
};

// The data lines of a section in one buffer, each line followed by "\n": a section of
// any length costs two allocations that grow, not one per line.
class DataLines {
 public:
  class Iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const DataLines* lines, std::size_t index) : lines_(lines), index_(index) {}
    std::string_view operator*() const { return (*lines_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const DataLines* lines_ = nullptr;
    std::size_t index_ = 0;
  };

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : ends_[i - 1] + 1;
    return std::string_view(bytes_).substr(from, ends_[i] - from);
  }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }
  void push_back(std::string_view line) {
    bytes_.append(line);
    ends_.push_back(bytes_.size());
    bytes_.push_back('\n');
  }
  void clear() {
    bytes_.clear();
    ends_.clear();
  }
  // Gives the memory back.
  void release() {
    std::string().swap(bytes_);
    std::vector<std::size_t>().swap(ends_);
  }
  // The lines as separate strings, for tests and messages.
  std::vector<std::string> strings() const { return {begin(), end()}; }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;  // where each line's "\n" stands in bytes_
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
