/*
 * Implements the delimiter search and the segment ring behind Probe. SearchSet::find finds the
 * nearest delimiter, through a byte table (memchr for a one-character set) or through each
 * string's cached next occurrence. Probe::scan(SearchSet&) passes the segment's mark, end and
 * match size to find and stores the hit as mark and size. nextScan then cuts a new segment after
 * the match. Each mutating call throws Probe_ProbeIsVoid on a void probe.
 */
#include "license/probe.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Quorin {

namespace {

// Throws a default-constructed E whose message is replaced by key.
template <typename E>
[[noreturn]] void raise(const char* key) {
  E e;
  e.setMessage(key);
  throw e;
}

constexpr const char* kVoidText = "{Cannot do operation on this void Probe!}";

// The key carries the operation's name: "scan" gives "@probe.scan.probe-is-void" followed by the
// fixed text.
[[noreturn]] void raiseVoid(const char* operation) {
  Probe::Probe_ProbeIsVoid e;
  e.setMessage(std::string("@probe.") + operation + ".probe-is-void" + kVoidText);
  throw e;
}

}  // namespace

// Only distinct bytes are counted, so "aa" gives charCount_ 1 and the memchr path with onlyChar_
// 'a'. An empty sequence gives an empty set and never reads front().
SearchSet SearchSet::chars(std::string_view chars) {
  SearchSet s;
  s.isChars_ = true;
  for (char c : chars) {
    bool& slot = s.table_[static_cast<unsigned char>(c)];
    if (!slot) ++s.charCount_;
    slot = true;
  }
  if (s.charCount_ == 1) s.onlyChar_ = chars.front();
  return s;
}

SearchSet SearchSet::strings(std::vector<std::string> strings) {
  SearchSet s;
  s.isChars_ = false;
  s.strings_ = std::move(strings);
  s.cache_.resize(s.strings_.size());
  return s;
}

size_t SearchSet::nextOccurrence(size_t index, std::string_view text, size_t from) {
  Cache& c = cache_[index];
  // The text never changes under one scanner, and searches mostly move forward: a hit
  // found from an earlier position is still the next one from any position up to it.
  if (c.text == text.data() && c.searchedFrom != std::string_view::npos && from >= c.searchedFrom &&
      from <= c.hit) {
    // With a cached hit of 40 found from 10, a call from 25 returns 40 without searching, and a
    // call from 41 searches again. A cached npos stays valid for any later start.
    return c.hit;
  }
  c.text = text.data();
  c.searchedFrom = from;
  c.hit = text.find(strings_[index], from);
  return c.hit;
}

bool SearchSet::find(std::string_view text, size_t from, size_t end, size_t consumed, size_t& pos,
                     size_t& len) {
  end = std::min(end, text.size());
  if (isChars_) {
    size_t i = from;
    // A character match is always one byte long, so any consumed match moves the start on by one:
    // a hit at 7 continues at 8.
    if (consumed >= 1) ++i;
    if (charCount_ == 1) {
      // Lines and single delimiters: the common case, and memchr scans far faster.
      if (i >= end) return false;
      const void* hit = std::memchr(text.data() + i, onlyChar_, end - i);
      if (!hit) return false;
      pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
      len = 1;
      return true;
    }
    for (; i < end; ++i) {
      if (hasChar(text[i])) {
        pos = i;
        len = 1;
        return true;
      }
    }
    return false;
  }
  size_t bestPos = std::string_view::npos;
  size_t bestLen = 0;
  for (size_t k = 0; k < strings_.size(); ++k) {
    const std::string& s = strings_[k];
    if (s.empty()) continue;
    size_t hit = nextOccurrence(k, text, from);
    // A hit at from that is no longer than the consumed match is that match again. For consumed 1
    // and string "," the search restarts at from + 1, while a longer string at from is still
    // taken.
    if (hit == from && s.size() <= consumed) hit = nextOccurrence(k, text, from + 1);
    // A later occurrence of the same string would end even further on, so the string offers no
    // hit.
    if (hit == std::string_view::npos || hit + s.size() > end) continue;
    // Strict comparison keeps set order among hits at one position.
    if (bestPos == std::string_view::npos || hit < bestPos) {
      bestPos = hit;
      bestLen = s.size();
    }
  }
  if (bestPos == std::string_view::npos) return false;
  pos = bestPos;
  len = bestLen;
  return true;
}

Probe::Probe(std::string_view text) {
  try {
    ring_ = std::make_unique<Ring>();
    ring_->text.assign(text);
    // A scanner splits its text into a segment per step; room for the steps of one
    // license line spares the regrowth of the list for most texts.
    ring_->segments.reserve(16);
    // Index 0 is the sentinel, so 1 is the first real segment for hasPrev, moveTo and rerase.
    ring_->segments.resize(2);
    ring_->segments[1].end = text.size();
    current_ = 1;
  } catch (const std::bad_alloc&) {
    ring_.reset();
    raise<Probe_OutOfMemory>("@out-of-memory{Out of memory};");
  }
}

const Probe::Segment& Probe::seg() const {
  // Through this all-zero segment, start, end, mark, size and atEnd answer on a void probe instead
  // of throwing.
  static const Segment kVoid;
  return ring_ ? ring_->segments[current_] : kVoid;
}

