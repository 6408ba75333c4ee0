#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/file_system.h"
#include "platform/posix/unique_fd.h"

namespace Quorin::platform {

namespace {

using Fd = UniqueFd;

int errnoOr(int fallback) { return errno != 0 ? errno : fallback; }

std::string parentDirectory(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

// Forces a directory's entries (a rename or a new file in it) to the disk.
int syncDirectoryEntries(const std::string& directory) {
  Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  // Some file systems cannot sync a directory; the rename itself has still happened.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  recordFileEvent(FileEvent::kSyncDirectory, directory);
  return 0;
}

int syncPath(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  recordFileEvent(FileEvent::kSyncFile, path);
  return 0;
}

int renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  recordFileEvent(FileEvent::kRename, from, to);
  return 0;
}

// A name beside `target` that no other process or thread will pick.
std::string siblingTempName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

int writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Copies the open source into a new file `to` (which must not exist). With `sync` the
// copy is forced to the disk before it is closed. A failed copy is removed.
int copyInto(int source, mode_t mode, const std::string& to, bool sync) {
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
  if (out.get() < 0) return errno;
  // open() applies the umask; the copy keeps the source's permission bits.
  (void)::fchmod(out.get(), mode & 07777);
  char buffer[65536];
  int error = 0;
  for (;;) {
    ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    error = writeAll(out.get(), buffer, static_cast<size_t>(n));
    if (error) break;
  }
  if (!error && sync && ::fsync(out.get()) != 0 && errno != EINVAL) error = errno;
  int closeError = out.close();
  if (!error) error = closeError;
  if (error) ::unlink(to.c_str());
  return error;
}

int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot rename without replacing: a hard link fails on an existing
  // target just as atomically, and directories, which cannot be linked, fall back to a
  // check before the rename.
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
  }
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

FileIdentity identityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

int pathInfo(const std::string& path, PathInfo& info) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.size = static_cast<std::int64_t>(st.st_size);
  info.identity = identityOf(st);
  return 0;
}

int fileTimes(const std::string& path, FileTimes& times) {
  struct statx st;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    if (errno != ENOSYS) return errno;
    // A kernel without statx: the last status change stands for the creation.
    struct stat old;
    if (::stat(path.c_str(), &old) != 0) return errno;
    times.created = static_cast<std::int64_t>(old.st_ctim.tv_sec);
    times.lastWrite = static_cast<std::int64_t>(old.st_mtim.tv_sec);
    return 0;
  }
  const bool hasBirth = (st.stx_mask & STATX_BTIME) != 0 && st.stx_btime.tv_sec != 0;
  times.created = static_cast<std::int64_t>(hasBirth ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec);
  times.lastWrite = static_cast<std::int64_t>(st.stx_mtime.tv_sec);
  return 0;
}

