/*
 * Tests the debug line reader on temporary files and on bytes in memory: the joining of wrapped
 * lines, every kind of line end, byte-order marks, the offset where each line starts, hold-back of
 * what a live server may still be writing, lines longer than a chunk, and the bytes kept behind
 * the current line. Most tests go through readAll, which writes the bytes to a file, seeks, and
 * collects every line with its start and the resume position. Tables of cases run under
 * SCOPED_TRACE, so a failure names its case.
 */
#include "collector/debug_line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "file/basic_file.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using testing::TempDir;

// One pass of the reader: `lines` and `starts` run in parallel, with one entry for each returned
// line.
struct Read {
  std::vector<std::string> lines;
  std::vector<std::int64_t> starts;
  std::int64_t end = -1;  // position() after the last line
  bool heldBack = false;
};

// Each call writes a fresh temporary file, so every read starts with no chunk in memory. `from`
// must be the start of a line, as seek() expects. The loop stops at the first result that is not
// kLine, so kError ends it just as kEnd does.
Read readAll(const std::string& bytes, bool holdBack, std::int64_t from = 0) {
  TempDir tmp;
  BasicFile file;
  EXPECT_TRUE(file.open(tmp.write("debug.log", bytes), BasicFile::kRead));
  DebugLineReader reader(file);
  reader.setHoldBack(holdBack);
  EXPECT_TRUE(reader.seek(from));
  Read r;
  std::string line;
  while (reader.next(line) == DebugLineReader::Result::kLine) {
    r.lines.push_back(line);
    r.starts.push_back(reader.lineStart());
  }
  // Read after the loop, position() is the resume point: the end of the file, or the start of a
  // held-back line.
  r.end = reader.position();
  r.heldBack = reader.heldBack();
  return r;
}

TEST(DebugLineReader, JoinsWrappedLinesAndSkipsEmptyOnes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"plain", "1:00:00 (a) x\n1:00:01 (a) y\n", {"1:00:00 (a) x", "1:00:01 (a) y"}},
      {"a continuation joins with one blank",
       "1:00:00 (a) DENIED: \"f\" u  (Licensed number of \n    users reached. (-4,342))\n",
       {"1:00:00 (a) DENIED: \"f\" u  (Licensed number of users reached. (-4,342))"}},
      {"a backslash joins without a blank", "1:00:00 (a) path c:\\dir\\\nrest\n",
       {"1:00:00 (a) path c:\\dirrest"}},
      {"a colon before the first blank starts a line", "1:00:00 (a) x\n   2:00:00 (b) y\n",
       {"1:00:00 (a) x", "2:00:00 (b) y"}},
      {"a word without colon or blank continues", "1:00:00 (a) for:\n\tFEAT\n",
       {"1:00:00 (a) for: FEAT"}},
      {"empty and CR-only lines are skipped", "1:00:00 (a) x\r\n\r\n\n1:00:01 (a) y\r\n",
       {"1:00:00 (a) x", "1:00:01 (a) y"}},
      {"blank-only lines join as nothing", "1:00:00 (a) x\n   \n1:00:01 (a) y\n",
       {"1:00:00 (a) x", "1:00:01 (a) y"}},
      {"a byte-order mark at the start is dropped", "\xEF\xBB\xBF" "1:00:00 (a) x\n",
       {"1:00:00 (a) x"}},
      {"a byte-order mark at the start of a later line starts a line",
       "9:05:02 (v) OUT: \"f1\" u1@h\n\xEF\xBB\xBF 9:05:03 (v) OUT: \"f2\" u2@h\n"
       "\xEF\xBB\xBF" "9:05:04 (v) IN: \"f1\" u1@h\n",
       {"9:05:02 (v) OUT: \"f1\" u1@h", "9:05:03 (v) OUT: \"f2\" u2@h", "9:05:04 (v) IN: \"f1\" u1@h"}},
      {"a carriage return alone ends a line", "1:00:00 (a) x\r1:00:01 (a) y\r\r1:00:02 (a) z\r",
       {"1:00:00 (a) x", "1:00:01 (a) y", "1:00:02 (a) z"}},
      {"line ends mixed", "1:00:00 (a) x\r\n1:00:01 (a) y\r  cont\n1:00:02 (a) z",
       {"1:00:00 (a) x", "1:00:01 (a) y cont", "1:00:02 (a) z"}},
      {"UTF-8 at the end of a line stays", "1:00:00 (a) OUT: \"M\" Jos\xC3\xA9\n",
       {"1:00:00 (a) OUT: \"M\" Jos\xC3\xA9"}},
      {"NUL bytes stay", std::string("1:00:00 (a) x\0y\n", 16), {std::string("1:00:00 (a) x\0y", 15)}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read without hold-back, so an unterminated last line, as in "line ends mixed", is still
    // returned.
    EXPECT_EQ(readAll(c.bytes, false).lines, c.lines);
  }
}

