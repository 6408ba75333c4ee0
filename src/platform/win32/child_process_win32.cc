// Child processes through CreateProcessA. A child that leads a new group is started
// suspended, placed in a job object that kills every process in it when the job is
// closed, and then resumed, so nothing it starts escapes the job. The process and job
// handles are kept in a table under the child's process id until the child is reaped;
// reaping closes the job, which ends whatever the child left running.
//
// Asking a group to close posts "quit" and "close" messages to the child's main thread,
// as a windowed program expects; a console program without a message queue cannot be
// asked, which the caller sees as a failed request and then kills the job.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/child_process.h"
#include "platform/command_line_quote.h"
#include "platform/win32/win32_util.h"

namespace Quorin::platform {

namespace {

// The exit code of a process that a job's termination (or killCurrentProcess) ended; such
// a child reads as ended by signal 9, as a killed POSIX child does.
constexpr UINT kKilledExitCode = 128 + 9;
constexpr int kKillSignal = 9;

struct Child {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  HANDLE job = nullptr;  // null when the child stayed in its parent's job
  DWORD threadId = 0;
  bool killed = false;
};

std::mutex tableMutex;
std::map<int, Child>& children() {
  static std::map<int, Child> table;
  return table;
}

// A copy of the child's entry (handles stay owned by the table); false when unknown.
bool findChild(int pid, Child& child) {
  std::lock_guard lock(tableMutex);
  auto it = children().find(pid);
  if (it == children().end()) return false;
  child = it->second;
  return true;
}

// One word of the command line: as it is when the child's run-time splits it back
// unchanged, else quoted.
std::string quoteWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
  return quoteCommandLineWord(word);
}

std::string commandLineOf(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& word : argv) {
    if (!line.empty()) line += ' ';
    line += quoteWord(word);
  }
  return line;
}

// An inheritable duplicate of `h` for the child, or null when `h` is none.
UniqueHandle inheritableCopy(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return UniqueHandle();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

UniqueHandle newKillOnCloseJob() {
  UniqueHandle job(::CreateJobObjectA(nullptr, nullptr));
  if (!job.valid()) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    job.reset();
  }
  return job;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

void forget(int pid) {
  Child child;
  {
    std::lock_guard lock(tableMutex);
    auto it = children().find(pid);
    if (it == children().end()) return;
    child = it->second;
    children().erase(it);
  }
  ::CloseHandle(child.process);
  if (child.thread) ::CloseHandle(child.thread);
  // Closing the job ends every process still in it.
  if (child.job) ::CloseHandle(child.job);
}

}  // namespace

int spawnChild(const SpawnRequest& request, int& pid) {
  if (request.argv.empty() || request.argv[0].empty()) return EINVAL;
  std::string commandLine = commandLineOf(request.argv);

  UniqueHandle job;
  if (request.newGroup) {
    job = newKillOnCloseJob();
    if (!job.valid()) return lastErrno();
  }

  // This program's own handles are never inheritable; the child receives inheritable
  // copies of exactly its three standard handles. One spawn at a time, so no other child
  // inherits another's copies.
  static std::mutex spawnMutex;
  std::lock_guard spawnLock(spawnMutex);
  UniqueHandle in = inheritableCopy(::GetStdHandle(STD_INPUT_HANDLE));
  UniqueHandle out = inheritableCopy(request.stdoutFd >= 0 ? handleOf(request.stdoutFd)
                                                           : ::GetStdHandle(STD_OUTPUT_HANDLE));
  UniqueHandle err = inheritableCopy(request.stderrFd >= 0 ? handleOf(request.stderrFd)
                                                           : ::GetStdHandle(STD_ERROR_HANDLE));
  if ((request.stdoutFd >= 0 && !out.valid()) || (request.stderrFd >= 0 && !err.valid())) {
    return EBADF;
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out.get();
  startup.hStdError = err.get();
  PROCESS_INFORMATION info{};
  DWORD flags = job.valid() ? CREATE_SUSPENDED : 0;
  if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup, &info)) {
    return lastErrno();
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  if (job.valid()) {
    if (!::AssignProcessToJobObject(job.get(), process.get())) {
      int error = lastErrno();
      ::TerminateProcess(process.get(), kKilledExitCode);
      ::WaitForSingleObject(process.get(), 1000);
      return error;
    }
    ::ResumeThread(thread.get());
  }
  Child child{process.release(), thread.release(), job.release(), info.dwThreadId, false};
  {
    std::lock_guard lock(tableMutex);
    children()[static_cast<int>(info.dwProcessId)] = child;
  }
  pid = static_cast<int>(info.dwProcessId);
  return 0;
}

