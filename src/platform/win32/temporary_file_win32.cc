// Temporary files in "C:\temp" when that directory exists, else in the system's temporary
// directory. The name carries random bytes from the system and the file is created with
// CREATE_NEW, so no other process can have taken or planted it first.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/temporary_file.h"
#include "platform/win32/win32_util.h"

namespace Quorin::platform {

namespace {

constexpr char kPreferredDirectory[] = "C:\\temp\\";

bool isDirectory(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string temporaryDirectory() {
  if (isDirectory(kPreferredDirectory)) return kPreferredDirectory;
  char temp[MAX_PATH + 1];
  DWORD n = ::GetTempPathA(sizeof temp, temp);
  if (n == 0 || n > MAX_PATH) return {};
  std::string dir(temp, n);
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

}  // namespace

int makeTemporaryFile(const std::string& prefix, std::string& path) {
  path.clear();
  if (prefix.find_first_of("\\/:") != std::string::npos) return EINVAL;
  const std::string dir = temporaryDirectory();
  if (dir.empty()) return lastErrno();
  static thread_local std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%08X%04X.tmp", random(), random() & 0xFFFFu);
    std::string candidate = dir + prefix + suffix;
    HANDLE h = ::CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      path = candidate;
      return 0;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return lastErrno();
    }
  }
  return EEXIST;
}

}  // namespace Quorin::platform
