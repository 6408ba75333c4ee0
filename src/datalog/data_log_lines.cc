/*
 * Splits a stream of text into numbered lines and classifies them for the data-log reader.
 * LineReader pulls pieces from source_ into one buffer, hands out lines as views into it, and
 * reads at most one line ahead. take moves that line to taken_, and before the buffer is compacted
 * the taken line is copied out so its view stays valid. The free functions test a line's shape
 * (trailer, feature, checksum, header) and quote a line for an error reason.
 */
#include "datalog/data_log_lines.h"

#include <algorithm>

namespace Quorin::datalog {

namespace {

// Longest piece of a line quoted in a reason.
constexpr std::size_t kShownLength = 60;

}  // namespace

const Line* LineReader::peek() {
  // Once the source has failed it is never asked again, and peek keeps returning null.
  if (!hasNext_ && !failed_) hasNext_ = readLine();
  return hasNext_ ? &next_ : nullptr;
}

const Line& LineReader::take() {
  peek();
  taken_ = next_;
  hasNext_ = false;
  lastEnded_ = taken_.ended;
  return taken_;
}

void LineReader::keepTaken() {
  const char* begin = buffer_.data();
  // Only a view into buffer_ needs copying; erasing or growing buffer_ would leave it dangling.
  if (taken_.text.data() < begin || taken_.text.data() > begin + buffer_.size()) return;
  takenCopy_.assign(taken_.withNewline());
  // The view keeps its original length, so a copy made with the newline still shows the text
  // without it.
  taken_.text = std::string_view(takenCopy_).substr(0, taken_.text.size());
}

bool LineReader::readLine() {
  for (;;) {
    // The search resumes at scanned_, so bytes already searched for a newline are not searched
    // again.
    const std::size_t newline = buffer_.find('\n', scanned_);
    if (newline != std::string::npos) {
      next_.text = std::string_view(buffer_).substr(start_, newline - start_);
      next_.number = ++count_;
      next_.ended = true;
      start_ = scanned_ = newline + 1;
      return true;
    }
    if (atEnd_) break;
    keepTaken();
    // Keep only the unfinished line before reading on, so the buffer stays one line and
    // one piece long.
    buffer_.erase(0, start_);
    // Everything now in the buffer has been searched, so only the newly read piece is scanned
    // next.
    scanned_ = buffer_.size();
    start_ = 0;
    if (!source_(buffer_, error_)) {
      failed_ = true;
      return false;
    }
    // A source call that adds no bytes marks the end; the loop then breaks to hand out any
    // unterminated last line.
    atEnd_ = buffer_.size() == scanned_;
  }
  // An input that ends in "\n" leaves nothing here, so no empty extra line is produced.
  if (start_ == buffer_.size()) return false;
  next_.text = std::string_view(buffer_).substr(start_);
  next_.number = ++count_;
  next_.ended = false;
  start_ = scanned_ = buffer_.size();
  return true;
}

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isDecimal(std::string_view s) {
  // A lone "-" is rejected because nothing remains to be digits.
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  return isDigits(s);
}

bool isTrailer(std::string_view s) {
  return s.starts_with(kEndKey) && isDecimal(s.substr(kEndKey.size()));
}

bool isFeatureLine(std::string_view s) {
  std::size_t last = s.rfind(':');
  if (last == std::string_view::npos || last == 0) return false;
  // last == 0 is rejected above, so last - 1 cannot wrap. For example, "a:b:c:12:-3" has "12" and
  // "-3" as its last two fields and two colons in "a:b:c", so it is a feature line.
  std::size_t previous = s.rfind(':', last - 1);
  if (previous == std::string_view::npos) return false;
  std::string_view texts = s.substr(0, previous);
  return isDecimal(s.substr(last + 1)) && isDecimal(s.substr(previous + 1, last - previous - 1)) &&
         std::count(texts.begin(), texts.end(), ':') >= 2;
}

bool isChecksumLine(std::string_view s) {
  // Only upper-case hexadecimal digits may follow the prefix, as checksumText writes them.
  return s.size() == kChecksumLength && s.starts_with(kChecksumPrefix) &&
         std::all_of(s.begin() + kChecksumPrefix.size(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool isHeaderLine(std::string_view s) {
  for (std::string_view key : {kLogVersionKey, kTypeKey, kTimeKey, kZoneKey, kProductKey,
                               kServerKey, kCustomerKey, kStartKey}) {
    if (s.starts_with(key)) return true;
  }
  return s == kFeaturesLine || s == kDataLine;
}

std::string shown(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kShownLength; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  // "..." goes after the closing quote, and only when the text was cut at kShownLength characters.
  out += text.size() > kShownLength ? "\"..." : "\"";
  return out;
}

}  // namespace Quorin::datalog
