// Starting a child and collecting its output through runProgram, directly and through the
// run helper, against posix_spawn + waitpid alone (the child's output on /dev/null), for a
// program that prints nothing, one that prints a few lines and one that prints a MiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "process/run_helper.h"
#include "process/run_program.h"

extern char** environ;

namespace {

struct Program {
  const char* path;
  const char* arguments;          // as runProgram takes them
  std::vector<std::string> argv;  // the same, as words
};

const Program kPrograms[] = {
    {"/bin/true", "", {"/bin/true"}},
    {"/usr/bin/printf",
     "\"lmutil - Copyright (c) 1989-2019\\nUsers of FEAT_A:  (Total of 4 licenses issued)\\n"
     "Users of FEAT_B:  (Total of 2 licenses issued)\\n\"",
     {"/usr/bin/printf",
      "lmutil - Copyright (c) 1989-2019\\nUsers of FEAT_A:  (Total of 4 licenses issued)\\n"
      "Users of FEAT_B:  (Total of 2 licenses issued)\\n"}},
    {"/usr/bin/head", "-c 1048576 /dev/zero", {"/usr/bin/head", "-c", "1048576", "/dev/zero"}},
};

void BM_SpawnAndWaitpid(benchmark::State& state) {
  const Program& p = kPrograms[state.range(0)];
  std::vector<char*> argv;
  for (const auto& w : p.argv) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, p.path, &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void runThrough(benchmark::State& state, const std::string& helper) {
  const Program& p = kPrograms[state.range(0)];
  Quorin::setRunHelperPath(helper);
  for (auto _ : state) {
    int exitCode = 0;
    std::string output;
    std::string temp = Quorin::makeTemporaryName("QuorinInterface");
    if (Quorin::runProgram(temp, p.path, p.arguments, exitCode, output, 10) != 0 || exitCode != 0) {
      state.SkipWithError("runProgram failed");
      break;
    }
    benchmark::DoNotOptimize(output);
  }
  Quorin::setRunHelperPath(std::nullopt);
}

void BM_RunProgramDirect(benchmark::State& state) { runThrough(state, ""); }
void BM_RunProgramHelper(benchmark::State& state) { runThrough(state, LG_QUORIN_EXEC); }

// Argument 0: /bin/true; 1: printf of three lines; 2: one MiB of output.
BENCHMARK(BM_SpawnAndWaitpid)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunProgramDirect)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunProgramHelper)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
