#include <windows.h>

#include "platform/process_info.h"

namespace Quorin {

std::uint64_t currentThreadId() { return ::GetCurrentThreadId(); }

int currentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

std::string moduleFilePath() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() > 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace Quorin
