// quorin_exec "<program>" -f "<output file>" <program's arguments...>
//
// Runs the program with the given arguments (directly, no shell), its standard output
// written to the output file (created or emptied first), and exits with the program's exit
// code (128 + the signal number when a signal ended it). The program stays in this
// helper's process group, so whoever stops the helper's group stops the program too.
//
// Its own failures, with a message on standard error: 125 for a wrong command line or an
// output file that cannot be written; 127 when the program is not found and 126 when it
// cannot be run. Whenever it has an output file but could not fill it, it removes the
// file, so the caller can tell that the program never ran even if a program exits with
// one of these codes itself.
//
// "quorin_exec --help" and "quorin_exec --version" print the usage or the version.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/file_system.h"
#include "process/run_helper.h"

namespace {

#ifndef LG_VERSION
#define LG_VERSION "unknown"
#endif

constexpr char kUsage[] = "usage: quorin_exec \"<program>\" -f \"<output file>\" [arguments...]";

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "quorin_exec: %s\n", message.c_str());
  return code;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

int main(int argc, char** argv) {
  using namespace Quorin;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "%s\n\nRuns the program with the arguments, its standard output written to the "
        "output file,\nand exits with the program's exit code (see quorin_exec(1)).\n",
        kUsage);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quorin_exec %s\n", LG_VERSION);
    return 0;
  }
  if (argc < 4 || std::strcmp(argv[2], "-f") != 0 || argv[3][0] == '\0') {
    return fail(kRunHelperUsageFailed, kUsage);
  }
  const std::string program = argv[1];
  const std::string outputPath = argv[3];

  std::FILE* output = nullptr;
  if (int rc = platform::openStream(outputPath, "wb", output); rc != 0) {
    platform::removeFile(outputPath);  // an old file there must not pass for the output
    return fail(kRunHelperUsageFailed,
                "cannot write the output file " + quoted(outputPath) + ": " + std::strerror(rc));
  }

  platform::SpawnRequest request;
  request.argv.push_back(program);
  for (int i = 4; i < argc; ++i) request.argv.emplace_back(argv[i]);
  request.stdoutFd = fileno(output);
  request.newGroup = false;  // the program belongs to the caller's job, as this helper does
  int pid = 0;
  int rc = platform::spawnChild(request, pid);
  std::fclose(output);  // the program has its own descriptor
  if (rc != 0) {
    platform::removeFile(outputPath);
    return fail(rc == ENOENT ? kRunHelperNotFound : kRunHelperCannotRun,
                "cannot start " + quoted(program) + ": " + std::strerror(rc));
  }

  platform::ChildEnd end;
  if (int wrc = platform::waitChildExit(pid, end); wrc != 0) {
    return fail(kRunHelperUsageFailed,
                "lost track of " + quoted(program) + ": " + std::strerror(wrc));
  }
  return end.signaled ? 128 + end.code : end.code;
}
