/*
 * Picks a per-user directory for runtime files, creates it with mode 0700 when absent, and accepts
 * it only as a real directory owned by the effective user, stripping group and other permission
 * bits. The path comes back with exactly one trailing slash, so callers can append file names.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform_error.h"
#include "platform/runtime_dir.h"

namespace Quorin {

namespace {

// QUORIN_RUNTIME_DIR wins as given, then a quorin subdirectory of XDG_RUNTIME_DIR, then a /tmp
// name carrying the effective uid; a variable set to an empty text counts as unset.
std::string chooseDirectory() {
  const char* own = std::getenv("QUORIN_RUNTIME_DIR");
  if (own && *own) return own;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return std::string(xdg) + "/quorin";
  return "/tmp/quorin-" + std::to_string(geteuid());
}

[[noreturn]] void fail(const std::string& dir, const std::string& problem) {
  throw PlatformError("runtime directory \"" + dir + "\": " + problem);
}

}  // namespace

std::string runtimeDirectory() {
  std::string dir = chooseDirectory();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

  // EEXIST is accepted because the checks below judge whatever already stands at the path.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    fail(dir, std::string("cannot be created: ") + std::strerror(errno));
  }
  // lstat, not stat: a symbolic link planted in a shared place such as /tmp must not
  // redirect our lock files into someone else's directory.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) fail(dir, std::strerror(errno));
  if (S_ISLNK(st.st_mode)) fail(dir, "is a symbolic link");
  if (!S_ISDIR(st.st_mode)) fail(dir, "is not a directory");
  if (st.st_uid != geteuid()) fail(dir, "is owned by another user");
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), st.st_mode & 0700) != 0) {
    fail(dir, std::string("cannot be made private: ") + std::strerror(errno));
  }
  return dir + "/";
}

}  // namespace Quorin
