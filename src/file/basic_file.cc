#include "file/basic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

namespace Quorin {

namespace {

static_assert(unsigned{BasicFile::kNoFollow} == unsigned{platform::kOpenNoFollow} &&
              unsigned{BasicFile::kCreateNew} == unsigned{platform::kOpenCreateNew});

constexpr const char* kModeTexts[] = {"", "rb", "wb", "ab", "r+b", "w+b", "a+b"};

// Appends bytes to a line, leaving out every carriage return.
void appendWithoutCr(std::string& out, const char* begin, const char* end) {
  while (begin < end) {
    const char* cr = static_cast<const char*>(std::memchr(begin, '\r', end - begin));
    if (!cr) {
      out.append(begin, end);
      return;
    }
    out.append(begin, cr);
    begin = cr + 1;
  }
}

}  // namespace

BasicFile::~BasicFile() { close(); }

bool BasicFile::fail(int error, int systemError) {
  error_ = error;
  systemError_ = systemError;
  return false;
}

bool BasicFile::canRead() const {
  return mode_ == kRead || mode_ == kReadWrite || mode_ == kReadWriteNew || mode_ == kReadAppend;
}

bool BasicFile::canWrite() const { return mode_ >= kWrite && mode_ <= kReadAppend; }

bool BasicFile::open(const std::string& path, int mode, unsigned options) {
  if (mode < kClosed || mode > kReadAppend) return fail(kErrBadMode);
  if (mode == kClosed) return true;
  if (stream_) return fail(kErrAlreadyOpen);
  std::FILE* stream = nullptr;
  if (int sys = platform::openStream(path, kModeTexts[mode], stream, options)) {
    return fail(kErrOpenFailed, sys);
  }
  stream_ = stream;
  path_ = path;
  mode_ = mode;
  error_ = kErrNone;
  systemError_ = 0;
  lastWasWrite_ = false;
  dropBuffer();
  size_ = std::max<std::int64_t>(0, platform::streamFileSize(stream_));
  return true;
}

bool BasicFile::setStreamBuffer(std::size_t bytes) {
  if (!stream_) return fail(kErrNotOpen);
  auto buffer = std::make_unique_for_overwrite<char[]>(bytes);
  if (std::setvbuf(stream_, buffer.get(), _IOFBF, bytes) != 0) return false;
  streamBuffer_ = std::move(buffer);
  return true;
}

bool BasicFile::close() {
  if (!stream_) return true;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  mode_ = kClosed;
  dropBuffer();
  errno = 0;
  const int closed = std::fclose(stream);
  streamBuffer_.reset();  // the stream used it until now
  if (closed != 0) return fail(kErrShortWrite, errno);
  return true;
}

bool BasicFile::fillBuffer() {
  next_ = 0;
  fill_ = std::fread(buffer_, 1, kBufferSize, stream_);
  if (fill_ == 0 && std::ferror(stream_)) {
    int sys = errno;
    std::clearerr(stream_);
    return fail(kErrRead, sys);
  }
  hitEnd_ = fill_ == 0;
  return true;
}

bool BasicFile::prepareRead() {
  if (!stream_) return fail(kErrNotOpen);
  if (!canRead()) return fail(kErrNotReadable);
  if (lastWasWrite_) {
    // Output must be flushed before the stream may read again.
    if (int sys = platform::seekStream(stream_, 0, SEEK_CUR)) return fail(kErrSeek, sys);
    lastWasWrite_ = false;
  }
  return true;
}

bool BasicFile::prepareWrite() {
  if (!stream_) return fail(kErrNotOpen);
  if (!canWrite()) return fail(kErrNotWritable);
  if (!lastWasWrite_ && canRead()) {
    // The stream has read ahead into the buffer: put it back where the caller is, which
    // also satisfies the C library's rule of a seek between reading and writing.
    std::int64_t pos = position();
    if (pos < 0) return fail(kErrSeek, errno);
    if (int sys = platform::seekStream(stream_, pos, SEEK_SET)) return fail(kErrSeek, sys);
    dropBuffer();
  }
  lastWasWrite_ = true;
  return true;
}

bool BasicFile::readExact(std::string& out, std::int64_t count) {
  out.clear();
  return readAppend(out, count);
}

bool BasicFile::readAppend(std::string& out, std::int64_t count) {
  if (!prepareRead()) return false;
  if (count <= 0) return true;
  const std::size_t had = out.size();
  std::uint64_t want = static_cast<std::uint64_t>(count);
  // Reserve no more than the file can still give, so a huge count costs nothing.
  std::int64_t left = size_ - position();
  if (left > 0) {
    out.reserve(had + static_cast<std::size_t>(std::min<std::uint64_t>(want, left)));
  }
  while (want > 0) {
    if (next_ == fill_) {
      if (!fillBuffer()) {
        out.resize(had);
        return false;
      }
      if (fill_ == 0) break;
    }
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(want, fill_ - next_));
    out.append(buffer_ + next_, take);
    next_ += take;
    want -= take;
  }
  return true;
}

