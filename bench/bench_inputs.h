// Where the benchmarks find their inputs: the shared fixtures folder beside the repository
// (real FlexNet files, the debug-log generator), which a clone of this repository alone
// lacks, and this repository's own test fixtures. A benchmark that cannot make a
// meaningful figure without the shared folder says so and reports nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace Quorin::bench {

// The shared folder: $LG_SHARED_DIR when set (as for the tests), else the one the build
// found.
inline std::string sharedDir() {
  const char* env = std::getenv("LG_SHARED_DIR");
  return env && *env ? env : LG_SHARED_DIR;
}

// A file of the shared fixtures, by its path below fixtures/.
inline std::string sharedFixture(const std::string& relative) {
  return sharedDir() + "/fixtures/" + relative;
}

// A fixture of this repository (tests/fixtures/).
inline std::string bundledFixture(const std::string& relative) {
  return std::string(LG_SOURCE_DIR) + "/tests/fixtures/" + relative;
}

// True when every path exists. Otherwise prints on standard error that `program` reports
// no figures, with every missing path, and returns false.
inline bool haveSharedInputs(const char* program, const std::vector<std::string>& paths) {
  std::vector<std::string> missing;
  for (const auto& p : paths) {
    if (!std::filesystem::exists(p)) missing.push_back(p);
  }
  if (missing.empty()) return true;
  std::fprintf(stderr,
               "%s: no figures: its inputs come from the shared fixtures folder, and "
               "these are absent:\n",
               program);
  for (const auto& p : missing) std::fprintf(stderr, "  %s\n", p.c_str());
  std::fprintf(stderr, "Place the shared folder beside the repository or set LG_SHARED_DIR.\n");
  return false;
}

// The usual benchmark main, after a check that gives exit code 0 and no figures when the
// shared inputs are absent.
inline int runUnlessAbsent(int argc, char** argv, const std::vector<std::string>& sharedPaths) {
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  if (!haveSharedInputs(program.c_str(), sharedPaths)) return 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace Quorin::bench
