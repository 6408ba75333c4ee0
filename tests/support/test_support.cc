#include "support/test_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace Quorin::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/lgtest.XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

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

std::string selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::string childMode() {
  const char* m = std::getenv("LG_CHILD_MODE");
  return m ? m : "";
}

int runSelf(const std::string& mode, const std::vector<std::string>& args, int* pidOut,
            bool wait) {
  std::string exe = selfExecutable();
  std::vector<std::string> argvStore{exe};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("LG_CHILD_MODE=", 0) != 0) envStore.emplace_back(*e);
  }
  envStore.push_back("LG_CHILD_MODE=" + mode);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    return -1;
  }
  if (pidOut) *pidOut = pid;
  if (!wait) return 0;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace Quorin::testing
