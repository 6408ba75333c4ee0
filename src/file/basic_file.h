// A thin file over a C stream with 64-bit offsets and its own read buffer, for reading
// large logs line by line and appending to data files. It never throws: each operation
// returns whether it worked and keeps an error number that the caller can inspect.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Quorin {

class BasicFile {
 public:
  // Open modes; the numbers are the ones `open` takes.
  enum Mode : int {
    kClosed = 0,
    kRead = 1,          // "rb"
    kWrite = 2,         // "wb"
    kAppend = 3,        // "ab"
    kReadWrite = 4,     // "r+b"
    kReadWriteNew = 5,  // "w+b"
    kReadAppend = 6,    // "a+b"
  };

  // Error numbers kept by error().
  enum Error : int {
    kErrNone = 0,
    kErrNotOpen = 1,
    kErrAlreadyOpen = 2,
    kErrBadMode = 3,
    kErrOpenFailed = 4,
    kErrBadOrigin = 5,
    kErrNotReadable = 6,
    kErrRead = 7,
    kErrNotWritable = 8,
    kErrShortWrite = 9,
    kErrSeek = 12,
  };

  // Seek origins as `seek` numbers them: start, end, current position.
  enum Origin : int { kFromStart = 0, kFromEnd = 1, kFromCurrent = 2 };

  static constexpr std::size_t kBufferSize = 1024;

  BasicFile() = default;
  // Closes the stream if it is open; errors are dropped.
  ~BasicFile();
  BasicFile(const BasicFile&) = delete;
  BasicFile& operator=(const BasicFile&) = delete;

  // Options of open, combined with "|": the same as platform::OpenOption.
  enum Option : unsigned {
    kNoFollow = 1,   // a symbolic link at `path` fails (systemError() ELOOP)
    kCreateNew = 2,  // the file must not exist yet, nor a link by its name (EEXIST)
  };

  // Opens `path` in `mode` (0 does nothing and succeeds) with `options`. Fails with
  // kErrAlreadyOpen, kErrBadMode, or kErrOpenFailed (systemError() then holds the system's
  // reason; a directory is refused). For every mode the file's size is taken at opening.
  bool open(const std::string& path, int mode, unsigned options = 0);
  // Gives the open stream a buffer of `bytes` instead of the C library's default; only
  // right after open, before the first read or write. Large sequential reads and writes
  // then take fewer system calls.
  bool setStreamBuffer(std::size_t bytes);
  // Closes the stream. Closing a closed file succeeds. A close that could not write the
  // last buffered data fails with kErrShortWrite; the file is closed all the same.
  bool close();

  // Reads up to `count` bytes into `out` (replacing its content). Fewer bytes at the end
  // of the file is no error; a stream error gives kErrRead.
  bool readExact(std::string& out, std::int64_t count);
  // The same, appending to `out`; on a stream error `out` keeps what it had before.
  bool readAppend(std::string& out, std::int64_t count);
  // Reads up to the next "\n" (not included) into `out`, dropping every "\r". At the end
  // of the file the rest is the line, and with nothing left `out` is empty and the result
  // true: callers stop on atEnd(). A stream error gives kErrRead and an empty line.
  bool readLine(std::string& out);

  // Writes the bytes (modes 2 to 6, else kErrNotWritable); a short write gives
  // kErrShortWrite.
  bool write(const std::string& text);
  bool write(const char* bytes, std::size_t count);
  // Writes the text and one "\n".
  bool writeLine(const std::string& text);
  // Hands buffered writes to the system (modes 2 to 6, else kErrNotWritable).
  bool flush();
  // Flushes and then forces the file's data to the disk (modes 2 to 6).
  bool sync();

  // Moves to `offset` from `origin` (kFromStart, kFromEnd, kFromCurrent) and drops the
  // read buffer. kErrBadOrigin or kErrSeek on failure (a target before the start fails);
  // a failed seek leaves the position where it was.
  bool seek(std::int64_t offset, int origin);
  // The position of the next byte to read or write; -1 when not open.
  std::int64_t position() const;
  // The size taken at opening, grown by this object's own writes past it.
  std::int64_t size() const { return size_; }
  // Read modes: the position is not below size(), or a read found no more bytes (the file
  // shrank since it was opened). Other modes: always true.
  bool atEnd() const;

  bool isOpen() const { return stream_ != nullptr; }
  int mode() const { return mode_; }
  const std::string& path() const { return path_; }
  int error() const { return error_; }
  // The system's error number of the last failed open, read, write or seek.
  int systemError() const { return systemError_; }
  bool canRead() const;
  bool canWrite() const;

 private:
  bool fail(int error, int systemError = 0);
  // Writes the bytes without updating the size.
  bool put(const char* bytes, std::size_t count);
  // Grows the size after a write of `written` bytes.
  void growSize(std::size_t written);
  bool fillBuffer();
  // Switches the stream between reading and writing as the C library requires, putting
  // the stream where the caller believes it is.
  bool prepareWrite();
  bool prepareRead();
  void dropBuffer() {
    fill_ = next_ = 0;
    hitEnd_ = false;
  }

  std::string path_;
  std::unique_ptr<char[]> streamBuffer_;
  int mode_ = kClosed;
  std::FILE* stream_ = nullptr;
  int error_ = kErrNone;
  int systemError_ = 0;
  std::int64_t size_ = 0;
  bool lastWasWrite_ = false;
  char buffer_[kBufferSize];
  std::size_t fill_ = 0;
  std::size_t next_ = 0;
  // The last buffer fill found the end of the file.
  bool hitEnd_ = false;
};

}  // namespace Quorin
