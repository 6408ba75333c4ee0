// The program's ordinary file: a FileBase over a BasicFile. Configuration files, message
// catalogues and the program's own log are read and written through it.
#pragma once

#include <cstdint>
#include <string>

#include "file/basic_file.h"
#include "file/file_base.h"

namespace Quorin {

// See FileBase for the flags, the lock and the temporary copy. Every failure throws
// FileException; the context names the file. Not thread-safe.
class FilePlain : public FileBase {
 public:
  explicit FilePlain(std::string path);
  // Closes an open file (committing it) unless an exception is unwinding the stack, in
  // which case it is discarded, so a writer that failed half-way never replaces the real
  // file. Errors are dropped.
  ~FilePlain() override;

  void open(std::uint16_t flags) override;
  void close() override;
  void discard() override;

  // Reading throws FL_IS_CLOSED, FL_CANNOT_READ (no read access), FL_EOF (nothing left
  // to read) or FL_READ (the system failed).
  bool readExact(std::string& out, std::int64_t count) override;
  std::size_t read(char* buffer, std::size_t count) override;
  void readLine(std::string& out) override;
  // Writing throws FL_IS_CLOSED, FL_CANNOT_WRITE (no write access) or FL_WRITE, whose
  // context is the path, " - BFile error: " and the BasicFile error number,
  // " - Access: " and the BasicFile mode.
  void write(const std::string& text) override;
  void write(const char* bytes, std::size_t count) override;
  void writeLine(const std::string& text) override;
  // FL_FLUSH when buffered data cannot be handed to the system. Nothing to do without
  // write access.
  void flush() override;
  // FL_POSITION for an unknown origin or a target before the start.
  std::int64_t seek(std::int64_t offset, int origin) override;
  // 0 when closed.
  std::int64_t position() const override;
  // True when closed or when nothing is left to read (always true without read access).
  bool atEnd() const override;
  // The file's size: taken at opening and grown by this object's writes.
  std::int64_t size() const override;

 private:
  void requireOpen() const;
  void requireRead() const;
  void requireWrite() const;
  [[noreturn]] void throwWriteError() const;

  BasicFile file_;
};

}  // namespace Quorin
