#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/child_process.h"
#include "platform/file_system.h"
#include "platform/path_separator.h"
#include "platform/process_info.h"
#include "platform/scoped_env_for_tests.h"

namespace Quorin::testing {

TempDir::TempDir() {
  const char* env = std::getenv("TMPDIR");
  std::string base = env && *env ? env : std::filesystem::temp_directory_path().string();
  // Written with "/" only: paths of the scratch directory go into configuration files,
  // where a backslash escapes the next character, and the system takes "/" as well.
  for (char& c : base) {
    if (c == '\\') c = '/';
  }
  while (base.size() > 1 && isPathSeparator(base.back())) base.pop_back();
  static std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "lgtest.%08x", random());
    std::string candidate = base + "/" + name;
    // Created by this call alone: an existing directory is not taken over.
    if (platform::makeDirectory(candidate) == 0) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch directory could be made in " + base);
}

namespace {

// Removes what it can below `dir` and then `dir`, one entry at a time. On Windows a file
// that is still open somewhere cannot be removed, and the library's remove_all can keep
// listing such a directory without end; here every entry is tried once.
void removeTree(const std::filesystem::path& dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  for (const auto& entry : entries) {
    if (std::filesystem::is_directory(std::filesystem::symlink_status(entry, ec))) {
      removeTree(entry);
    } else {
      std::filesystem::remove(entry, ec);
    }
  }
  std::filesystem::remove(dir, ec);
}

}  // namespace

TempDir::~TempDir() { removeTree(path_); }

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::string p = file(name);
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return p;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sharedFixture(const std::string& relative) {
  const char* env = std::getenv("LG_SHARED_DIR");
  std::string base = env && *env ? env : LG_SHARED_DIR;
  return base + "/fixtures/" + relative;
}

std::string bundledFixture(const std::string& relative) {
  return sourceFile("tests/fixtures/" + relative);
}

std::string sourceFile(const std::string& relative) {
  const char* env = std::getenv("LG_SOURCE_DIR");
  std::string base = env && *env ? env : LG_SOURCE_DIR;
  return base + "/" + relative;
}

std::string nativePath(const std::string& path) {
  std::string out = path;
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (isPathSeparator(out[i])) out[i] = kPathSeparator;
  }
  return out;
}

std::string selfExecutable() { return moduleFilePath(); }

std::string programFile(const std::string& path) { return path + kExecutableSuffix; }

std::string childMode() {
  const char* m = std::getenv("LG_CHILD_MODE");
  return m ? m : "";
}

namespace {

// Starts `argv` with the variables `env` added to this process's environment; the child
// leads a job of its own. 0 or the system's error number.
int spawnWith(const std::vector<std::string>& argv,
              const std::vector<std::pair<std::string, std::string>>& env, int stdoutFd,
              int stderrFd, int& pid) {
  ScopedEnv scoped;
  for (const auto& [name, value] : env) scoped.set(name, value);
  platform::SpawnRequest request;
  request.argv = argv;
  request.stdoutFd = stdoutFd;
  request.stderrFd = stderrFd;
  return platform::spawnChild(request, pid);
}

}  // namespace

ChildExit waitChild(int pid) {
  ChildExit result;
  platform::ChildEnd end;
  if (platform::waitChildExit(pid, end) != 0) return result;
  result.started = true;
  result.signaled = end.signaled;
  result.code = end.code;
  return result;
}

void killChild(int pid) { platform::signalGroup(pid, platform::GroupSignal::kKill); }

ChildExit runSelf(const std::string& mode, const std::vector<std::string>& args, int* pidOut,
                  bool wait) {
  std::vector<std::string> argv{selfExecutable()};
  argv.insert(argv.end(), args.begin(), args.end());
  int pid = 0;
  if (spawnWith(argv, {{"LG_CHILD_MODE", mode}}, -1, -1, pid) != 0) return ChildExit{};
  if (pidOut) *pidOut = pid;
  if (!wait) {
    ChildExit started;
    started.started = true;
    return started;
  }
  return waitChild(pid);
}

// Output written in text mode, read back as text: on Windows the C run-time ends its lines
// with CR LF.
static std::string textOf(std::string bytes) {
#ifdef _WIN32
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
#else
  return bytes;
#endif
}

ProgramRun runProgram(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& env) {
  ProgramRun run;
  TempDir dir;
  const std::string outPath = dir.file("out"), errPath = dir.file("err");
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  if (platform::openStream(outPath, "wb", out) != 0 ||
      platform::openStream(errPath, "wb", err) != 0) {
    if (out) std::fclose(out);
    return run;
  }
  int pid = 0;
  int rc = spawnWith(argv, env, fileno(out), fileno(err), pid);
  std::fclose(out);
  std::fclose(err);
  if (rc == 0) {
    ChildExit end = waitChild(pid);
    if (end.started) run.exitCode = end.signaled ? 128 + end.code : end.code;
  }
  run.out = textOf(readFile(outPath));
  run.err = textOf(readFile(errPath));
  return run;
}

}  // namespace Quorin::testing
