/*
 * Implements FilePlain by running a BasicFile under FileBase's opening and closing protocol. open
 * gets the path to open and the BasicFile mode from beginOpen, opens that path, moves to the end
 * for FILE_APPEND and hands over to finishOpen. close and discard close the BasicFile and let
 * endOpen commit the result or drop it. Each read and write call first passes requireOpen,
 * requireRead or requireWrite, then turns a BasicFile failure into a FileException that names the
 * path.
 */
#include "file/file_plain.h"

#include <exception>

#include "file/file_exception.h"

namespace Quorin {

FilePlain::FilePlain(std::string path) : FileBase(std::move(path)) {}

FilePlain::~FilePlain() {
  if (closed_) return;
  try {
    // Compares with uncaughtAtOpen_, so only an exception that started unwinding after that count
    // was taken leads to discard.
    if (std::uncaught_exceptions() > uncaughtAtOpen_) {
      discard();
    } else {
      close();
    }
  } catch (...) {
    // A destructor must not throw; the real file is either updated or untouched.
  }
}

void FilePlain::open(std::uint16_t flags) {
  int mode = BasicFile::kClosed;
  const std::string working = beginOpen(flags, mode);
  if (!file_.open(working, mode)) failOpen(file_.systemError());
  // For FILE_APPEND the position starts at the end. The error is read before the handle is closed,
  // so failOpen reports the seek's own error and nothing stays open.
  if ((flags & FILE_APPEND) && !file_.seek(0, BasicFile::kFromEnd)) {
    const int error = file_.systemError();
    file_.close();
    failOpen(error);
  }
  finishOpen(flags);
}

void FilePlain::close() {
  if (closed_) return;
  // Passing on the result of close lets endOpen report data lost at close, as the /dev/full test
  // shows.
  const bool closedCleanly = file_.close();
  endOpen(true, closedCleanly, file_.systemError());
}

void FilePlain::discard() {
  if (closed_) return;
  file_.close();
  // false tells endOpen not to commit; the BasicFile close result is ignored, so true and error 0
  // are passed.
  endOpen(false, true, 0);
}

void FilePlain::requireOpen() const {
  if (closed_) QUORIN_THROW(FileException, FL_IS_CLOSED, path_);
}

void FilePlain::requireRead() const {
  requireOpen();
  if (!hasFlag(FILE_READ)) QUORIN_THROW(FileException, FL_CANNOT_READ, path_);
}

void FilePlain::requireWrite() const {
  requireOpen();
  if (!hasFlag(FILE_WRITE)) QUORIN_THROW(FileException, FL_CANNOT_WRITE, path_);
}

void FilePlain::throwWriteError() const {
  QUORIN_THROW(FileException, FL_WRITE,
               path_ + " - BFile error: " + std::to_string(file_.error()) +
                   " - Access: " + std::to_string(file_.mode()));
}

bool FilePlain::readExact(std::string& out, std::int64_t count) {
  requireRead();
  // Asking for bytes at the end is FL_EOF, not an empty result; a count of 0 or less skips the
  // check.
  if (count > 0 && file_.atEnd()) QUORIN_THROW(FileException, FL_EOF, path_);
  if (!file_.readExact(out, count)) {
    QUORIN_THROW(FileException, FL_READ, fileErrorContext(path_, file_.systemError()));
  }
  // A short read returns false together with the bytes it got: asking for 10 with 2 left gives
  // "cd" and false.
  return static_cast<std::int64_t>(out.size()) == count;
}

std::size_t FilePlain::read(char* buffer, std::size_t count) {
  std::string data;
  // readExact's return value is not used; the count comes from data.size().
  readExact(data, static_cast<std::int64_t>(count));
  data.copy(buffer, data.size());
  return data.size();
}

void FilePlain::readLine(std::string& out) {
  requireRead();
  if (file_.atEnd()) QUORIN_THROW(FileException, FL_EOF, path_);
  if (!file_.readLine(out)) {
    QUORIN_THROW(FileException, FL_READ, fileErrorContext(path_, file_.systemError()));
  }
}

void FilePlain::write(const char* bytes, std::size_t count) {
  requireWrite();
  if (!file_.write(bytes, count)) throwWriteError();
}

void FilePlain::write(const std::string& text) { write(text.data(), text.size()); }

void FilePlain::writeLine(const std::string& text) {
  requireWrite();
  if (!file_.writeLine(text)) throwWriteError();
}

void FilePlain::flush() {
  requireOpen();
  // Without write access flush does nothing, but a closed file still throws through requireOpen.
  if (!hasFlag(FILE_WRITE)) return;
  if (!file_.flush()) {
    QUORIN_THROW(FileException, FL_FLUSH, fileErrorContext(path_, file_.systemError()));
  }
}

std::int64_t FilePlain::seek(std::int64_t offset, int origin) {
  requireOpen();
  // This interface counts origins as start, current, end; BasicFile as start, end,
  // current.
  static constexpr int kToBasic[] = {BasicFile::kFromStart, BasicFile::kFromCurrent,
                                     BasicFile::kFromEnd};
  // The origin is checked before kToBasic is indexed, so 3 or -1 throws instead of reading outside
  // the table.
  if (origin < 0 || origin > 2 || !file_.seek(offset, kToBasic[origin])) {
    QUORIN_THROW(
        FileException, FL_POSITION,
        path_ + " (offset " + std::to_string(offset) + ", origin " + std::to_string(origin) + ")");
  }
  return file_.position();
}

std::int64_t FilePlain::position() const { return closed_ ? 0 : file_.position(); }

bool FilePlain::atEnd() const { return closed_ || file_.atEnd(); }

std::int64_t FilePlain::size() const { return closed_ ? 0 : file_.size(); }

}  // namespace Quorin
