#include "process/process_instance.h"

#include <cerrno>
#include <new>

#include "platform/child_process.h"
#include "process/command_line_words.h"
#include "process/job_exception.h"

namespace Quorin {

namespace {

// Thrown exceptions name the process object as their source.
#define THROW_JOB(code, detail) throw JobException((code), (detail), "ProcessInstance", __LINE__)

// How long a killed process is given to vanish before its state is read, and how long the
// destructor waits to reap it. SIGKILL takes effect at once unless the process is stuck
// in the kernel; then it is left rather than hanging this program.
constexpr int kKillWaitMs = 1000;

}  // namespace

ProcessInstance::ProcessInstance(const std::string& program, const std::string& arguments,
                                 bool hideWindow, bool inheritHandles)
    : commandLine_(buildCommandLine(program, arguments)),
      words_(commandWords(program, arguments)),
      inheritHandles_(inheritHandles) {
  (void)hideWindow;  // there are no windows to hide
}

ProcessInstance::~ProcessInstance() {
  closePipe();
  if (pid_ > 0) {
    // Closing the job kills whatever is left in it, grandchildren included.
    platform::signalGroup(pid_, platform::GroupSignal::kKill);
    platform::reapChild(pid_, kKillWaitMs);
  }
}

void ProcessInstance::closePipe() {
  platform::closeDescriptor(pipeRead_);
  platform::closeDescriptor(pipeWrite_);
  pipeRead_ = pipeWrite_ = -1;
  pipeOpen_ = false;
}

void ProcessInstance::execute() {
  if (pid_ > 0) THROW_JOB(JB_STILL_RUNNING, jobErrorCode(0));
  int rc = 0;
  int pid = 0;
  try {
    platform::SpawnRequest request;
    request.argv = words_;
    request.stdoutFd = pipeWrite_;
    request.newGroup = true;
    request.closeOtherDescriptors = !inheritHandles_;
    rc = platform::spawnChild(request, pid);
  } catch (const std::bad_alloc&) {
    restoreStdout();
    THROW_JOB(JB_MEM, jobErrorCode(ENOMEM));
  }
  // The child holds its own copy of the write end now. Ours would keep the stream open
  // after every process of the job has ended, and the reader would wait for ever.
  restoreStdout();
  if (rc != 0) THROW_JOB(JB_UNABLE_TO_START, jobStartFailure(commandLine_, rc));
  pid_ = pid;
  state_ = kProcessRunning;
}

bool ProcessInstance::suspend() {
  if (status() != kProcessRunning) return false;
  return platform::signalGroup(pid_, platform::GroupSignal::kStop) == 0;
}

int ProcessInstance::terminate(int exitCode, int waitMs) {
  if (status() != kProcessRunning) return 0;
  if (platform::signalGroup(pid_, platform::GroupSignal::kAskToClose) == 0) {
    if (waitForEnd(waitMs) != kProcessRunning) {
      state_ = kProcessClosed;
      return 1;
    }
  }
  int rc = platform::signalGroup(pid_, platform::GroupSignal::kKill);
  if (rc == ESRCH) THROW_JOB(JB_NEVER_STARTED, jobErrorCode(rc));
  if (rc != 0) THROW_JOB(JB_UNABLE_TO_TERMINATE, jobSystemErrorCode(rc));
  state_ = kProcessKilled;
  forcedExitCode_ = exitCode;
  platform::ChildEnd end;
  platform::waitChildEnd(pid_, kKillWaitMs, end);
  return 1;
}

int ProcessInstance::status() {
  if (state_ == kProcessKilled || state_ == kProcessClosed) return state_;
  if (pid_ <= 0) return state_ = kProcessNotStarted;
  platform::ChildEnd end;
  int rc = platform::peekChild(pid_, end);
  if (rc == ECHILD) return state_ = kProcessNotStarted;
  if (rc != 0) THROW_JOB(JB_UNKNOWN_ERROR, jobErrorCode(rc));
  state_ = end.ended ? kProcessEnded : kProcessRunning;
  return state_;
}

int ProcessInstance::exitCode(int& out) {
  if (pid_ <= 0) return kProcessNotStarted;
  platform::ChildEnd end;
  int rc = platform::peekChild(pid_, end);
  if (rc == ECHILD) return kProcessNotStarted;
  if (rc != 0) return kProcessErrorBase + rc;
  if (!end.ended) return kProcessRunning;
  if (!end.signaled) {
    out = end.code;
  } else if (state_ == kProcessKilled) {
    out = forcedExitCode_;
  } else {
    out = 128 + end.code;
  }
  return kProcessExitCodeRead;
}

bool ProcessInstance::openPipe() {
  if (pid_ > 0 || pipeOpen_) return false;
  int readFd = -1, writeFd = -1;
  if (platform::createPipe(readFd, writeFd) != 0) return false;
  pipeRead_ = readFd;
  pipeWrite_ = writeFd;
  pipeOpen_ = true;
  endOfStream_ = false;
  return true;
}

void ProcessInstance::restoreStdout() {
  platform::closeDescriptor(pipeWrite_);
  pipeWrite_ = -1;
}

bool ProcessInstance::readPipe(std::string& chunk) {
  chunk.clear();
  if (!pipeOpen_ || pipeRead_ < 0) return false;
  if (endOfStream_) return true;
  chunk.resize(kPipeChunkSize);
  std::size_t count = 0;
  int rc = platform::readSome(pipeRead_, chunk.data(), chunk.size(), count);
  chunk.resize(count);
  if (rc == EINTR || rc == EAGAIN) return true;
  if (rc != 0) return false;
  if (count == 0) endOfStream_ = true;
  return true;
}

ProcessInstance::PipeWait ProcessInstance::waitForOutput(int timeoutMs) {
  if (!pipeOpen_ || pipeRead_ < 0) return PipeWait::kFailed;
  int rc = platform::waitReadable(pipeRead_, timeoutMs);
  if (rc == 0) return PipeWait::kReady;
  return rc == ETIMEDOUT ? PipeWait::kTimedOut : PipeWait::kFailed;
}

int ProcessInstance::waitForEnd(int timeoutMs) {
  if (pid_ > 0 && state_ != kProcessKilled && state_ != kProcessClosed) {
    platform::ChildEnd end;
    platform::waitChildEnd(pid_, timeoutMs, end);
  }
  return status();
}

}  // namespace Quorin
