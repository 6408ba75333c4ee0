#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process_info.h"

namespace Quorin {

std::uint64_t currentThreadId() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

int currentProcessId() { return static_cast<int>(::getpid()); }

std::string moduleFilePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace Quorin