TEST(DebugLineReader, KnowsWhereEveryLineStartsAndEnds) {
  std::string bytes = "1:00:00 (a) x\n\n1:00:01 (a) y\n  cont\n1:00:02 (a) z\n";
  Read r = readAll(bytes, true);
  ASSERT_EQ(r.lines.size(), 3u);
  // "1:00:00 (a) x\n" takes bytes 0 to 13. The empty line at byte 14 yields nothing, so the second
  // line starts at 15. Its 14 bytes end at 29, and "  cont\n" (7 bytes) joins it without a start
  // of its own, so the third line starts at 36 and the end is 50.
  EXPECT_EQ(r.starts, (std::vector<std::int64_t>{0, 15, 36}));
  EXPECT_EQ(r.end, static_cast<std::int64_t>(bytes.size()));
  // Continuing at a line's start reads that line and the rest.
  Read again = readAll(bytes, true, 15);
  EXPECT_EQ(again.lines, (std::vector<std::string>{"1:00:01 (a) y cont", "1:00:02 (a) z"}));
}

// Each case is read twice: live with hold-back, and whole without it. liveEnd is where the first
// held-back line begins. In "an unfinished first word" the trailing "1" may still continue the
// only whole line, so that line is held too and position() stays at 0.
TEST(DebugLineReader, HoldsBackWhatTheServerIsStillWriting) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> live;  // lines read with hold-back
    std::int64_t liveEnd;           // where the next run continues
    std::vector<std::string> whole;  // lines read from a rotated copy
  } cases[] = {
      {"a last line without line feed", "1:00:00 (a) x\n1:00:01 (a) y", {"1:00:00 (a) x"}, 14,
       {"1:00:00 (a) x", "1:00:01 (a) y"}},
      {"a line whose continuation is unfinished", "1:00:00 (a) x\n1:00:01 (a) y\n   more",
       {"1:00:00 (a) x"}, 14, {"1:00:00 (a) x", "1:00:01 (a) y more"}},
      {"an unfinished line that already shows it starts a line",
       "1:00:00 (a) x\n1:00:01 (a) y\n1:00:0", {"1:00:00 (a) x", "1:00:01 (a) y"}, 28,
       {"1:00:00 (a) x", "1:00:01 (a) y", "1:00:0"}},
      {"an unfinished first word", "1:00:00 (a) x\n1", {}, 0, {"1:00:00 (a) x 1"}},
      {"whole lines", "1:00:00 (a) x\n", {"1:00:00 (a) x"}, 14, {"1:00:00 (a) x"}},
      {"a last line whose message is wrapped", "1:00:00 (a) x\n1:00:01 (a) y (Licensed num\n",
       {"1:00:00 (a) x"}, 14, {"1:00:00 (a) x", "1:00:01 (a) y (Licensed num"}},
      {"lines ended by a carriage return alone", "1:00:00 (a) x\r1:00:01 (a) y\r",
       {"1:00:00 (a) x", "1:00:01 (a) y"}, 28, {"1:00:00 (a) x", "1:00:01 (a) y"}},
      {"a server start whose feature list may go on",
       "1:00:00 (a) x\n1:00:01 (v) Server started on h for:\tf1\tf2\n", {"1:00:00 (a) x"}, 14,
       {"1:00:00 (a) x", "1:00:01 (v) Server started on h for:\tf1\tf2"}},
      {"its list gone on",
       "1:00:00 (a) x\n1:00:01 (v) Server started on h for:\tf1\n\tf2\n1:00:01 (v) EXTERNAL\n",
       {"1:00:00 (a) x", "1:00:01 (v) Server started on h for:\tf1 f2", "1:00:01 (v) EXTERNAL"}, 79,
       {"1:00:00 (a) x", "1:00:01 (v) Server started on h for:\tf1 f2", "1:00:01 (v) EXTERNAL"}},
      {"its rest written", "1:00:00 (a) x\n1:00:01 (a) y (Licensed num\n  ber.)\n",
       {"1:00:00 (a) x", "1:00:01 (a) y (Licensed num ber.)"}, 50,
       {"1:00:00 (a) x", "1:00:01 (a) y (Licensed num ber.)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Read live = readAll(c.bytes, true);
    EXPECT_EQ(live.lines, c.live);
    // In "its list gone on" the offsets are 14 + 40 for the start line, 4 for "\tf2\n" and 21 for
    // the EXTERNAL line, giving 79. That is the file's size: once a later line follows the feature
    // list, nothing is held.
    EXPECT_EQ(live.end, c.liveEnd);
    EXPECT_EQ(readAll(c.bytes, false).lines, c.whole);
  }
}

TEST(DebugLineReader, ReadsLinesOfAMegabyte) {
  std::string big(1 << 20, 'x');
  std::string bytes = "1:00:00 (a) " + big + "\n1:00:01 (a) y\n";
  Read r = readAll(bytes, true);
  ASSERT_EQ(r.lines.size(), 2u);
  // The first line is the 12-byte prefix "1:00:00 (a) " plus the 1 MiB of 'x'. With its line feed
  // it is 13 bytes more than `big`, which is where the second line starts.
  EXPECT_EQ(r.lines[0].size(), big.size() + 12);
  EXPECT_EQ(r.starts[1], static_cast<std::int64_t>(big.size() + 13));
}

TEST(DebugLineReader, EndsLinesAtCarriageReturnsAcrossChunks) {
  // Lines of varying length so that line ends, also the two bytes of a CR LF, fall on
  // the boundaries of the reader's chunks.
  for (const std::string end : {"\r", "\r\n"}) {
    // The trace shows 1 for a carriage return alone and 2 for CR LF.
    SCOPED_TRACE(end.size());
    std::string bytes;
    std::vector<std::string> expected;
    std::vector<std::int64_t> starts;
    // Line lengths vary with i % 89, so across about 200 KiB the line ends, and the split between
    // CR and LF, fall at many different places relative to the chunk boundaries.
    for (int i = 0; bytes.size() < 200 * 1024; ++i) {
      std::string line =
          std::to_string(i % 24) + ":00:00 (a) OUT: \"f\" u" + std::string(i % 89, 'u');
      starts.push_back(static_cast<std::int64_t>(bytes.size()));
      bytes += line + end;
      expected.push_back(line);
    }
    Read r = readAll(bytes, true);
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(r.starts, starts);
    EXPECT_EQ(r.end, static_cast<std::int64_t>(bytes.size()));
  }
}

TEST(DebugLineReader, KeepsTheBytesJustPassedAndReadsLinesFromMemory) {
  // Enough lines of varying length to cross several chunk boundaries.
  std::string bytes;
  for (int i = 0; bytes.size() < 300 * 1024; ++i) {
    bytes += std::to_string(i % 24) + ":00:00 (a) OUT: \"f\" " + std::string(i % 97, 'u') + "\n";
  }
  TempDir tmp;
  BasicFile file;
  ASSERT_TRUE(file.open(tmp.write("debug.log", bytes), BasicFile::kRead));
  DebugLineReader reader(file);
  std::string line;
  int lines = 0, found = 0;
  while (reader.next(line) == DebugLineReader::Result::kLine) {
    ++lines;
    const std::int64_t to = reader.position();
    // The window reaches 4000 bytes before the line start, clamped at 0, and ends where the next
    // line begins.
    const std::int64_t from = std::max<std::int64_t>(0, reader.lineStart() - 4000);
    std::string_view held;
    // buffered() refuses when the window starts before the bytes still kept. Such lines are only
    // counted, while every window it does return must match the file exactly.
    if (reader.buffered(from, to, held)) {
      ++found;
      ASSERT_EQ(held, std::string_view(bytes).substr(from, to - from)) << "line " << lines;
    }
  }
  // Only the lines just after a chunk was read lack their 4000 bytes before.
  EXPECT_GT(found, lines * 9 / 10);
  std::string_view none;
  // After about 300 KiB have been read, the file's first bytes are no longer in memory.
  EXPECT_FALSE(reader.buffered(0, 10, none));

  // A piece of the file read from memory gives the same lines at the same offsets.
  const Read whole = readAll(bytes, false);
  const std::size_t first = 100, last = 120;
  const std::int64_t from = whole.starts[first], to = whole.starts[last];
  DebugLineReader memory(std::string_view(bytes).substr(from, to - from), from);
  for (std::size_t i = first; i < last; ++i) {
    ASSERT_EQ(memory.next(line), DebugLineReader::Result::kLine);
    EXPECT_EQ(line, whole.lines[i]);
    EXPECT_EQ(memory.lineStart(), whole.starts[i]);
  }
  EXPECT_EQ(memory.next(line), DebugLineReader::Result::kEnd);
  EXPECT_EQ(memory.position(), to);
  // A reader over memory has no file to seek in, so seek() returns false even for an offset inside
  // its bytes.
  EXPECT_FALSE(memory.seek(from));
}

}  // namespace
}  // namespace Quorin
