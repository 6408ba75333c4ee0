// The system side of child processes: starting a program from a list of words (no shell
// ever reads them), process groups as the unit that is stopped and killed together, waits
// for a child's end that leave it unreaped, and the pipe that carries a child's standard
// output. The process room builds its job and process objects on these. Nothing here
// throws; functions that can fail return 0 or the system's error number (errno on POSIX).
// All functions are thread-safe in themselves; a child is meant to be watched by one
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Quorin::platform {

struct SpawnRequest {
  // argv[0] is the program: a name with a '/' is used as it stands, one without is looked
  // up on PATH. Must not be empty.
  std::vector<std::string> argv;
  // When >= 0, the child's standard output is this descriptor (its close-on-exec flag does
  // not matter); the caller's own standard output is never changed.
  int stdoutFd = -1;
  // The same for the child's standard error.
  int stderrFd = -1;
  // The child leads a new process group whose id is its process id; otherwise it joins
  // the caller's group.
  bool newGroup = true;
  // Descriptors above standard error are closed in the child, inheritable or not.
  bool closeOtherDescriptors = false;
};

// Starts the program with the caller's environment, default signal dispositions and an
// empty signal mask. A program that cannot be found or run fails here (ENOENT, EACCES,
// ENOEXEC ...), never later in the child. On success `pid` is the child's id.
int spawnChild(const SpawnRequest& request, int& pid);

// How a child ended, as read without reaping it.
struct ChildEnd {
  bool ended = false;     // false: still running (or stopped)
  bool signaled = false;  // ended by a signal; `code` is then the signal number
  int code = 0;           // exit status or signal number
};

// Looks at the child `pid` without waiting and without reaping it, so the ended child stays
// a zombie and its process id and group id cannot be given to another process until
// reapChild. ECHILD when `pid` is not an unreaped child of this process.
int peekChild(int pid, ChildEnd& end);

// Like peekChild, but first waits up to `timeoutMs` milliseconds (0: no wait) for the child
// to end, returning as soon as it has.
int waitChildEnd(int pid, int timeoutMs, ChildEnd& end);

// Waits up to `timeoutMs` for the child to end and reaps it. ETIMEDOUT when it is still
// running then (it stays unreaped).
int reapChild(int pid, int timeoutMs);

// Waits without limit for the child to end, reaps it and reports how it ended.
int waitChildExit(int pid, ChildEnd& end);

enum class GroupSignal {
  kAskToClose,  // SIGTERM, then SIGCONT so a stopped member can act on it
  kKill,        // SIGKILL
  kStop,        // SIGSTOP
};

// Sends the signal to every process of the group `pgid`.
int signalGroup(int pgid, GroupSignal signal);

// Sleeps up to `timeoutMs`, or until this program is asked to close by the graceful step
// of GroupSignal::kAskToClose. On Windows that step is a quit or close message to the main
// thread, and this call (made from the main thread) returns true when one came; its first
// call creates the thread's message queue, before which no such message can arrive. On
// POSIX the step is SIGTERM, whose action this call leaves alone: it sleeps and returns
// false.
bool sleepUntilAskedToClose(int timeoutMs);

// Creates a pipe; both ends are close-on-exec.
int createPipe(int& readFd, int& writeFd);

// Closes a descriptor (ignores -1).
void closeDescriptor(int fd);

// Waits up to `timeoutMs` milliseconds until `fd` can be read without blocking (data, or
// the end of the stream). Returns 0 when it can, ETIMEDOUT when the time ran out, or
// another error number. An interrupted wait goes on with the time that is left.
int waitReadable(int fd, int timeoutMs);

// Reads at most `size` bytes into `buffer`; `count` is the number read, 0 at the end of the
// stream. Returns 0 or the error number (EINTR and EAGAIN included).
int readSome(int fd, char* buffer, std::size_t size, std::size_t& count);

}  // namespace Quorin::platform