bool BasicFile::readLine(std::string& out) {
  out.clear();
  if (!prepareRead()) return false;
  for (;;) {
    if (next_ == fill_) {
      if (!fillBuffer()) {
        out.clear();
        return false;
      }
      if (fill_ == 0) return true;
    }
    const char* begin = buffer_ + next_;
    const char* end = buffer_ + fill_;
    const char* nl = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
    if (nl) {
      appendWithoutCr(out, begin, nl);
      next_ = static_cast<std::size_t>(nl - buffer_) + 1;
      return true;
    }
    appendWithoutCr(out, begin, end);
    next_ = fill_;
  }
}

bool BasicFile::put(const char* bytes, std::size_t count) {
  if (!prepareWrite()) return false;
  errno = 0;
  if (count > 0 && std::fwrite(bytes, 1, count, stream_) != count) {
    int sys = errno;
    std::clearerr(stream_);
    return fail(kErrShortWrite, sys);
  }
  return true;
}

void BasicFile::growSize(std::size_t written) {
  if (mode_ == kAppend) {
    // Every write of an append stream lands at the end: the size grows by what was
    // written, without asking the system for the position (a system call per line).
    size_ += static_cast<std::int64_t>(written);
    return;
  }
  std::int64_t pos = position();
  if (pos > size_) size_ = pos;
}

bool BasicFile::write(const char* bytes, std::size_t count) {
  if (!put(bytes, count)) return false;
  growSize(count);
  return true;
}

bool BasicFile::write(const std::string& text) { return write(text.data(), text.size()); }

bool BasicFile::writeLine(const std::string& text) {
  // One position query per line: on an append stream each one costs a system call.
  if (!put(text.data(), text.size()) || !put("\n", 1)) return false;
  growSize(text.size() + 1);
  return true;
}

bool BasicFile::flush() {
  if (!stream_) return fail(kErrNotOpen);
  if (!canWrite()) return fail(kErrNotWritable);
  errno = 0;
  if (std::fflush(stream_) != 0) {
    int sys = errno;
    std::clearerr(stream_);
    return fail(kErrShortWrite, sys);
  }
  return true;
}

bool BasicFile::sync() {
  if (!stream_) return fail(kErrNotOpen);
  if (!canWrite()) return fail(kErrNotWritable);
  if (int sys = platform::syncStream(stream_, path_)) {
    std::clearerr(stream_);
    return fail(kErrShortWrite, sys);
  }
  return true;
}

bool BasicFile::seek(std::int64_t offset, int origin) {
  if (!stream_) return fail(kErrNotOpen);
  int whence = 0;
  switch (origin) {
    case kFromStart:
      whence = SEEK_SET;
      break;
    case kFromEnd:
      whence = SEEK_END;
      break;
    case kFromCurrent:
      // Relative to where the caller is, not to where the stream has read ahead to.
      whence = SEEK_SET;
      offset += position();
      break;
    default:
      return fail(kErrBadOrigin);
  }
  if (whence == SEEK_SET && offset < 0) return fail(kErrSeek, EINVAL);
  const std::int64_t before = position();
  dropBuffer();
  if (int sys = platform::seekStream(stream_, offset, whence)) {
    // The stream stands past the dropped buffer: put it back where the caller was, so a
    // failed seek neither moves the caller nor skips the bytes that were buffered.
    if (before >= 0) platform::seekStream(stream_, before, SEEK_SET);
    return fail(kErrSeek, sys);
  }
  lastWasWrite_ = false;
  return true;
}

std::int64_t BasicFile::position() const {
  if (!stream_) return -1;
  std::int64_t pos = platform::tellStream(stream_);
  if (pos < 0) return -1;
  return pos - static_cast<std::int64_t>(fill_ - next_);
}

bool BasicFile::atEnd() const {
  if (!stream_ || !canRead()) return true;
  // A file cut short while it is read ends where its bytes end, not at the size it had:
  // readers that loop until atEnd() would otherwise never stop.
  if (hitEnd_) return true;
  return position() >= size_;
}

}  // namespace Quorin
