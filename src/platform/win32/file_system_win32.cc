// Files and directories through the Win32 API. Streams are C run-time streams over handles
// that this program opens itself, shared for reading, writing and deleting, so another
// process may read a log while it is written and a file may be renamed or replaced while
// a reader holds it, as on POSIX. Handles are never inherited by child processes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"
#include "platform/win32/win32_util.h"

namespace Quorin::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The path without trailing separators, except where they are the whole root ("C:\",
// "\", "\\server\share\" keep theirs, as the system needs them there).
std::string withoutTrailingSeparators(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && isSeparator(p.back()) && !(p.size() == 3 && p[1] == ':')) p.pop_back();
  return p;
}

std::string joinPath(const std::string& directory, const std::string& name) {
  std::string dir = directory.empty() ? "." : directory;
  if (!isSeparator(dir.back())) dir += '\\';
  return dir + name;
}

std::int64_t unixSeconds(const FILETIME& ft) {
  ULARGE_INTEGER v;
  v.LowPart = ft.dwLowDateTime;
  v.HighPart = ft.dwHighDateTime;
  // 100-nanosecond steps since 1601-01-01; 11644473600 seconds lie between the epochs.
  return static_cast<std::int64_t>(v.QuadPart / 10000000ULL) - 11644473600LL;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Opens the file or directory for reading its metadata only, which an open file of any
// sharing mode allows.
UniqueHandle openForMetadata(const std::string& path) {
  return UniqueHandle(::CreateFileA(withoutTrailingSeparators(path).c_str(), 0, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

int attributesOf(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (!::GetFileAttributesExA(withoutTrailingSeparators(path).c_str(), GetFileExInfoStandard,
                              &data)) {
    return lastErrno();
  }
  return 0;
}

bool isDirectoryPath(const std::string& path) {
  DWORD a = ::GetFileAttributesA(withoutTrailingSeparators(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A name beside `target` that no other process or thread will pick.
std::string siblingTempName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + ".~" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
}

HANDLE streamHandle(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

// Handles travel through the interfaces' int members: the system guarantees that only
// their low 32 bits are significant.
int handleToInt(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }
HANDLE intToHandle(int v) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(v)); }

// Matches one of the system's file-name wildcards, without regard to case as the system
// compares names.
bool wildcardMatch(const char* p, const char* s) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s) {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p == '?' || (*p && std::tolower(static_cast<unsigned char>(*p)) ==
                                       std::tolower(static_cast<unsigned char>(*s)))) {
      ++p;
      ++s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

}  // namespace

int pathInfo(const std::string& path, PathInfo& info) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (int error = attributesOf(path, data)) return error;
  info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = !info.isDirectory && !(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
  info.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.identity = FileIdentity{};
  UniqueHandle h = openForMetadata(path);
  BY_HANDLE_FILE_INFORMATION byHandle;
  if (h.valid() && ::GetFileInformationByHandle(h.get(), &byHandle)) {
    info.identity = identityOf(byHandle);
  }
  return 0;
}

int fileTimes(const std::string& path, FileTimes& times) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (int error = attributesOf(path, data)) return error;
  times.created = unixSeconds(data.ftCreationTime);
  times.lastWrite = unixSeconds(data.ftLastWriteTime);
  return 0;
}

int openStream(const std::string& path, const char* mode, std::FILE*& stream, unsigned options) {
  stream = nullptr;
  const std::string m = mode;
  DWORD access = 0;
  DWORD disposition = 0;
  int crtFlags = 0;
  if (m == "rb") {
    access = GENERIC_READ;
    disposition = OPEN_EXISTING;
    crtFlags = _O_RDONLY;
  } else if (m == "wb") {
    access = GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
  } else if (m == "ab") {
    access = GENERIC_WRITE;
    disposition = OPEN_ALWAYS;
    crtFlags = _O_APPEND;
  } else if (m == "r+b") {
    access = GENERIC_READ | GENERIC_WRITE;
    disposition = OPEN_EXISTING;
  } else if (m == "w+b") {
    access = GENERIC_READ | GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
  } else if (m == "a+b") {
    access = GENERIC_READ | GENERIC_WRITE;
    disposition = OPEN_ALWAYS;
    crtFlags = _O_APPEND;
  } else {
    return EINVAL;
  }
  if (isDirectoryPath(path)) return EISDIR;
  // CREATE_NEW fails on any existing name, a link included.
  if (options & kOpenCreateNew) disposition = CREATE_NEW;
  // A reparse point (a link) is opened as itself rather than followed, and refused.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (options & (kOpenNoFollow | kOpenCreateNew)) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  UniqueHandle h(
      ::CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr));
  if (!h.valid()) return lastErrno();
  if (options & kOpenNoFollow) {
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(h.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return ELOOP;
    }
  }
  // CREATE_ALWAYS keeps an existing file's attributes and only empties it, as "w" should.
  int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h.get()), crtFlags);
  if (fd < 0) return ENOMEM;
  h.release();  // the descriptor owns the handle now
  stream = ::_fdopen(fd, mode);
  if (!stream) {
    int error = errno != 0 ? errno : ENOMEM;
    ::_close(fd);
    return error;
  }
  return 0;
}

