#include "collector/debug_line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file/basic_file.h"

namespace Quorin {

namespace {

constexpr std::int64_t kChunkSize = 64 * 1024;
// The bytes already passed that stay in memory when the next chunk is read: the lines of
// the last time and the bytes before a resume position are mostly among them.
constexpr std::size_t kKeep = 8 * 1024;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

inline bool isAsciiBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// A following line starts a line of its own when its first colon or blank is a colon
// (a time of day such as "9:05:03" comes first); otherwise it continues the line before.
bool startsNewLine(const std::string& line) {
  for (char c : line) {
    if (c == ':') return true;
    if (isAsciiBlank(c)) return false;
  }
  return false;
}

bool opensMoreThanItCloses(const std::string& line) {
  std::ptrdiff_t open = 0;
  for (char c : line) {
    if (c == '(') ++open;
    if (c == ')') --open;
  }
  return open > 0;
}

// The server lists the features it serves after "Server started on <host> for:", and
// the list may go on in lines that follow: the line is not complete until another
// line starts.
bool mayStillContinue(const std::string& line) {
  const auto at = line.find(") Server started on ");
  return at != std::string::npos && line.find(" for:", at) != std::string::npos;
}

}  // namespace

void trimAsciiBlanks(std::string& s) {
  std::size_t end = s.size();
  while (end > 0 && isAsciiBlank(s[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && isAsciiBlank(s[begin])) ++begin;
  if (end < s.size()) s.resize(end);
  if (begin > 0) s.erase(0, begin);
}

DebugLineReader::DebugLineReader(BasicFile& file) : file_(&file) {
  chunkOffset_ = std::max<std::int64_t>(0, file.position());
  heldStart_ = chunkOffset_;
}

DebugLineReader::DebugLineReader(std::string_view bytes, std::int64_t offset)
    : file_(nullptr), chunk_(bytes), chunkOffset_(offset), eof_(true), heldStart_(offset) {}

bool DebugLineReader::buffered(std::int64_t from, std::int64_t to,
                               std::string_view& bytes) const {
  if (from < chunkOffset_ || to < from ||
      to > chunkOffset_ + static_cast<std::int64_t>(chunk_.size())) {
    return false;
  }
  bytes = std::string_view(chunk_).substr(static_cast<std::size_t>(from - chunkOffset_),
                                          static_cast<std::size_t>(to - from));
  return true;
}

bool DebugLineReader::seek(std::int64_t offset) {
  if (!file_) {
    error_ = EINVAL;
    return false;
  }
  if (!file_->seek(offset, BasicFile::kFromStart)) {
    error_ = file_->systemError() ? file_->systemError() : EINVAL;
    return false;
  }
  chunk_.clear();
  chunkPos_ = 0;
  chunkOffset_ = offset;
  eof_ = false;
  hasPending_ = false;
  heldStart_ = offset;
  held_ = false;
  return true;
}

bool DebugLineReader::fill() {
  // Called when the chunk is used up (never in memory mode, which starts at the end).
  const std::size_t keep = std::min(chunk_.size(), kKeep);
  chunkOffset_ += static_cast<std::int64_t>(chunk_.size() - keep);
  chunk_.erase(0, chunk_.size() - keep);
  chunkPos_ = keep;
  if (!file_->readAppend(chunk_, kChunkSize)) {
    // A read error (a network share that went away) must end the log as a failure, not
    // look like the end of the file.
    chunk_.resize(keep);
    error_ = file_->systemError() ? file_->systemError() : EIO;
    return false;
  }
  // A read that returns nothing ends the file, also when the file shrank since it was
  // opened.
  eof_ = chunk_.size() == keep;
  return true;
}

DebugLineReader::Physical DebugLineReader::readPhysical(std::string& out, std::int64_t& start,
                                                        bool& terminated) {
  for (;;) {
    out.clear();
    terminated = false;
    start = chunkOffset_ + static_cast<std::int64_t>(chunkPos_);
    for (;;) {
      if (chunkPos_ == chunk_.size()) {
        if (eof_) break;
        if (!fill()) return Physical::kError;
        if (eof_) break;
      }
      const char* begin = chunk_.data() + chunkPos_;
      const std::size_t count = chunk_.size() - chunkPos_;
      // A line ends at a line feed, at a carriage return and line feed, or at a carriage
      // return alone (some servers end their lines so).
      const char* nl = static_cast<const char*>(std::memchr(begin, '\n', count));
      const std::size_t span = nl ? static_cast<std::size_t>(nl - begin) : count;
      const char* cr = static_cast<const char*>(std::memchr(begin, '\r', span));
      if (cr) {
        out.append(begin, cr);
        std::size_t used = static_cast<std::size_t>(cr - begin) + 1;
        // The line feed of a CR LF; one that the next chunk brings reads as an empty line.
        if (used < count && begin[used] == '\n') ++used;
        chunkPos_ += used;
        terminated = true;
        break;
      }
      if (nl) {
        out.append(begin, nl);
        chunkPos_ += span + 1;
        terminated = true;
        break;
      }
      out.append(begin, count);
      chunkPos_ += count;
    }
    if (out.empty() && !terminated) return Physical::kEnd;
    // Servers restarted by some tools write a byte-order mark at each start, so one can
    // begin any line; it is no text of the line.
    if (out.size() >= 3 && out[0] == kByteOrderMark[0] && out.compare(0, 3, kByteOrderMark) == 0) {
      out.erase(0, 3);
    }
    std::size_t lead = 0;
    while (lead < out.size() && isAsciiBlank(out[lead])) ++lead;
    if (lead == out.size()) continue;  // empty or blank-only: no line
    if (lead > 0) out.erase(0, lead);
    return Physical::kLine;
  }
}

DebugLineReader::Result DebugLineReader::next(std::string& line) {
  if (held_) return Result::kEnd;
  std::int64_t start = 0;
  bool terminated = true;
  if (hasPending_) {
    line.swap(pending_);
    start = pendingStart_;
    terminated = pendingTerminated_;
    hasPending_ = false;
  } else {
    switch (readPhysical(line, start, terminated)) {
      case Physical::kError:
        return Result::kError;
      case Physical::kEnd:
        heldStart_ = chunkOffset_ + static_cast<std::int64_t>(chunkPos_);
        return Result::kEnd;
      case Physical::kLine:
        break;
    }
  }
  auto hold = [&] {
    held_ = true;
    hasPending_ = false;
    heldStart_ = start;
    return Result::kEnd;
  };
  if (!terminated && holdBack_) return hold();
  for (;;) {
    std::int64_t nextStart = 0;
    bool nextTerminated = true;
    Physical r = readPhysical(pending_, nextStart, nextTerminated);
    if (r == Physical::kError) return Result::kError;
    if (r == Physical::kEnd) {
      // The server wraps a long message onto a following line, and a parenthesis left
      // open says the message goes on there: a last line like that waits for the rest.
      if (holdBack_ && (opensMoreThanItCloses(line) || mayStillContinue(line))) return hold();
      heldStart_ = chunkOffset_ + static_cast<std::int64_t>(chunkPos_);
      break;
    }
    bool fresh = startsNewLine(pending_);
    // An unfinished last line that does not yet show that it starts a line of its own
    // may still turn out to continue this one.
    if (!nextTerminated && holdBack_ && !fresh) return hold();
    if (fresh) {
      hasPending_ = true;
      pendingStart_ = nextStart;
      pendingTerminated_ = nextTerminated;
      break;
    }
    while (!line.empty() && isAsciiBlank(line.back())) line.pop_back();
    if (!line.empty() && line.back() == '\\') {
      line.pop_back();
    } else {
      line.push_back(' ');
    }
    line += pending_;
  }
  trimAsciiBlanks(line);
  lineStart_ = start;
  return Result::kLine;
}

}  // namespace Quorin