int openStream(const std::string& path, const char* mode, std::FILE*& stream, unsigned options) {
  stream = nullptr;
  std::string m = mode;
  int flags = O_CLOEXEC;
  if (options & kOpenNoFollow) flags |= O_NOFOLLOW;
  // O_EXCL also refuses a link at the name, whatever it points to.
  if (options & kOpenCreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  if (m == "rb") {
    flags |= O_RDONLY;
  } else if (m == "wb") {
    flags |= O_WRONLY | O_CREAT | O_TRUNC;
  } else if (m == "ab") {
    flags |= O_WRONLY | O_CREAT | O_APPEND;
  } else if (m == "r+b") {
    flags |= O_RDWR;
  } else if (m == "w+b") {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else if (m == "a+b") {
    flags |= O_RDWR | O_CREAT | O_APPEND;
  } else {
    return EINVAL;
  }
  Fd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  errno = 0;
  stream = ::fdopen(fd.get(), mode);
  if (!stream) return errnoOr(ENOMEM);
  fd.release();
  return 0;
}

int seekStream(std::FILE* stream, std::int64_t offset, int whence) {
  return ::fseeko(stream, static_cast<off_t>(offset), whence) == 0 ? 0 : errnoOr(EINVAL);
}

std::int64_t tellStream(std::FILE* stream) {
  off_t pos = ::ftello(stream);
  return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
}

std::int64_t streamFileSize(std::FILE* stream) {
  struct stat st;
  if (::fstat(::fileno(stream), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

int streamIdentity(std::FILE* stream, FileIdentity& identity) {
  struct stat st;
  if (::fstat(::fileno(stream), &st) != 0) return errno;
  identity = identityOf(st);
  return 0;
}

int moveFile(const std::string& from, const std::string& to, bool replace) {
  if (!replace) return renameNoReplace(from, to);

  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return errno;
  const bool isFile = S_ISREG(st.st_mode);
  if (isFile) {
    if (int error = syncPath(from)) return error;
  }
  if (renamePath(from, to) == 0) {
    // The move has happened and cannot be repeated: a directory that cannot be synced (one
    // this process may not open for reading, say) must not turn it into a failure that
    // callers would retry on a source that is gone.
    const std::string toDir = parentDirectory(to);
    const std::string fromDir = parentDirectory(from);
    (void)syncDirectoryEntries(toDir);
    if (fromDir != toDir) (void)syncDirectoryEntries(fromDir);
    return 0;
  }
  if (errno != EXDEV || !isFile) return errno;

  // Across file systems: a complete, synced copy replaces the target first, and only then
  // is the source removed, so a crash leaves at least one whole file.
  Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return errno;
  const std::string temp = siblingTempName(to);
  if (int error = copyInto(source.get(), st.st_mode, temp, true)) return error;
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return error;
  }
  if (int error = syncDirectoryEntries(parentDirectory(to))) return error;
  if (::unlink(from.c_str()) != 0) return errno;
  (void)syncDirectoryEntries(parentDirectory(from));
  return 0;
}

int copyFile(const std::string& from, const std::string& to, bool overwrite) {
  Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return errno;
  struct stat st;
  if (::fstat(source.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!overwrite) return copyInto(source.get(), st.st_mode, to, false);

  struct stat target;
  if (::stat(to.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) return EISDIR;
  }
  const std::string temp = siblingTempName(to);
  if (int error = copyInto(source.get(), st.st_mode, temp, false)) return error;
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return error;
  }
  return 0;
}

int removeFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int setReadOnly(const std::string& path, bool readOnly) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  return ::chmod(path.c_str(), mode) == 0 ? 0 : errno;
}

int currentDirectory(std::string& out) {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      out.assign(buffer.c_str());
      return 0;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return errno;
    buffer.resize(buffer.size() * 2);
  }
}

int readDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const std::string dir = directory.empty() ? "." : directory;
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  DIR* handle = ::fdopendir(fd.get());
  if (!handle) return errno;
  fd.release();
  int error = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(handle);
    if (!entry) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // The type is not in the entry (or it is a link): ask for the target's type. An
      // entry that vanished since is still listed, as a file.
      struct stat st;
      isDir = ::fstatat(::dirfd(handle), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({name, isDir});
  }
  ::closedir(handle);
  return error;
}

bool matchFileName(const std::string& pattern, const std::string& name) {
  return ::fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
}

DirectoryLock::DirectoryLock(const std::string& directory) {
  const std::string dir = directory.empty() ? "." : directory;
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    error_ = errno;
    return;
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = errno;
      return;
    }
  }
  fd_ = fd.release();
}

DirectoryLock::~DirectoryLock() {
  // Closing the descriptor drops the lock.
  if (fd_ >= 0) ::close(fd_);
}

int syncFile(const std::string& path) { return syncPath(path); }

int syncDirectory(const std::string& directory) {
  return syncDirectoryEntries(directory.empty() ? "." : directory);
}

int replaceFile(const std::string& from, const std::string& to, bool durable) {
  if (durable) return moveFile(from, to, true);
  return renamePath(from, to);
}

bool isWritableDirectory(const std::string& directory) {
  struct stat st;
  return ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(directory.c_str(), W_OK | X_OK) == 0;
}

void setBinaryMode(std::FILE*) {}

int syncStream(std::FILE* stream, const std::string& path) {
  if (std::fflush(stream) != 0) return errnoOr(EIO);
  if (::fdatasync(::fileno(stream)) != 0 && errno != EINVAL && errno != EROFS) return errno;
  recordFileEvent(FileEvent::kSyncFile, path);
  return 0;
}

ExclusiveFileLock::~ExclusiveFileLock() { unlock(); }

int ExclusiveFileLock::tryLock(const std::string& path) {
  if (fd_ >= 0) return 0;
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) return errno;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EAGAIN ? EWOULDBLOCK : errno;
  }
  fd_ = fd.release();
  return 0;
}

void ExclusiveFileLock::unlock() {
  // Closing the descriptor drops the lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace Quorin::platform