int seekStream(std::FILE* stream, std::int64_t offset, int whence) {
  return ::_fseeki64(stream, offset, whence) == 0 ? 0 : (errno != 0 ? errno : EINVAL);
}

std::int64_t tellStream(std::FILE* stream) {
  long long pos = ::_ftelli64(stream);
  return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
}

std::int64_t streamFileSize(std::FILE* stream) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(streamHandle(stream), &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

int streamIdentity(std::FILE* stream, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(streamHandle(stream), &info)) return lastErrno();
  identity = identityOf(info);
  return 0;
}

int moveFile(const std::string& from, const std::string& to, bool replace) {
  // Write-through: the call returns once the move (a copy across volumes included) is on
  // the disk, so a crash leaves either the old or the new file complete.
  DWORD flags =
      replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH : 0;
  if (replace && isDirectoryPath(to)) return EISDIR;
  if (!::MoveFileExA(from.c_str(), to.c_str(), flags)) return lastErrno();
  recordFileEvent(FileEvent::kRename, from, to);
  return 0;
}

int copyFile(const std::string& from, const std::string& to, bool overwrite) {
  if (isDirectoryPath(from)) return EISDIR;
  if (!overwrite) return ::CopyFileA(from.c_str(), to.c_str(), TRUE) ? 0 : lastErrno();
  if (isDirectoryPath(to)) return EISDIR;
  // The copy is made beside the target and moved over it, so the target is replaced only
  // by a complete copy.
  const std::string temp = siblingTempName(to);
  if (!::CopyFileA(from.c_str(), temp.c_str(), TRUE)) return lastErrno();
  if (!::MoveFileExA(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    int error = lastErrno();
    ::DeleteFileA(temp.c_str());
    return error;
  }
  return 0;
}

int removeFile(const std::string& path) {
  if (isDirectoryPath(path)) return EISDIR;
  return ::DeleteFileA(path.c_str()) ? 0 : lastErrno();
}

int makeDirectory(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) ? 0 : lastErrno();
}

int setReadOnly(const std::string& path, bool readOnly) {
  const std::string p = withoutTrailingSeparators(path);
  DWORD a = ::GetFileAttributesA(p.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return lastErrno();
  a = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileAttributesA(p.c_str(), a) ? 0 : lastErrno();
}

int currentDirectory(std::string& out) {
  DWORD n = ::GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return lastErrno();
  std::string buffer(n, '\0');
  n = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n == 0 || n >= buffer.size()) return lastErrno();
  buffer.resize(n);
  out = buffer;
  return 0;
}

int readDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const std::string dir = directory.empty() ? "." : withoutTrailingSeparators(directory);
  DWORD a = ::GetFileAttributesA(dir.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return lastErrno();
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA(joinPath(dir, "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0
                                                                         : errnoFromWin32(error);
  }
  int result = 0;
  do {
    if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
    entries.push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (::FindNextFileA(find, &data));
  if (::GetLastError() != ERROR_NO_MORE_FILES) result = lastErrno();
  ::FindClose(find);
  return result;
}

bool matchFileName(const std::string& pattern, const std::string& name) {
  return wildcardMatch(pattern.c_str(), name.c_str());
}

int syncFile(const std::string& path) {
  UniqueHandle h(::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return lastErrno();
  if (!::FlushFileBuffers(h.get())) return lastErrno();
  recordFileEvent(FileEvent::kSyncFile, path);
  return 0;
}

int syncDirectory(const std::string& directory) {
  // NTFS keeps a directory's entries in its journal with the files' metadata.
  recordFileEvent(FileEvent::kSyncDirectory, directory);
  return 0;
}

int replaceFile(const std::string& from, const std::string& to, bool durable) {
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (durable) flags |= MOVEFILE_WRITE_THROUGH;
  if (!::MoveFileExA(from.c_str(), to.c_str(), flags)) return lastErrno();
  recordFileEvent(FileEvent::kRename, from, to);
  return 0;
}

bool isWritableDirectory(const std::string& directory) {
  if (!isDirectoryPath(directory)) return false;
  // Attributes do not tell whether files may be created there; creating one does. The
  // probe vanishes when its handle closes.
  const std::string probe = joinPath(withoutTrailingSeparators(directory),
                                     ".quorin-probe-" + std::to_string(::GetCurrentProcessId()) +
                                         "-" + std::to_string(::GetCurrentThreadId()));
  UniqueHandle h(::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return h.valid();
}

void setBinaryMode(std::FILE* stream) { ::_setmode(::_fileno(stream), _O_BINARY); }

int syncStream(std::FILE* stream, const std::string& path) {
  if (std::fflush(stream) != 0) return errno != 0 ? errno : EIO;
  if (!::FlushFileBuffers(streamHandle(stream))) return lastErrno();
  recordFileEvent(FileEvent::kSyncFile, path);
  return 0;
}

ExclusiveFileLock::~ExclusiveFileLock() { unlock(); }

int ExclusiveFileLock::tryLock(const std::string& path) {
  if (fd_ >= 0) return 0;
  UniqueHandle h(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return lastErrno();
  // One byte far beyond any content: the lock excludes other holders without making the
  // file's bytes unreadable, and the system drops it when the holder dies.
  OVERLAPPED at{};
  at.OffsetHigh = 0x7FFFFFFF;
  if (!::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK
                                                                      : errnoFromWin32(error);
  }
  fd_ = handleToInt(h.release());
  return 0;
}

void ExclusiveFileLock::unlock() {
  // Closing the handle drops the lock.
  if (fd_ >= 0) ::CloseHandle(intToHandle(fd_));
  fd_ = -1;
}

namespace {

// The mutex that stands for a directory: named after its full path, lower-cased as the
// system compares names, so every spelling of one directory gives one mutex.
std::string directoryMutexName(const std::string& directory) {
  const std::string dir = directory.empty() ? "." : directory;
  char full[MAX_PATH * 4];
  DWORD n = ::GetFullPathNameA(dir.c_str(), sizeof full, full, nullptr);
  std::string path = n > 0 && n < sizeof full ? std::string(full, n) : dir;
  std::string name = "Quorin_DirectoryLock_";
  for (char c : withoutTrailingSeparators(path)) {
    name += isSeparator(c) ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& directory) {
  // A directory cannot be locked like a file here; a named mutex of the directory's path
  // gives the same exclusion, and the system abandons it when the holder dies.
  if (!isDirectoryPath(directory.empty() ? "." : directory)) {
    error_ = ENOENT;
    return;
  }
  UniqueHandle mutex(::CreateMutexA(nullptr, FALSE, directoryMutexName(directory).c_str()));
  if (!mutex.valid()) {
    error_ = lastErrno();
    return;
  }
  DWORD wait = ::WaitForSingleObject(mutex.get(), INFINITE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    error_ = lastErrno();
    return;
  }
  fd_ = handleToInt(mutex.release());
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) {
    ::ReleaseMutex(intToHandle(fd_));
    ::CloseHandle(intToHandle(fd_));
  }
}

}  // namespace Quorin::platform
