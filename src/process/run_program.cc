#include "process/run_program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/temporary_file.h"
#include "process/command_line_words.h"
#include "process/job_exception.h"
#include "process/process_instance.h"
#include "process/run_helper.h"

namespace Quorin {

namespace {

using Clock = std::chrono::steady_clock;

// After the output has ended, how long the child is given to end as well.
constexpr int kExitWaitMs = 1000;

std::mutex helperMutex;
std::optional<std::string> helperOverride;

bool isFile(const std::string& path) {
  platform::PathInfo info;
  return !path.empty() && platform::pathInfo(path, info) == 0 && info.isRegular;
}

int msLeft(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// The time-out has passed: stops the job, clears the output.
int stopForTimeout(ProcessInstance& process, std::string& output) {
  output.clear();
  try {
    process.terminate();
  } catch (const JobException&) {
    return kRunTimeoutKillFailed;
  }
  return kRunTimeout;
}

// Runs the program with its standard output on a pipe, reading until the output ends, and
// waits for the program's end; the time-out holds while nothing is written too.
int runDirect(const std::string& program, const std::string& arguments, int& exitCode,
              std::string& output, Clock::time_point deadline) {
  ProcessInstance process(program, arguments, true, true);
  if (!process.openPipe()) return kRunPipeFailed;
  try {
    process.execute();
  } catch (const JobException&) {
    return kRunStartFailed;
  }
  process.restoreStdout();

  std::string chunk;
  for (;;) {
    auto wait = process.waitForOutput(msLeft(deadline));
    if (wait == ProcessInstance::PipeWait::kTimedOut) return stopForTimeout(process, output);
    if (wait == ProcessInstance::PipeWait::kFailed || !process.readPipe(chunk)) {
      output.clear();
      return kRunReadFailed;
    }
    if (process.endOfStream()) break;
    output += chunk;
  }
  // A program that closes its output and goes on running past the grace time (or the
  // time-out) is stopped like one that overruns.
  if (process.waitForEnd(std::min(kExitWaitMs, msLeft(deadline))) == kProcessRunning) {
    return stopForTimeout(process, output);
  }
  if (process.exitCode(exitCode) != kProcessExitCodeRead) {
    output.clear();
    return kRunReadFailed;
  }
  return kRunSuccess;
}

// Reads the whole file into `output`.
int readOutputFile(const std::string& path, std::string& output) {
  std::FILE* file = nullptr;
  if (platform::openStream(path, "rb", file) != 0) return kRunReadFailed;
  int result = kRunSuccess;
  try {
    std::int64_t size = platform::streamFileSize(file);
    if (size > 0) output.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) output.append(buffer, n);
    if (std::ferror(file)) result = kRunReadFailed;
  } catch (const std::bad_alloc&) {
    result = kRunNoMemory;
  } catch (const std::length_error&) {
    result = kRunNoMemory;
  }
  std::fclose(file);
  if (result != kRunSuccess) output.clear();
  return result;
}

// Runs the program through the helper, which writes its output to `outputFile`. Every
// process, the helper's program included, runs in the helper's job, and the wait is the
// caller's time-out.
int runWithHelper(const std::string& helper, const std::string& outputFile,
                  const std::string& program, const std::string& arguments, int& exitCode,
                  std::string& output, Clock::time_point deadline) {
  // The program word and the output file are quoted so the helper receives each exactly;
  // the arguments follow as given.
  std::vector<std::string> words = commandWords(program, "");
  std::string helperArguments = quoteArgument(words.front()) + " -f " + quoteArgument(outputFile);
  for (std::size_t i = 1; i < words.size(); ++i) {
    helperArguments += ' ';
    helperArguments += quoteArgument(words[i]);
  }
  if (!arguments.empty()) {
    helperArguments += ' ';
    helperArguments += arguments;
  }

  ProcessInstance process(helper, helperArguments, true, true);
  try {
    process.execute();
  } catch (const JobException&) {
    platform::removeFile(outputFile);
    return kRunStartFailed;
  }
  int result = kRunSuccess;
  if (process.waitForEnd(msLeft(deadline)) == kProcessRunning) {
    result = stopForTimeout(process, output);
  } else {
    int code = 0;
    if (process.exitCode(code) != kProcessExitCodeRead) {
      result = kRunReadFailed;
    } else {
      exitCode = code;
      // The helper has ended, so the file is complete; one that is missing now never
      // appears. The helper removes it when it could not start the program.
      if (!isFile(outputFile)) {
        bool notStarted = code == kRunHelperNotFound || code == kRunHelperCannotRun;
        result = notStarted ? kRunStartFailed : kRunReadFailed;
      } else {
        result = readOutputFile(outputFile, output);
      }
    }
  }
  platform::removeFile(outputFile);
  return result;
}

}  // namespace

std::string locateRunHelper() {
  {
    std::lock_guard<std::mutex> lock(helperMutex);
    if (helperOverride) return isFile(*helperOverride) ? *helperOverride : std::string();
  }
  if (const char* env = std::getenv(kRunHelperVariable)) {
    std::string path = env;
    return isFile(path) ? path : std::string();
  }
  initEnvironment();
  std::string installDir = getInstallDir();
  if (!installDir.empty()) {
    std::string path = installDir + "bin" + kPathSeparator + kRunHelperName;
    if (isFile(path)) return path;
  }
  std::string programDir = getProgramDir();
  if (!programDir.empty()) {
    std::string path = programDir + kRunHelperName;
    if (isFile(path)) return path;
  }
  return {};
}

void setRunHelperPath(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(helperMutex);
  helperOverride = std::move(path);
}

int runProgram(const std::string& tempFileName, const std::string& program,
               const std::string& arguments, int& exitCode, std::string& output,
               int timeoutSeconds) {
  exitCode = 0;
  output.clear();
  try {
    auto deadline = Clock::now() + std::chrono::seconds(std::max(0, timeoutSeconds));
    // Without an output file the helper has nowhere to write: run directly.
    std::string helper = tempFileName.empty() ? std::string() : locateRunHelper();
    if (helper.empty()) {
      // The file is the helper's; without it, it is not needed.
      if (!tempFileName.empty()) platform::removeFile(tempFileName);
      return runDirect(program, arguments, exitCode, output, deadline);
    }
    return runWithHelper(helper, tempFileName, program, arguments, exitCode, output, deadline);
  } catch (const std::bad_alloc&) {
    output.clear();
    return kRunNoMemory;
  } catch (const std::exception&) {
    // The child's state could not be read (JobException): its results are lost.
    output.clear();
    return kRunReadFailed;
  }
}

std::string makeTemporaryName(const std::string& prefix) {
  std::string path;
  platform::makeTemporaryFile(prefix, path);
  return path;
}

}  // namespace Quorin
