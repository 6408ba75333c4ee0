/*
 * Tests BasicFile on temporary files: line reading with carriage returns and buffer edges,
 * positions and seeks while the read buffer runs ahead, quiet stops at the end, kept error
 * numbers, writes in mixed modes, 64-bit offsets and open options that refuse links. Most tests
 * write a file through TempDir, open it, read or write, then check position(), size(), error() and
 * systemError(). readAllLines is the shared reader. It stops on atEnd(), so a file ending in "\n"
 * yields no trailing empty line. Two tests compare real debug logs with a plain byte split, and
 * the link test runs only off Windows.
 */
#include "file/basic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace Quorin {
namespace {

using testing::TempDir;

// Loops on atEnd() rather than on readLine's result, because readLine returns true with an empty
// line at the end; an empty file yields no lines.
std::vector<std::string> readAllLines(BasicFile& file) {
  std::vector<std::string> lines;
  std::string line;
  while (!file.atEnd()) {
    EXPECT_TRUE(file.readLine(line));
    lines.push_back(line);
  }
  return lines;
}

TEST(BasicFile, ReadLineDropsEveryCarriageReturn) {
  // 3000 bytes take three fills of the 1024-byte buffer, so one line must be joined across fills.
  const std::string longLine(3000, 'x');  // spans several buffer fills
  // "a\rb\r\r\nc" drops all three "\r" to give "ab", and "c" is a line without a "\n". In "newline
  // at buffer edge", 1023 bytes plus "\n" fill the first buffer exactly, so the next fill starts
  // with "\r".
  struct {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"lf", "a\nb\n", {"a", "b"}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"cr inside a line", "a\rb\r\r\nc", {"ab", "c"}},
      {"no final newline", "one\ntwo", {"one", "two"}},
      {"empty lines", "\n\r\n\n", {"", "", ""}},
      {"cr only", "\r\r\r", {""}},
      {"long line", longLine + "\r\nz\n", {longLine, "z"}},
      {"newline at buffer edge", std::string(1023, 'q') + "\n\rr", {std::string(1023, 'q'), "r"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BasicFile file;
    ASSERT_TRUE(file.open(dir.write("f", c.content), BasicFile::kRead));
    EXPECT_EQ(readAllLines(file), c.lines);
    // The final position equals the byte count, so no byte was skipped or read twice across fills.
    EXPECT_EQ(file.position(), static_cast<std::int64_t>(c.content.size()));
  }
}

TEST(BasicFile, PositionIsNetOfTheBufferAndSeekOrigins) {
  TempDir dir;
  BasicFile file;
  ASSERT_TRUE(file.open(dir.write("f", "first\r\nsecond\nthird\n"), BasicFile::kRead));
  // 5 + 2 + 6 + 1 + 5 + 1 = 20 bytes; the first line with its "\r\n" ends at 7.
  EXPECT_EQ(file.size(), 20);
  std::string line;
  file.readLine(line);
  EXPECT_EQ(file.position(), 7);  // the whole file sits in the buffer by now
  file.readLine(line);
  EXPECT_EQ(file.position(), 14);

  // Each row reads a line after its seek, so the next row starts from there: -6 from the end is 20
  // - 6 = 14, and after "third" the position is 20 again, so -6 from current is also 14.
  struct {
    std::int64_t offset;
    int origin;
    std::int64_t position;
    const char* next;
  } seeks[] = {
      {7, BasicFile::kFromStart, 7, "second"},
      {-6, BasicFile::kFromEnd, 14, "third"},
      {-6, BasicFile::kFromCurrent, 14, "third"},  // from 20, after reading "third"
      {0, BasicFile::kFromStart, 0, "first"},
  };
  for (const auto& s : seeks) {
    SCOPED_TRACE(s.next);
    ASSERT_TRUE(file.seek(s.offset, s.origin));
    EXPECT_EQ(file.position(), s.position);
    file.readLine(line);
    EXPECT_EQ(line, s.next);
  }
  EXPECT_EQ(line, "first");  // with the rest of the file in the read buffer
  // -100 lands before byte 0 from every origin (at most 20 - 100), so each must fail and keep the
  // position 7 that reading "first" left.
  for (int origin : {BasicFile::kFromStart, BasicFile::kFromEnd, BasicFile::kFromCurrent}) {
    SCOPED_TRACE(origin);
    EXPECT_FALSE(file.seek(-100, origin));
    EXPECT_EQ(file.error(), BasicFile::kErrSeek);
    EXPECT_EQ(file.position(), 7);  // a failed seek moves nothing
  }
  file.readLine(line);
  EXPECT_EQ(line, "second");
  // 3 is no Origin value and is refused as such.
  EXPECT_FALSE(file.seek(0, 3));
  EXPECT_EQ(file.error(), BasicFile::kErrBadOrigin);
}

TEST(BasicFile, ReadExactStopsQuietlyAtTheEnd) {
  TempDir dir;
  const std::string content(2500, 'k');
  BasicFile file;
  ASSERT_TRUE(file.open(dir.write("f", content), BasicFile::kRead));
  std::string out;
  ASSERT_TRUE(file.readExact(out, 200));
  EXPECT_EQ(out, content.substr(0, 200));
  // 2^40 bytes asked with 2300 left: readExact gives what there is and replaces the earlier 200
  // bytes, so the size is 2300, not 2500.
  ASSERT_TRUE(file.readExact(out, 1LL << 40));  // more than there is: no error
  EXPECT_EQ(out.size(), 2300u);
  EXPECT_TRUE(file.atEnd());
  ASSERT_TRUE(file.readExact(out, 10));
  EXPECT_EQ(out, "");
}

TEST(BasicFile, FileCutShortWhileReadingStillEnds) {
  // A server that restarts may empty its log while it is read: the reader must reach an
  // end instead of reading empty lines forever.
  TempDir dir;
  std::string content;
  for (int i = 0; i < 5000; ++i) content += "line " + std::to_string(i) + "\n";
  const std::string path = dir.write("f", content);
  BasicFile file;
  ASSERT_TRUE(file.open(path, BasicFile::kRead));
  std::string line;
  ASSERT_TRUE(file.readLine(line));
  // size() keeps the size taken at opening, so only the read that finds no bytes can make atEnd()
  // true.
  std::filesystem::resize_file(path, 100);
  int lines = 0;
  // The cap of 5000 lines turns an endless loop into a failure instead of a hang.
  while (!file.atEnd() && lines <= 5000) {
    ASSERT_TRUE(file.readLine(line));
    ++lines;
  }
  EXPECT_TRUE(file.atEnd());
  EXPECT_LT(lines, 5000);
  ASSERT_TRUE(file.seek(0, BasicFile::kFromStart));  // a seek starts afresh
  // The seek drops the buffer and its end mark, so atEnd() is false again while size() is still
  // the old value.
  EXPECT_FALSE(file.atEnd());
  ASSERT_TRUE(file.readLine(line));
  EXPECT_EQ(line, "line 0");
}

TEST(BasicFile, ErrorNumbersAreKeptNotThrown) {
  TempDir dir;
  const std::string existing = dir.write("f", "data\n");
  // Mode 7 lies past kReadAppend and fails before the system is asked, so systemError() stays 0;
  // the other rows keep the system's reason.
  struct {
    const char* name;
    std::string path;
    int mode;
    int error;
    int systemError;
  } opens[] = {
      {"mode out of range", existing, 7, BasicFile::kErrBadMode, 0},
      {"missing file", dir.file("none"), BasicFile::kRead, BasicFile::kErrOpenFailed, ENOENT},
      {"directory", dir.path(), BasicFile::kRead, BasicFile::kErrOpenFailed, EISDIR},
      {"missing directory", dir.file("no/f"), BasicFile::kWrite, BasicFile::kErrOpenFailed, ENOENT},
  };
  for (const auto& c : opens) {
    SCOPED_TRACE(c.name);
    BasicFile file;
    EXPECT_FALSE(file.open(c.path, c.mode));
    EXPECT_EQ(file.error(), c.error);
    EXPECT_EQ(file.systemError(), c.systemError);
    EXPECT_FALSE(file.isOpen());
  }

  BasicFile file;
  EXPECT_TRUE(file.open(existing, BasicFile::kClosed));  // mode 0: nothing to do
  std::string out;
  EXPECT_FALSE(file.readLine(out));
  EXPECT_EQ(file.error(), BasicFile::kErrNotOpen);

  ASSERT_TRUE(file.open(existing, BasicFile::kRead));
  // A second open leaves the first stream open: the write below reports kErrNotWritable, not
  // kErrNotOpen.
  EXPECT_FALSE(file.open(existing, BasicFile::kRead));
  EXPECT_EQ(file.error(), BasicFile::kErrAlreadyOpen);
  EXPECT_FALSE(file.write("x"));
  EXPECT_EQ(file.error(), BasicFile::kErrNotWritable);
  EXPECT_FALSE(file.flush());
  EXPECT_EQ(file.error(), BasicFile::kErrNotWritable);
  file.close();

  ASSERT_TRUE(file.open(dir.file("out"), BasicFile::kWrite));
  EXPECT_FALSE(file.readLine(out));
  EXPECT_EQ(file.error(), BasicFile::kErrNotReadable);
  EXPECT_TRUE(file.atEnd());  // write-only files are always at their end
}

TEST(BasicFile, WritesLandWhereTheReaderStands) {
  // The read buffer runs ahead of the caller; a write in "r+b" must go to the caller's
  // position, not to where the stream has read to.
  TempDir dir;
  // 18 bytes: after "line1\n" the caller is at 6 while the buffer has read all 18, so the write
  // must first put the stream back at 6.
  const std::string path = dir.write("f", "line1\nline2\nline3\n");
  BasicFile file;
  ASSERT_TRUE(file.open(path, BasicFile::kReadWrite));
  std::string line;
  file.readLine(line);
  ASSERT_TRUE(file.write("LINE2\n"));
  EXPECT_EQ(file.position(), 12);
  file.readLine(line);
  EXPECT_EQ(line, "line3");
  EXPECT_TRUE(file.atEnd());
  ASSERT_TRUE(file.writeLine("line4"));
  // The overwrite of "line2" stays inside the old 18 bytes; only "line4\n" written at 18 grows the
  // size, to 24.
  EXPECT_EQ(file.size(), 24);
  ASSERT_TRUE(file.close());
  EXPECT_EQ(testing::readFile(path), "line1\nLINE2\nline3\nline4\n");
}

TEST(BasicFile, AppendModesWriteAtTheEnd) {
  TempDir dir;
  const std::string path = dir.write("f", "old\n");
  for (int mode : {BasicFile::kAppend, BasicFile::kReadAppend}) {
    SCOPED_TRACE(mode);
    BasicFile file;
    ASSERT_TRUE(file.open(path, mode));
    // Seeking to the start does not move the write: both modes still append after "old".
    ASSERT_TRUE(file.seek(0, BasicFile::kFromStart));
    ASSERT_TRUE(file.writeLine("m" + std::to_string(mode)));
    ASSERT_TRUE(file.close());
  }
  EXPECT_EQ(testing::readFile(path), "old\nm3\nm6\n");
}

TEST(BasicFile, OffsetsBeyondFourGigabytes) {
  TempDir dir;
  // 5 GiB + 7 = 5368709127, beyond what a 32-bit offset holds.
  const std::int64_t far = (5LL << 30) + 7;  // a sparse file: no disk space is used
  const std::string path = dir.file("sparse");
  {
    BasicFile file;
    ASSERT_TRUE(file.open(path, BasicFile::kReadWriteNew));
    ASSERT_TRUE(file.seek(far, BasicFile::kFromStart));
    // "tail\n" is 5 bytes written at far, so the position and the size both become far + 5.
    ASSERT_TRUE(file.writeLine("tail"));
    EXPECT_EQ(file.position(), far + 5);
    EXPECT_EQ(file.size(), far + 5);
  }
  // The first object was closed by its destructor at the end of the block; this one takes the size
  // from the file.
  BasicFile file;
  ASSERT_TRUE(file.open(path, BasicFile::kRead));
  EXPECT_EQ(file.size(), far + 5);
  ASSERT_TRUE(file.seek(-5, BasicFile::kFromEnd));
  EXPECT_EQ(file.position(), far);
  std::string line;
  ASSERT_TRUE(file.readLine(line));
  EXPECT_EQ(line, "tail");
  EXPECT_TRUE(file.atEnd());
}

TEST(BasicFile, FailedFinalWriteIsReported) {
  LG_SKIP_ON_WINDOWS("no device there that refuses every write as /dev/full does");
  BasicFile file;
  ASSERT_TRUE(file.open("/dev/full", BasicFile::kWrite));
  // The write succeeds because the bytes only reach the stream's buffer; the device refuses them
  // when close flushes.
  EXPECT_TRUE(file.write("buffered, not yet written"));
  EXPECT_FALSE(file.close());
  EXPECT_EQ(file.error(), BasicFile::kErrShortWrite);
  EXPECT_EQ(file.systemError(), ENOSPC);
}

// A debug log read line by line gives what splitting its bytes at "\n" gives, less every
// carriage return.
void expectReadsLikeASplitOfItsBytes(const std::string& path) {
  std::string bytes = testing::readFile(path);
  // An empty file would read as no lines, and bytes.back() below needs a byte.
  ASSERT_FALSE(bytes.empty()) << path;
  std::vector<std::string> expected;
  std::string current;
  for (char c : bytes) {
    if (c == '\n') {
      expected.push_back(current);
      current.clear();
    } else if (c != '\r') {
      current += c;
    }
  }
  // A final "\n" ends the last line without starting another, as readAllLines stops; a last piece
  // without "\n" is still a line, even one left empty by trailing "\r".
  if (bytes.back() != '\n') expected.push_back(current);

  BasicFile file;
  ASSERT_TRUE(file.open(path, BasicFile::kRead));
  EXPECT_EQ(readAllLines(file), expected);
}

TEST(BasicFile, CrLfDebugLogReadsLikeASplitOfItsBytes) {
  expectReadsLikeASplitOfItsBytes(testing::bundledFixture("debuglogs/crlf-utf8-users.log"));
}

TEST(BasicFile, RealDebugLogReadsLikeASplitOfItsBytes) {
  const std::string path =
      testing::sharedFixture("real/debuglogs/msc-2026-mar-crlf-anonymized.log");
  LG_SKIP_WITHOUT_SHARED(path);
  expectReadsLikeASplitOfItsBytes(path);
}

#ifndef _WIN32
TEST(BasicFile, OptionsRefuseLinksAndExistingFiles) {
  // Files written where others may plant a link: neither option writes to its target.
  TempDir tmp;
  const std::string target = tmp.write("target", "precious\n");
  const std::string link = tmp.file("link");
  std::filesystem::create_symlink(target, link);
  const std::string existing = tmp.write("existing", "old\n");
  struct {
    const char* name;
    std::string path;
    int mode;
    unsigned options;
    int systemError;  // 0: opens
  } cases[] = {
      {"append without following a link", link, BasicFile::kAppend, BasicFile::kNoFollow, ELOOP},
      {"read-write without following a link", link, BasicFile::kReadWrite, BasicFile::kNoFollow,
       ELOOP},
      {"new file by a link's name", link, BasicFile::kWrite, BasicFile::kCreateNew, EEXIST},
      {"new file by an existing name", existing, BasicFile::kWrite, BasicFile::kCreateNew, EEXIST},
      {"new file", tmp.file("fresh"), BasicFile::kWrite, BasicFile::kCreateNew, 0},
      {"a plain file without following links", existing, BasicFile::kAppend, BasicFile::kNoFollow,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BasicFile file;
    // open must succeed exactly when no system error is expected, and a refused open must keep
    // ELOOP or EEXIST.
    EXPECT_EQ(file.open(c.path, c.mode, c.options), c.systemError == 0);
    EXPECT_EQ(file.systemError(), c.systemError);
    if (file.isOpen()) {
      EXPECT_TRUE(file.write("x") && file.close());
    }
  }
  // The target keeps its content, so no case wrote through the link.
  EXPECT_EQ(testing::readFile(target), "precious\n");
}
#endif

}  // namespace
}  // namespace Quorin
