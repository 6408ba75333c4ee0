// The cursor under every text scanner: a copy of the scanned text cut into a ring of
// segments, each remembering where its current delimiter match lies. Scanners advance
// by searching a delimiter set in the current segment and splitting the segment after
// the match (`nextScan`), so earlier tokens stay reachable by stepping back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/corelib_exception.h"

namespace Quorin {

// A set of delimiters for Probe::scan: either single characters (every byte of a
// sequence is a delimiter) or whole strings, tried in the order given. A string set
// remembers, per string, where its next occurrence lies, so that repeated forward
// searches over one text stay linear. Not thread-safe; one set per scanner.
class SearchSet {
 public:
  static SearchSet chars(std::string_view chars);
  static SearchSet strings(std::vector<std::string> strings);

  bool isChars() const { return isChars_; }
  const std::vector<std::string>& strings() const { return strings_; }
  bool hasChar(char c) const { return table_[static_cast<unsigned char>(c)]; }
  bool empty() const { return isChars_ ? charCount_ == 0 : strings_.empty(); }

  // The earliest hit in `text` at or after `from` and ending by `end` that is not a
  // consumed one: a hit at `from` is skipped when it is not longer than `consumed`. Hits
  // at one position are taken in set order. Positions are offsets in `text`. Returns
  // false when there is none; else sets `pos` and `len`.
  bool find(std::string_view text, size_t from, size_t end, size_t consumed, size_t& pos,
            size_t& len);

 private:
  struct Cache {
    size_t searchedFrom = std::string_view::npos;  // npos: nothing cached
    size_t hit = std::string_view::npos;           // next occurrence at or after it
    const char* text = nullptr;                    // the text the cache belongs to
  };
  size_t nextOccurrence(size_t index, std::string_view text, size_t from);

  bool isChars_ = true;
  bool table_[256] = {};
  int charCount_ = 0;
  char onlyChar_ = 0;  // the delimiter of a one-character set, searched with memchr
  std::vector<std::string> strings_;
  std::vector<Cache> cache_;
};

class Probe {
 public:
  QUORIN_CORELIB_EXCEPTION(Probe_ProbeIsVoid, QuorinCorelib::Exception,
                           "@probe.next.probe-is-void{Cannot do operation on this void Probe!}");
  QUORIN_CORELIB_EXCEPTION(Probe_NoMoreProbe, QuorinCorelib::Exception,
                           "@probe.next.no-more-probe{No more probe available!}");
  QUORIN_CORELIB_EXCEPTION(
      Probe_NextScanNotReady, QuorinCorelib::Exception,
      "@probe.next-scan.next-scan-not-ready{Probe is not ready to make a new scan. "
      "(start=%, end=%, mark=%, size=%}");
  QUORIN_CORELIB_EXCEPTION(Probe_OutOfMemory, QuorinCorelib::Exception,
                           "@out-of-memory{Out of memory};");

  // A void probe: no text, every operation but the read accessors throws
  // Probe_ProbeIsVoid.
  Probe() = default;
  // Copies `text` and makes the ring [sentinel, one segment over the whole text], the
  // segment current with mark 0 and size 0. Throws Probe_OutOfMemory when the copy
  // cannot be made.
  explicit Probe(std::string_view text);

  // The ring belongs to this probe and is freed with it; probes are not copyable.
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  Probe(Probe&&) = default;
  Probe& operator=(Probe&&) = default;

  bool isVoid() const { return !ring_; }
  // The whole text (empty for a void probe).
  std::string_view text() const;
  size_t start() const { return seg().start; }
  size_t end() const { return seg().end; }
  size_t mark() const { return seg().mark; }
  size_t size() const { return seg().size; }
  // Text from start to start + mark / the `size` characters at start + mark. Both empty
  // for a void probe. The views stay valid while the probe lives.
  std::string_view token() const;
  std::string_view match() const;
  // True when start + mark has reached the segment end.
  bool atEnd() const { return seg().start + seg().mark >= seg().end; }
  // The character at start + mark; only valid when !atEnd().
  char current() const;

  // The current segment's place in the ring (1 = first segment) and a jump back to a
  // place seen before; Probe_NoMoreProbe when `index` is not a segment of the ring.
  size_t index() const { return current_; }
  void moveTo(size_t index);

  bool hasNext() const;
  bool hasPrev() const;
  // Move to the following / preceding segment. Probe_NoMoreProbe past either end of the
  // ring (the sentinel is not a segment), Probe_ProbeIsVoid on a void probe.
  void next();
  void prev();

  // One character on: when the current match has size 1 the mark moves one on; the size
  // becomes 1 (0 once the mark has reached the segment end).
  void scan();
  // One character back with size 1; at mark 0 the size becomes 0.
  void rscan();
  // The mark moves `count` characters on (clamped to the segment end), the size becomes
  // the distance moved; -1 moves to the end of the segment.
  void scan(long count);
  // Searches `set` from the mark (see SearchSet::find). Found: mark at the hit, size its
  // length, returns true. Not found: mark at the segment end, size 0, returns false.
  bool scan(SearchSet& set);

  // Splits: a new segment from after the current match to the end of this one becomes
  // current; every segment that followed is discarded. Probe_NextScanNotReady when the
  // segment has neither token nor match.
  void nextScan();
  // Undoes the last nextScan: drops the current segment and returns to the previous one
  // (nothing happens on the first segment).
  void rerase();
  // Drops the following / preceding segment; the current one takes over its extent.
  void forceErase();
  void rforceErase();

 private:
  struct Segment {
    size_t start = 0, end = 0, mark = 0, size = 0;
  };
  struct Ring {
    std::string text;
    std::vector<Segment> segments;  // [0] is the sentinel
  };
  const Segment& seg() const;
  Segment& segMut(const char* operation);

  std::unique_ptr<Ring> ring_;
  size_t current_ = 0;
};

// The rings are freed with their probes, so there is no process-wide list to clear; this
// stays as the hook a license loader calls before each file, and does nothing.
void clearProbeRings();

}  // namespace Quorin
