// The exception of the file library: one code table for every failure of opening,
// reading, writing, locking, moving and listing files. The detail text names the file
// (and, where it helps, the system's error number) so a logged exception says which file
// failed and why.
#pragma once

#include <string>

#include "core/exception.h"

namespace Quorin {

// The codes of FileException. 27 has no row in the table.
enum FileErrorCode : int {
  FL_NONE = 0,
  FL_MEM = 1,
  FL_EXISTS_NOT = 2,
  FL_EXISTS = 3,
  FL_IS_OPEN = 4,
  FL_CANNOT_OPEN = 5,
  FL_IS_CLOSED = 6,
  FL_CANNOT_CLOSE = 7,
  FL_ACCESS_COMB = 8,
  FL_CANNOT_READ = 9,
  FL_READ = 10,
  FL_CANNOT_WRITE = 11,
  FL_WRITE = 12,
  FL_FLUSH = 13,
  FL_EOF = 14,
  FL_POSITION = 15,
  FL_CANNOT_UNLOCK = 16,
  FL_CANNOT_LOCK = 17,
  FL_IS_LOCKED = 18,
  FL_CANNOT_COPY = 19,
  FL_RENAME = 20,
  FL_REMOVE = 21,
  FL_CREATE_DIR = 22,
  FL_GET_DIR = 23,
  FL_NO_DIR = 24,
  FL_SPACE = 25,
  FL_ACCESS = 26,
  FL_ERROR = 28,
};

inline constexpr ExceptionCode kFileExceptionCodes[] = {
    {FL_NONE, "FL_NONE", "No exception!"},
    {FL_MEM, "FL_MEM", "Insufficient memory available."},
    {FL_EXISTS_NOT, "FL_EXISTS_NOT", "File does not exist."},
    {FL_EXISTS, "FL_EXISTS", "File already exists."},
    {FL_IS_OPEN, "FL_IS_OPEN", "File is open."},
    {FL_CANNOT_OPEN, "FL_CANNOT_OPEN", "File cannot be opened."},
    {FL_IS_CLOSED, "FL_IS_CLOSED", "File is closed."},
    {FL_CANNOT_CLOSE, "FL_CANNOT_CLOSE", "Unable to close file."},
    {FL_ACCESS_COMB, "FL_ACCESS_COMB", "Illegal combination of access flaggs."},
    {FL_CANNOT_READ, "FL_CANNOT_READ", "File is not opened for reading."},
    {FL_READ, "FL_READ", "Unable to read."},
    {FL_CANNOT_WRITE, "FL_CANNOT_WRITE", "File is not opened for writing."},
    {FL_WRITE, "FL_WRITE", "Unable to write."},
    {FL_FLUSH, "FL_FLUSH", "Unable to flush buffer."},
    {FL_EOF, "FL_EOF", "End of file."},
    {FL_POSITION, "FL_POSITION", "Illegal position."},
    {FL_CANNOT_UNLOCK, "FL_CANNOT_UNLOCK", "Unable to unlock file."},
    {FL_CANNOT_LOCK, "FL_CANNOT_LOCK", "Unable to lock file."},
    {FL_IS_LOCKED, "FL_IS_LOCKED", "Someone else has locked the file."},
    {FL_CANNOT_COPY, "FL_CANNOT_COPY", "Unable to copy file."},
    {FL_RENAME, "FL_RENAME", "Failed to rename."},
    {FL_REMOVE, "FL_REMOVE", "Failed to remove."},
    {FL_CREATE_DIR, "FL_CREATE_DIR", "Failed to create directory."},
    {FL_GET_DIR, "FL_GET_DIR", "Failed to get current directory."},
    {FL_NO_DIR, "FL_NO_DIR", "Not a directory."},
    {FL_SPACE, "FL_SPACE", "Unable to obtain free disk space."},
    {FL_ACCESS, "FL_ACCESS", "Unable to access file."},
    {27, "", ""},
    {FL_ERROR, "FL_ERROR", "An error occured. (No changes made.)"},
};

// Class name "File"; the detail text is the context (usually the path).
QUORIN_DEFINE_EXCEPTION(FileException, "File", kFileExceptionCodes);

// The context text for a failure the system explained: `path`, " (#", the system's error
// number and ")".
inline std::string fileErrorContext(const std::string& path, int systemError) {
  return path + " (#" + std::to_string(systemError) + ")";
}

}  // namespace Quorin
