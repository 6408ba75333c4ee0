// Reads a license server's debug log as logical lines: physical lines (ended by a line
// feed, a carriage return and line feed, or a carriage return alone) without their line
// ends and without a byte-order mark at their start, empty lines skipped, wrapped lines joined, the
// result trimmed. The reader and the start searches both read through it, so they see
// and count the same lines, and it knows the byte offset at which every line begins, so
// a run can stop before any line and the next run continue exactly there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Quorin {

class BasicFile;

class DebugLineReader {
 public:
  enum class Result { kLine, kEnd, kError };

  // Reads `file`, which must stay open for the reader's life, from its current position.
  // Not thread-safe.
  explicit DebugLineReader(BasicFile& file);
  // Reads the lines in a copy of `bytes`, which a file held at byte `offset`. The end of
  // the bytes is the end of the file, so they should end where a line ends. seek() refuses.
  DebugLineReader(std::string_view bytes, std::int64_t offset);
  DebugLineReader(const DebugLineReader&) = delete;
  DebugLineReader& operator=(const DebugLineReader&) = delete;

  // With `holdBack`, a last line that has no line feed yet (the server is still writing
  // it) is not returned, and neither is a line that such an unfinished line may still
  // continue, nor a last line that leaves a parenthesis open (a wrapped message whose
  // rest is still to come) or lists the features of a server start (the list may go
  // on in the next line): the reading ends before it and position() stays at its start,
  // so the next run reads it whole. Without it (a rotated copy nobody writes any more) such a line is
  // taken as it is. Default: off.
  void setHoldBack(bool holdBack) { holdBack_ = holdBack; }

  // Continues at byte `offset` of the file (the start of a line), forgetting what was
  // read ahead. False when the file refuses the seek.
  bool seek(std::int64_t offset);

  // The next logical line, never empty: a physical line with the following lines that
  // continue it. A following line continues it when, after its leading blanks, its first
  // colon or blank is a blank, or it has neither; it is appended after one blank, or
  // directly when the line so far ends in a backslash (which is dropped). Blanks here are
  // the bytes up to 32 (control characters and the space); bytes from 0x80 are text, so
  // a UTF-8 name at the end of a line stays whole. A UTF-8 byte-order mark at the start
  // of any physical line is dropped (a server restarted by some tools writes one at each
  // start), so it never makes a line a continuation. kEnd at the end of the file (or before a held-back line);
  // kError when the file cannot be read (error() tells the system's reason).
  Result next(std::string& line);

  // The byte offset at which the line last returned begins.
  std::int64_t lineStart() const { return lineStart_; }
  // The byte offset where the next line begins: after the last line returned, or the
  // start of a held-back line, or the end of the file. The resume position of a run.
  std::int64_t position() const { return hasPending_ ? pendingStart_ : heldStart_; }
  // True once next() returned kEnd because of a held-back line.
  bool heldBack() const { return held_; }
  int error() const { return error_; }

  // The raw bytes of the file from `from` to `to` when they are still in the reader's
  // memory: the reader keeps some of what it has already passed, so the bytes just before
  // the current line can be had without reading the file again. False otherwise.
  bool buffered(std::int64_t from, std::int64_t to, std::string_view& bytes) const;

 private:
  enum class Physical { kLine, kEnd, kError };
  // The next non-empty physical line, its leading blanks removed.
  Physical readPhysical(std::string& out, std::int64_t& start, bool& terminated);
  bool fill();

  BasicFile* file_;  // null when the lines come from memory
  bool holdBack_ = false;

  std::string chunk_;  // what was read last, after up to kKeep bytes read before it
  std::size_t chunkPos_ = 0;
  std::int64_t chunkOffset_ = 0;  // file offset of chunk_[0]
  bool eof_ = false;

  // The physical line read ahead to see whether it continues the current one.
  bool hasPending_ = false;
  std::string pending_;
  std::int64_t pendingStart_ = 0;
  bool pendingTerminated_ = true;

  std::int64_t lineStart_ = 0;
  // Where reading stands when no line is pending: the end of what was consumed, or the
  // start of a held-back line.
  std::int64_t heldStart_ = 0;
  bool held_ = false;
  int error_ = 0;
};

// Trims the bytes up to 32 (control characters and the space) at both ends, in place.
void trimAsciiBlanks(std::string& s);

}  // namespace Quorin
