// A stand-in for the license manager's command-line tool, for tests that run it as a
// child process. It is run like the real tool ("fake_lmutil lmstat -c <setting> [-a | -f
// feature]") and does what the environment asks:
//   FAKE_LMSTAT_OUTPUT=<path>        print that file's bytes to standard output
//   FAKE_LMSTAT_ARGS_FILE=<path>     write the argument words (argv[0] first), one a line
//   FAKE_LMSTAT_PID_FILE=<path>      write this process's id
//   FAKE_LMSTAT_GRANDCHILD_PID=<path> where the grandchild mode writes its child's id
//   FAKE_LMSTAT_MODE=<list>          comma-separated:
//     sleep:<seconds>  sleep (fractions allowed) after printing
//     ignore-term      ignore SIGTERM (set before any file above is written)
//     grandchild       start a child that sleeps 60 s with its output on /dev/null
//     silent           print nothing
//     exit:<code>      exit with that code (default 0)
// Files are written under a temporary name and renamed, so a test that sees one sees it
// whole.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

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
  std::rename(tmp.c_str(), path.c_str());
}

void sleepSeconds(double seconds) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool silent = false, grandchild = false;
  double sleepFor = 0;
  int exitCode = 0;
  std::stringstream modes(env("FAKE_LMSTAT_MODE"));
  for (std::string mode; std::getline(modes, mode, ',');) {
    if (mode.rfind("sleep:", 0) == 0) {
      sleepFor = std::atof(mode.c_str() + 6);
    } else if (mode == "ignore-term") {
      signal(SIGTERM, SIG_IGN);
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
    pid_t pid = fork();
    if (pid == 0) {
      int devNull = open("/dev/null", O_WRONLY);
      if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
      sleepSeconds(60);
      _exit(0);
    }
    if (pid > 0) writeWhole(env("FAKE_LMSTAT_GRANDCHILD_PID"), std::to_string(pid));
  }
  writeWhole(env("FAKE_LMSTAT_PID_FILE"), std::to_string(getpid()));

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
  if (sleepFor > 0) sleepSeconds(sleepFor);
  return exitCode;
}
