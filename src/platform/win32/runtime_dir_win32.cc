// Named mutexes and mailslots are system objects on Windows and need no directory; the
// runtime directory still serves files that processes of one user share: it is
// $QUORIN_RUNTIME_DIR when set, else "Quorin" in the user's temporary directory.
#include <windows.h>

#include <cstdlib>

#include "platform/platform_error.h"
#include "platform/runtime_dir.h"
#include "platform/win32/win32_util.h"

namespace Quorin {

std::string runtimeDirectory() {
  std::string dir;
  if (const char* own = std::getenv("QUORIN_RUNTIME_DIR"); own && *own) {
    dir = own;
  } else {
    char temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathA(sizeof temp, temp);
    if (n == 0 || n > MAX_PATH) {
      throw PlatformError("runtime directory: the temporary directory is unknown: " +
                          platform::win32Message(::GetLastError()));
    }
    dir = std::string(temp, n) + "Quorin";
  }
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  if (!::CreateDirectoryA(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    throw PlatformError("runtime directory \"" + dir +
                        "\" cannot be created: " + platform::win32Message(::GetLastError()));
  }
  DWORD a = ::GetFileAttributesA(dir.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    throw PlatformError("runtime directory \"" + dir + "\": is not a directory");
  }
  return dir + "\\";
}

}  // namespace Quorin