int peekChild(int pid, ChildEnd& end) {
  end = ChildEnd{};
  Child child;
  if (!findChild(pid, child)) return ECHILD;
  DWORD wait = ::WaitForSingleObject(child.process, 0);
  if (wait == WAIT_TIMEOUT) return 0;
  if (wait != WAIT_OBJECT_0) return lastErrno();
  DWORD code = 0;
  if (!::GetExitCodeProcess(child.process, &code)) return lastErrno();
  end.ended = true;
  if (code == kKilledExitCode) {
    end.signaled = true;
    end.code = kKillSignal;
  } else {
    end.code = static_cast<int>(code);
  }
  return 0;
}

int waitChildEnd(int pid, int timeoutMs, ChildEnd& end) {
  Child child;
  if (!findChild(pid, child)) return ECHILD;
  if (timeoutMs > 0) ::WaitForSingleObject(child.process, static_cast<DWORD>(timeoutMs));
  return peekChild(pid, end);
}

int reapChild(int pid, int timeoutMs) {
  ChildEnd end;
  int rc = waitChildEnd(pid, timeoutMs, end);
  if (rc != 0) return rc;
  if (!end.ended) return ETIMEDOUT;
  forget(pid);
  return 0;
}

int waitChildExit(int pid, ChildEnd& end) {
  Child child;
  if (!findChild(pid, child)) return ECHILD;
  ::WaitForSingleObject(child.process, INFINITE);
  int rc = peekChild(pid, end);
  if (rc == 0) forget(pid);
  return rc;
}

int signalGroup(int pgid, GroupSignal signal) {
  if (pgid <= 0) return EINVAL;
  std::lock_guard lock(tableMutex);
  auto it = children().find(pgid);
  if (it == children().end()) return ESRCH;
  Child& child = it->second;
  switch (signal) {
    case GroupSignal::kAskToClose: {
      ::PostThreadMessageA(child.threadId, WM_QUIT, 0, 0);
      if (!::PostThreadMessageA(child.threadId, WM_CLOSE, 0, 0)) return lastErrno();
      return 0;
    }
    case GroupSignal::kStop:
      return ::SuspendThread(child.thread) == static_cast<DWORD>(-1) ? lastErrno() : 0;
    case GroupSignal::kKill: {
      if (::WaitForSingleObject(child.process, 0) == WAIT_OBJECT_0 && !child.job) return 0;
      child.killed = true;
      BOOL ok = child.job ? ::TerminateJobObject(child.job, kKilledExitCode)
                          : ::TerminateProcess(child.process, kKilledExitCode);
      return ok ? 0 : lastErrno();
    }
  }
  return EINVAL;
}

bool sleepUntilAskedToClose(int timeoutMs) {
  MSG message;
  // The first look creates the queue that the messages are posted to.
  ::PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  const DWORD start = ::GetTickCount();
  for (;;) {
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT || message.message == WM_CLOSE) return true;
    }
    const DWORD elapsed = ::GetTickCount() - start;
    if (timeoutMs >= 0 && elapsed >= static_cast<DWORD>(timeoutMs)) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs) - elapsed,
                                QS_ALLINPUT);
  }
}

int createPipe(int& readFd, int& writeFd) {
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, nullptr, 0)) return lastErrno();
  readFd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(r), _O_RDONLY | _O_BINARY);
  if (readFd < 0) {
    ::CloseHandle(r);
    ::CloseHandle(w);
    return EMFILE;
  }
  writeFd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(w), _O_WRONLY | _O_BINARY);
  if (writeFd < 0) {
    ::_close(readFd);
    ::CloseHandle(w);
    readFd = -1;
    return EMFILE;
  }
  return 0;
}

void closeDescriptor(int fd) {
  if (fd >= 0) ::_close(fd);
}

int waitReadable(int fd, int timeoutMs) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  if (::GetFileType(h) != FILE_TYPE_PIPE) return 0;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  // Anonymous pipes cannot be waited on: look again after short sleeps that grow to
  // 20 ms, so output that comes at once is seen at once and a long wait costs little.
  auto step = std::chrono::microseconds(500);
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
      DWORD error = ::GetLastError();
      // The writers are gone: the read will report the end of the stream.
      return error == ERROR_BROKEN_PIPE ? 0 : errnoFromWin32(error);
    }
    if (available > 0) return 0;
    auto now = Clock::now();
    if (now >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
    step = std::min<std::chrono::microseconds>(step * 2, std::chrono::milliseconds(20));
  }
}

int readSome(int fd, char* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(h, buffer, want, &n, nullptr)) {
    DWORD error = ::GetLastError();
    // Every writer has closed its end: the end of the stream.
    return error == ERROR_BROKEN_PIPE ? 0 : errnoFromWin32(error);
  }
  count = n;
  return 0;
}

}  // namespace Quorin::platform
