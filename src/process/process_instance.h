// Child processes that run inside a job: a job is the set of processes that are stopped
// and killed together, so nothing a child starts outlives the job. A ProcessInstance
// starts one program (from a command line that no shell reads), can hand its standard
// output to this program through a pipe, tells its state as the codes below, and stops it
// gracefully first, then by force.
//
// On POSIX a job is the process group that the child leads: every process the child
// starts stays in it unless it deliberately leaves its group. The graceful step is SIGTERM
// to the group, the forced one SIGKILL. An ended child is kept unreaped until the object
// is destroyed, so its process id and group id cannot pass to another process while this
// object may still signal them.
//
// A ProcessInstance is used by one thread at a time.
#pragma once

#include <string>
#include <vector>

namespace Quorin {

// State codes of a process, as status() and exitCode() return them.
enum ProcessState : int {
  kProcessEnded = 11,         // the process has ended
  kProcessKilled = 12,        // stopped by a forced termination
  kProcessClosed = 13,        // ended after being asked to close
  kProcessNotStarted = 14,    // never started, or no longer known (initial state)
  kProcessRunning = 17,       // running
  kProcessExitCodeRead = 25,  // exitCode() delivered the exit code
  kProcessErrorBase = 1000,   // exitCode() failed with system error n: 1000 + n
};

// How long terminate() lets a process end after asking it to close.
inline constexpr int kGracefulWaitMs = 1000;

// A runnable job. Operations that cannot do their work throw JobException.
class JobInstance {
 public:
  // Starts the job.
  virtual void execute() = 0;
  // Suspends the job while it is running; true when it was running and is now suspended.
  virtual bool suspend() = 0;
  // Whether this object is a job of several processes (false for a single process).
  virtual bool isJob() const = 0;
  // Stops the job: asks it to close, waits up to `waitMs`, then forces it, recording
  // `exitCode` as its exit code. Returns 0 when it was not running, 1 when it was stopped.
  virtual int terminate(int exitCode = -1, int waitMs = kGracefulWaitMs) = 0;
  // The state code.
  virtual int status() = 0;
  // The state code; with kProcessExitCodeRead, `out` holds the exit code.
  virtual int exitCode(int& out) = 0;
  virtual ~JobInstance() = default;
};

// One program run as a child process, leading its own job.
class ProcessInstance final : public JobInstance {
 public:
  // Prepares `program` with the argument text `arguments` (see buildCommandLine and
  // commandWords). The hide-window choice has no effect on POSIX. Without
  // `inheritHandles` the child gets no descriptor of this program beyond standard input,
  // output and error; with it, it gets those not marked close-on-exec. State 14.
  ProcessInstance(const std::string& program, const std::string& arguments, bool hideWindow,
                  bool inheritHandles);
  // Closes the pipe, kills every process still in the job (the job closes with the
  // object) and reaps the child. Never throws.
  ~ProcessInstance() override;
  ProcessInstance(const ProcessInstance&) = delete;
  ProcessInstance& operator=(const ProcessInstance&) = delete;

  // Starts the process as the leader of a new job, with the pipe (if openPipe was called)
  // as its standard output, and closes this program's copy of the pipe's write end at
  // once, so the end of the output arrives when the job's processes have closed theirs.
  // State 17. Throws JobException JB_UNABLE_TO_START (detail: the quoted command line and
  // the error number) when the program cannot be found or run, JB_STILL_RUNNING when it
  // was already started, JB_MEM when memory runs out.
  void execute() override;
  // Stops (SIGSTOP) every process of the job while it runs. There is no resume: the job is
  // meant to be terminated afterwards.
  bool suspend() override;
  bool isJob() const override { return false; }
  // 0 when the process is not running (nothing is touched). Otherwise asks the job to
  // close (SIGTERM) and waits up to `waitMs` for the process to end: state 13, returns 1.
  // Then kills the job (SIGKILL) and waits briefly for the end: state 12, returns 1, and
  // exitCode() then reports `exitCode`. Throws JobException JB_NEVER_STARTED when the
  // process is gone from the system's view, JB_UNABLE_TO_TERMINATE when it cannot be
  // killed (detail: the error number). Processes of the job other than the child that
  // survive the graceful step die when the object is destroyed.
  int terminate(int exitCode = -1, int waitMs = kGracefulWaitMs) override;
  // 12 and 13 as recorded; otherwise 17 while the process runs, 11 once it has ended, 14
  // when it was never started. Throws JobException JB_UNKNOWN_ERROR when the system
  // cannot tell.
  int status() override;
  // 17 while running (`out` untouched); 14 when never started; 1000 + n when the system
  // fails with error n; otherwise 25 with `out` = the exit status, 128 + the signal
  // number for a process ended by a signal, or the code given to terminate() for one it
  // killed.
  int exitCode(int& out) override;

  // Before execute only (state 14): creates the pipe that becomes the child's standard
  // output. This program's own standard output is never changed. False when the pipe
  // cannot be made, the process was started already, or a pipe exists.
  bool openPipe();
  // After execute: makes sure this program holds no write end of the pipe (execute has
  // closed it already), so the reader sees the end of the stream. Kept as the step that
  // follows execute in the pipe's set-up.
  void restoreStdout();
  // Reads at most kPipeChunkSize bytes from the pipe into `chunk` (replacing its content).
  // A positive count gives that chunk; the end of the stream gives an empty chunk and sets
  // endOfStream(); an interrupted read gives an empty chunk. False when there is no pipe
  // or the read fails. Blocks until data or the end arrives: call waitForOutput first.
  bool readPipe(std::string& chunk);
  // As much as a pipe holds: one read takes whatever the child has written so far, so a
  // large output costs few wake-ups.
  static constexpr std::size_t kPipeChunkSize = 65536;
  bool endOfStream() const { return endOfStream_; }

  enum class PipeWait { kReady, kTimedOut, kFailed };
  // Waits up to `timeoutMs` for the pipe to have data or its end.
  PipeWait waitForOutput(int timeoutMs);
  // Waits up to `timeoutMs` for the process to end, returning as soon as it has; then
  // returns status().
  int waitForEnd(int timeoutMs);

  // The command line (see buildCommandLine) and the words it is started with.
  const std::string& commandLine() const { return commandLine_; }
  const std::vector<std::string>& words() const { return words_; }
  // The child's process id (also its job's group id); 0 before execute.
  int processId() const { return pid_; }

 private:
  void closePipe();

  std::string commandLine_;
  std::vector<std::string> words_;
  bool inheritHandles_;
  int pid_ = 0;
  int state_ = kProcessNotStarted;
  int forcedExitCode_ = -1;
  int pipeRead_ = -1;
  int pipeWrite_ = -1;
  bool pipeOpen_ = false;
  bool endOfStream_ = false;
};

}  // namespace Quorin
