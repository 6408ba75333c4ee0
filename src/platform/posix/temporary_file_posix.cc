#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/temporary_file.h"

namespace Quorin::platform {

int makeTemporaryFile(const std::string& prefix, std::string& path) {
  path.clear();
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp");
  if (pattern.back() != '/') pattern += '/';
  // A prefix with a separator would place the file outside the directory.
  if (prefix.find('/') != std::string::npos) return EINVAL;
  pattern += prefix + "XXXXXX";
  // mkstemp opens with O_EXCL and mode 0600: the name cannot have been taken or linked
  // elsewhere by anyone else.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  path = pattern;
  return 0;
}

}  // namespace Quorin::platform
