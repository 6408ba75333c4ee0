// The common part of the program's files: open flags, the lock file that keeps other
// writers out, and the temporary copy through which a file is updated, so that a reader
// never sees a half-written file and a crash leaves the real file as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file/lock_file.h"
#include "time/time_span.h"

namespace Quorin {

// Open flags.
enum FileFlags : std::uint16_t {
  FILE_READ = 0x01,      // read access
  FILE_WRITE = 0x02,     // write access
  FILE_TRUNCATE = 0x04,  // start empty
  FILE_CREATE = 0x08,    // create when missing (needs write access)
  FILE_APPEND = 0x10,    // start at the end; writes append
  FILE_DIRECT = 0x20,    // write the real file, no temporary copy
  FILE_NO_LOCK = 0x40,   // no lock file
};

// Every operation throws FileException (a lock file with unreadable times raises
// TimeException from open). One object is not thread-safe; it is used by one thread at a
// time.
//
// Writing with the default flags: open takes the lock ("path.lock"), copies the real file
// to "path.tmp" (unless the open empties it anyway) and works on the copy; close moves the
// copy over the real file, durably, and only then releases the lock. A writer that dies
// before close leaves the real file untouched, the ".tmp" copy and a lock file that
// expires after the lock duration.
class FileBase {
 public:
  static constexpr const char* kTempSuffix = ".tmp";
  static constexpr int kCommitAttempts = 10;

  explicit FileBase(std::string path);
  // Releases a lock still held. Derived classes close or discard an open file first.
  virtual ~FileBase();
  FileBase(const FileBase&) = delete;
  FileBase& operator=(const FileBase&) = delete;

  // Opens with `flags` (FileFlags). Throws FL_IS_OPEN, FL_ACCESS_COMB (read-only access
  // with FILE_TRUNCATE, FILE_CREATE or FILE_APPEND; FILE_TRUNCATE with FILE_APPEND; neither
  // read nor write access), FL_EXISTS_NOT (reading a missing file; the context is the
  // path and "-->File does not exist."), FL_IS_LOCKED, FL_CANNOT_LOCK, FL_CANNOT_COPY or
  // FL_CANNOT_OPEN (context: the path and the system's error number).
  virtual void open(std::uint16_t flags) = 0;
  // Closes and commits: the temporary copy replaces the real file (up to 10 attempts,
  // pausing after each failed one; FL_RENAME when all fail, and the copy is kept), then
  // the lock is released (FL_CANNOT_UNLOCK). A stream that cannot be closed cleanly gives
  // FL_CANNOT_CLOSE and the real file stays as it was. The file counts as closed
  // afterwards in every case. Closing a closed file does nothing.
  virtual void close() = 0;
  // Closes without committing: the temporary copy is deleted and the lock released. A
  // real file that a FILE_DIRECT open created stays. Does nothing on a closed file.
  virtual void discard() = 0;

  // Reads `count` bytes into `out`; true only when exactly `count` came.
  virtual bool readExact(std::string& out, std::int64_t count) = 0;
  // Reads up to `count` bytes; returns how many came.
  virtual std::size_t read(char* buffer, std::size_t count) = 0;
  virtual void write(const std::string& text) = 0;
  virtual void write(const char* bytes, std::size_t count) = 0;
  // The next line without its "\n"; every "\r" is dropped.
  virtual void readLine(std::string& out) = 0;
  // The text and "\n".
  virtual void writeLine(const std::string& text) = 0;
  virtual void flush() = 0;
  // Origin 0 the start, 1 the current position, 2 the end; returns the new position.
  virtual std::int64_t seek(std::int64_t offset, int origin) = 0;
  virtual std::int64_t position() const = 0;
  virtual bool atEnd() const = 0;
  virtual std::int64_t size() const = 0;
  virtual bool isClosed() const { return closed_; }
  virtual const std::string& path() const { return path_; }

  // The lock duration of this object (the process-wide default unless set).
  void setLockDuration(const TimeSpan& duration) { lockDuration_ = duration; }
  const TimeSpan& lockDuration() const { return lockDuration_; }
  // The default for objects created afterwards: 30 seconds unless set. Set it at start-up,
  // before files are used by several threads.
  static void setDefaultLockDuration(const TimeSpan& duration);
  static TimeSpan defaultLockDuration();

 protected:
  // Checks the flags and takes the lock and the temporary copy for an open. Returns the
  // path to open and sets `mode` to the BasicFile mode. Throws as open() does; on a throw
  // nothing is left behind.
  std::string beginOpen(std::uint16_t flags, int& mode);
  // Undoes beginOpen after the stream failed to open, and throws FL_CANNOT_OPEN.
  [[noreturn]] void failOpen(int systemError);
  // Marks the file open with `flags`.
  void finishOpen(std::uint16_t flags);
  // Ends an open file after its stream was closed (`streamClosed` false when the close
  // failed, `systemError` then says why): commits or discards the temporary copy and
  // releases the lock, throwing as close() describes.
  void endOpen(bool commit, bool streamClosed, int systemError);

  bool hasFlag(std::uint16_t flag) const { return (flags_ & flag) != 0; }
  std::string tempPath() const { return path_ + kTempSuffix; }

  std::string path_;
  std::uint16_t flags_ = 0;
  bool tempCopy_ = false;
  bool closed_ = true;
  std::unique_ptr<LockFile> lock_;
  TimeSpan lockDuration_;
  // Exceptions in flight when the file was opened; a destructor that sees more knows it
  // runs during unwinding.
  int uncaughtAtOpen_ = 0;

 private:
  void removeTempCopy();
  // Releases and drops the lock; false when the release failed.
  bool releaseLock();
};

}  // namespace Quorin
