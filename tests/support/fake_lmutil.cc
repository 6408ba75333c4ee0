// A stand-in for the license manager's command-line tool, for tests that run it as a
// child process. It is run like the real tool ("fake_lmutil lmstat -c <setting> [-a | -f
// feature]") and does what the environment asks:
//   FAKE_LMSTAT_OUTPUT=<path>        print that file's bytes to standard output
//   FAKE_LMSTAT_ARGS_FILE=<path>     write the argument words (argv[0] first), one a line
//   FAKE_LMSTAT_PID_FILE=<path>      write this process's id
//   FAKE_LMSTAT_GRANDCHILD_PID=<path> where the grandchild mode writes its child's id
//   FAKE_LMSTAT_MODE=<list>          comma-separated:
//     sleep:<seconds>  sleep (fractions allowed) after printing; a request to close
//                      (SIGTERM on POSIX, a quit or close message on Windows) ends it
//                      with exit code 128 + 15
//     ignore-term      ignore such requests (set before any file above is written)
//     grandchild       start a child that sleeps 60 s with its output on the null device
//     silent           print nothing
//     exit:<code>      exit with that code (default 0)
// Files are written under a temporary name and renamed, so a test that sees one sees it
// whole.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/file_system.h"
#include "platform/path_separator.h"
#include "platform/process_info.h"

namespace {

// The exit code of a program that a request to close ended.
constexpr int kClosedExitCode = 128 + 15;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void writeWhole(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Replaces an older file of that name (which std::rename does not do on Windows).
  Quorin::platform::replaceFile(tmp, path, false);
}

// Sleeps; true when a request to close came first (never on POSIX, where SIGTERM's own
// action ends the program).
bool sleepSeconds(double seconds, bool ignoreClose) {
  const int ms = static_cast<int>(seconds * 1000);
  if (ignoreClose) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }
  return Quorin::platform::sleepUntilAskedToClose(ms);
}

// The grandchild: this program again, in the same job, its output on the null device.
int startGrandchild(const std::string& self) {
  std::FILE* null = nullptr;
  if (Quorin::platform::openStream(Quorin::kNullDevice, "wb", null) != 0) return 0;
  Quorin::platform::SpawnRequest request;
  request.argv = {self, "--grandchild"};
  request.stdoutFd = fileno(null);
  request.newGroup = false;
  int pid = 0;
  int rc = Quorin::platform::spawnChild(request, pid);
  std::fclose(null);
  return rc == 0 ? pid : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--grandchild") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  // A queue for requests to close exists before anything is written, so a test that sees
  // the files may ask at once.
  Quorin::platform::sleepUntilAskedToClose(0);
  // The bytes of the output file, as the real tool writes them.
  Quorin::platform::setBinaryMode(stdout);
  bool silent = false, grandchild = false, ignoreClose = false;
  double sleepFor = 0;
  int exitCode = 0;
  std::stringstream modes(env("FAKE_LMSTAT_MODE"));
  for (std::string mode; std::getline(modes, mode, ',');) {
    if (mode.rfind("sleep:", 0) == 0) {
      sleepFor = std::atof(mode.c_str() + 6);
    } else if (mode == "ignore-term") {
      std::signal(SIGTERM, SIG_IGN);
      ignoreClose = true;
    } else if (mode == "grandchild") {
      grandchild = true;
    } else if (mode == "silent") {
      silent = true;
    } else if (mode.rfind("exit:", 0) == 0) {
      exitCode = std::atoi(mode.c_str() + 5);
    } else if (!mode.empty()) {
      std::fprintf(stderr, "fake_lmutil: unknown mode %s\n", mode.c_str());
      return 2;
    }
  }

  std::string words;
  for (int i = 0; i < argc; ++i) words += std::string(argv[i]) + "\n";
  writeWhole(env("FAKE_LMSTAT_ARGS_FILE"), words);

  if (grandchild) {
    if (int pid = startGrandchild(Quorin::moduleFilePath())) {
      writeWhole(env("FAKE_LMSTAT_GRANDCHILD_PID"), std::to_string(pid));
    }
  }
  writeWhole(env("FAKE_LMSTAT_PID_FILE"), std::to_string(Quorin::currentProcessId()));

  std::string outputPath = env("FAKE_LMSTAT_OUTPUT");
  if (!silent && !outputPath.empty()) {
    std::ifstream in(outputPath, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fake_lmutil: cannot read %s\n", outputPath.c_str());
      return 3;
    }
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  if (sleepFor > 0 && sleepSeconds(sleepFor, ignoreClose)) return kClosedExitCode;
  return exitCode;
}
