// The operating-system side of file handling: opening C streams with descriptors that
// are not inherited, 64-bit stream positions, metadata, durable renames, copies,
// directory listing and the small advisory lock that makes lock-file updates atomic.
// The file library builds its files and free functions on these; nothing here throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Quorin::platform {

// Every function that can fail returns 0 on success or the system's error number
// (errno on POSIX), so callers can both decide and report.

// Which file a name or an open stream stands for: two names of one file, or a name and
// a stream open on that file, have equal identities (device and inode on POSIX).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct PathInfo {
  bool isDirectory = false;
  bool isRegular = false;
  std::int64_t size = 0;
  FileIdentity identity;
};

// Fills `info` for `path` (symbolic links followed). ENOENT when nothing is there.
int pathInfo(const std::string& path, PathInfo& info);

// Seconds since 1970-01-01 00:00:00 UTC.
struct FileTimes {
  // The file's creation: its birth time where the file system records one, else its
  // last status change (the closest a POSIX system offers).
  std::int64_t created = 0;
  std::int64_t lastWrite = 0;
};

// Fills `times` for `path` (symbolic links followed). ENOENT when nothing is there.
int fileTimes(const std::string& path, FileTimes& times);

// Options of openStream, combined with "|".
enum OpenOption : unsigned {
  // A symbolic link (on Windows, a reparse point) at `path` is refused with ELOOP instead
  // of being followed: files that a privileged run writes in a folder others can write.
  kOpenNoFollow = 1,
  // The file must not exist yet (EEXIST otherwise, also for a link): a temporary file
  // that nobody else can have prepared.
  kOpenCreateNew = 2,
};

// Opens `path` as a C stream with one of the modes "rb", "wb", "ab", "r+b", "w+b", "a+b"
// and the `options` above. The descriptor is close-on-exec; new files get mode 0666 less
// the umask. A directory is refused with EISDIR (a stream on it would open but fail every
// read). On failure `stream` is null. The caller owns the stream and closes it with fclose.
int openStream(const std::string& path, const char* mode, std::FILE*& stream, unsigned options = 0);

// 64-bit stream positioning: `whence` is SEEK_SET, SEEK_CUR or SEEK_END.
int seekStream(std::FILE* stream, std::int64_t offset, int whence);
// The stream position, or -1 on failure.
std::int64_t tellStream(std::FILE* stream);
// The size of the stream's file as the system sees it now (buffered writes not included);
// -1 on failure.
std::int64_t streamFileSize(std::FILE* stream);
// The identity of the file the stream is open on, whatever name it has now.
int streamIdentity(std::FILE* stream, FileIdentity& identity);

// Renames `from` to `to`. With `replace` an existing target is replaced atomically, after
// `from`'s data has reached the disk, and the directory entries are synced too where the
// system lets this process open the directories, so a crash leaves either the old or the
// new file complete. Once the rename has happened the result is success. When the two
// lie on different file systems the data is copied to a temporary file beside the target,
// synced and renamed over it, and `from` is removed. Without `replace` an existing target
// makes the call fail with EEXIST and nothing is copied across file systems.
int moveFile(const std::string& from, const std::string& to, bool replace);

// Copies a regular file with its permission bits. Without `overwrite` an existing target
// fails with EEXIST. With it, the copy is written beside the target and renamed over it,
// so the target is replaced only by a complete copy and a process still writing the old
// target keeps its own file.
int copyFile(const std::string& from, const std::string& to, bool overwrite);

// Removes a file (not a directory).
int removeFile(const std::string& path);

// Creates one directory (mode 0777 less the umask). EEXIST when something is there.
int makeDirectory(const std::string& path);

// Sets or clears the read-only state: read-only removes every write permission bit, not
// read-only gives the owner write permission back.
int setReadOnly(const std::string& path, bool readOnly);

// The process's current directory.
int currentDirectory(std::string& out);

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
};

// Every entry of `directory` except "." and "..", in the order the system returns them.
// ENOTDIR when the path is not a directory.
int readDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries);

// True when the name matches the system's file-name wildcard `pattern` ("*" and "?").
bool matchFileName(const std::string& pattern, const std::string& name);

// Replaces `to` by `from` with one atomic rename (both in one directory), so readers see
// either the old or the new file, also after the process is killed. With `durable` the
// data of `from` reaches the disk first and the directory is synced afterwards (as
// moveFile does), so a power loss leaves one of the two complete; without it the rename
// is left to the system's write-back.
int replaceFile(const std::string& from, const std::string& to, bool durable);

// True when `directory` is a directory in which this process may create files.
bool isWritableDirectory(const std::string& directory);

// Makes the stream pass bytes unchanged (no line-end translation on Windows, where the
// standard streams start in text mode); nothing to do on POSIX.
void setBinaryMode(std::FILE* stream);

// Flushes the stream's buffer to the system and then the file's data to the disk. `path`
// names the file for the file-event recorder only.
int syncStream(std::FILE* stream, const std::string& path = {});

// Forces the data of the file at `path` to the disk (a file this process wrote and
// closed, whose data a later write relies on).
int syncFile(const std::string& path);
// Forces the entries of `directory` (files created or renamed in it) to the disk; nothing
// to do where the system keeps them with the files (Windows).
int syncDirectory(const std::string& directory);

// A seam for tests of crash safety: when a recorder is set, every sync of a file's data,
// sync of a directory and rename that this layer performs is reported to it in order,
// after it succeeded (a rename with its source and target). No recorder is set outside
// tests; setting one is not thread-safe with file operations running.
enum class FileEvent { kSyncFile, kSyncDirectory, kRename };
using FileEventRecorder = void (*)(FileEvent event, const std::string& path,
                                   const std::string& target);
void setFileEventRecorder(FileEventRecorder recorder);
// Reports an event to the recorder, if any (used by the implementations).
void recordFileEvent(FileEvent event, const std::string& path, const std::string& target = {});

// An exclusive lock on a lock file that no other process holds at the same time, taken
// without waiting. The file is created when missing (mode 0666 less the umask) and left
// in place; the system drops the lock when the holder dies.
class ExclusiveFileLock {
 public:
  ExclusiveFileLock() = default;
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  // 0 when the lock is now held by this object; EWOULDBLOCK when another holder has it;
  // another error number when the file cannot be opened or locked.
  int tryLock(const std::string& path);
  void unlock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// An exclusive advisory lock on a directory, held for the object's life. Processes that
// update lock files in one directory take it around each read-decide-write step so that
// two of them never both believe they own the same lock. The system drops it when the
// holder dies. Blocks until the lock is had; the steps it guards are short.
class DirectoryLock {
 public:
  // Locks `directory` ("" means the current directory). held() is false when it could
  // not be opened or locked; error() tells why.
  explicit DirectoryLock(const std::string& directory);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool held() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace Quorin::platform
