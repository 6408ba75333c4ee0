// Whole-file operations: copy, durable move, delete, directories and directory listings.
// The boolean ones record the system's error number of a failure (lastFileSystemError);
// the others throw FileException with the path in the context.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Quorin {

// Copies a file. Without `overwrite` an existing target makes it fail. An existing target
// is only ever replaced by a complete copy. False on failure.
bool copyFile(const std::string& from, const std::string& to, bool overwrite);

// Moves a file (or, within one file system, a directory). With `replace` an existing
// target is replaced, the data reaches the disk before the rename and the move may copy
// across file systems; without it an existing target makes the move fail. A failed
// attempt is retried up to 5 times after a pause (2 seconds, see setFileRetryPause).
// False when every attempt failed.
bool moveFile(const std::string& from, const std::string& to, bool replace);

// Removes a file (not a directory). False on failure.
bool deleteFile(const std::string& path);

// Creates one directory. True when it was created, false when a directory of that name
// already exists. Throws FL_CREATE_DIR (context: the path and the system's error number)
// otherwise, for example when the parent is missing or a file has the name.
bool createDirectory(const std::string& path);

// The read-only attribute (bit 0x01); other attribute bits have no meaning here and are
// ignored. False on failure (a missing path, no permission).
constexpr unsigned kFileAttributeReadOnly = 0x01;
bool setFileAttributes(const std::string& path, unsigned flags);

// True when a file or directory is there.
bool pathExists(const std::string& path);

// The file's creation and last-write times in seconds since 1970-01-01 00:00:00 UTC.
// The creation time is the birth time where the file system records one, else the last
// status change. False (both untouched) when the file cannot be found or read.
bool fileTimes(const std::string& path, std::int64_t& created, std::int64_t& lastWrite);

// The process's current directory, without a trailing separator. Throws FL_GET_DIR.
std::string currentDirectory();

struct DirectoryEntry {
  std::string name;  // without the directory
  bool isFile;       // false for a directory
};

// The entries of `directory` whose names match `pattern` ("*" and "?" wildcards), in
// the order the system returns them; no match gives an empty list. Throws FL_NO_DIR when
// the directory does not exist or is not a directory, FL_ACCESS when it cannot be read
// (context: the directory and the system's error number).
std::vector<DirectoryEntry> listDirectory(const std::string& directory, const std::string& pattern);
// The same entries in ascending byte order of their names ("license_10_..." before
// "license_2_...").
std::vector<DirectoryEntry> listDirectorySorted(const std::string& directory,
                                                const std::string& pattern);

// The system's error number of this thread's last failed copyFile, moveFile, deleteFile
// or setFileAttributes (0 after a success).
int lastFileSystemError();

// The pause between retries of moveFile and of committing a file on close: 2 seconds.
// Tests shorten it so that failure paths run quickly; production code leaves it alone.
// Process-wide; set it before files are used by several threads.
void setFileRetryPause(std::chrono::milliseconds pause);
std::chrono::milliseconds fileRetryPause();

}  // namespace Quorin