Probe::Segment& Probe::segMut(const char* operation) {
  if (!ring_) raiseVoid(operation);
  return ring_->segments[current_];
}

std::string_view Probe::text() const {
  return ring_ ? std::string_view(ring_->text) : std::string_view();
}

std::string_view Probe::token() const {
  if (!ring_) return {};
  const Segment& s = seg();
  return std::string_view(ring_->text).substr(s.start, s.mark);
}

std::string_view Probe::match() const {
  if (!ring_) return {};
  const Segment& s = seg();
  size_t at = s.start + s.mark;
  // The length is clipped to the segment, so a size larger than what is left cannot reach past
  // end.
  if (at >= s.end || s.size == 0) return {};
  return std::string_view(ring_->text).substr(at, std::min(s.size, s.end - at));
}

char Probe::current() const { return ring_->text[seg().start + seg().mark]; }

bool Probe::hasNext() const { return ring_ && current_ + 1 < ring_->segments.size(); }
bool Probe::hasPrev() const { return ring_ && current_ > 1; }

void Probe::next() {
  if (!ring_) raiseVoid("next");
  if (!hasNext()) raise<Probe_NoMoreProbe>("@probe.next.no-more-probe{No more probe available!}");
  ++current_;
}

void Probe::prev() {
  if (!ring_) raiseVoid("prev");
  if (!hasPrev()) raise<Probe_NoMoreProbe>("@probe.prev.no-more-probe{No more probe available!}");
  --current_;
}

void Probe::moveTo(size_t index) {
  if (!ring_) raiseVoid("next");
  if (index == 0 || index >= ring_->segments.size()) {
    raise<Probe_NoMoreProbe>("@probe.next.no-more-probe{No more probe available!}");
  }
  current_ = index;
}

void Probe::scan() {
  Segment& s = segMut("scan");
  // The mark moves only past a one-character match inside the segment. With start 0, mark 2, size
  // 1 and end 3, the mark becomes 3 and the size 0.
  if (s.size == 1 && s.start + s.mark < s.end) ++s.mark;
  s.size = s.start + s.mark < s.end ? 1 : 0;
}

void Probe::rscan() {
  Segment& s = segMut("rscan");
  if (s.mark == 0) {
    s.size = 0;
    return;
  }
  --s.mark;
  s.size = 1;
}

void Probe::scan(long count) {
  Segment& s = segMut("scan");
  // With start 0, mark 2 and end 10, room is 8. Count -1 moves all 8, and count 3 moves 3.
  size_t room = s.end - s.start - s.mark;
  size_t moved = count < 0 ? room : std::min(room, static_cast<size_t>(count));
  s.mark += moved;
  s.size = moved;
}

bool Probe::scan(SearchSet& set) {
  Segment& s = segMut("scan");
  size_t pos = 0, len = 0;
  // The current size is passed as consumed, so the previous call's match is not found again.
  if (set.find(ring_->text, s.start + s.mark, s.end, s.size, pos, len)) {
    s.mark = pos - s.start;
    s.size = len;
    return true;
  }
  // With no hit, atEnd turns true, and a following nextScan opens an empty segment at the end.
  s.mark = s.end - s.start;
  s.size = 0;
  return false;
}

void Probe::nextScan() {
  Segment& s = segMut("next-scan");
  // With neither a token nor a match, the split would make no progress, so the four positions are
  // reported instead.
  if (s.mark == 0 && match().empty()) {
    Probe_NextScanNotReady e(
        QuorinCorelib::params(static_cast<long long>(s.start), static_cast<long long>(s.end),
                              static_cast<long long>(s.mark), static_cast<long long>(s.size)));
    throw e;
  }
  Segment fresh;
  // With start 0, mark 5 and size 1, the new segment starts at 6.
  fresh.start = std::min(s.start + s.mark + s.size, s.end);
  fresh.end = s.end;
  // Truncating first makes the new segment follow the current one directly.
  ring_->segments.resize(current_ + 1);
  ring_->segments.push_back(fresh);
  ++current_;
}

void Probe::rerase() {
  if (!ring_) raiseVoid("rerase");
  if (current_ <= 1) return;
  ring_->segments.erase(ring_->segments.begin() + static_cast<long>(current_));
  --current_;
}

void Probe::forceErase() {
  if (!ring_) raiseVoid("force-erase");
  if (!hasNext()) return;
  // The current segment first takes the following one's end, so the text it covered stays in the
  // ring.
  ring_->segments[current_].end = ring_->segments[current_ + 1].end;
  ring_->segments.erase(ring_->segments.begin() + static_cast<long>(current_ + 1));
}

void Probe::rforceErase() {
  if (!ring_) raiseVoid("rforce-erase");
  if (!hasPrev()) return;
  Segment& s = ring_->segments[current_];
  const Segment& p = ring_->segments[current_ - 1];
  // Keep the mark on the same character of the text.
  s.mark += s.start - p.start;
  s.start = p.start;
  ring_->segments.erase(ring_->segments.begin() + static_cast<long>(current_ - 1));
  --current_;
}

void clearProbeRings() {}

}  // namespace Quorin
