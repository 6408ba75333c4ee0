// Classifying debug-log lines with the reader's thirteen line patterns. The log comes
// from the shared debug-log generator (a real fixture when Python is not available); the
// allocation counter checks that matching does not touch the heap. Without the shared
// fixtures it reports no figures: the mix of lines decides the cost per line.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "wildcard/wildcard.h"

namespace {

std::atomic<long long> allocations{0};

}  // namespace

// GCC cannot see that this file's operator new is malloc underneath.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// In the reader's order: event lines, server lines, then the vendor-start line.
constexpr const char* kPatterns[] = {
    "?* IN: ?*",          "?* OUT: ?*",         "?* UPGRADE: ?*", "?* QUEUED: ?*",
    "?* DEQUEUED: ?*",    "?* UNSUPPORTED: ?*", "?* DENIED:?*",   "*(lmgrd) FLEXlm*",
    "*(*) TIMESTAMP *",   "*REMOVING*",         "*SHUTDOWN*",     "*Starting vendor daemons*",
    "*(lmgrd) Started *",
};

std::string generatorPath() { return Quorin::bench::sharedDir() + "/tools/gen-debuglog.py"; }

std::string realLogPath() {
  return Quorin::bench::sharedFixture("real/debuglogs/adskflex-2016-mar-apr-anonymized.log");
}

std::vector<std::string> loadLines() {
  auto dir = std::filesystem::temp_directory_path() / "lg-wildcard-bench";
  std::filesystem::create_directories(dir);
  auto log = dir / "debug.log";
  std::string command = "python3 " + generatorPath() + " --lines 20000 --seed 7 --out " +
                        log.string() + " >/dev/null 2>&1";
  std::string path = log.string();
  if (std::system(command.c_str()) != 0) path = realLogPath();
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::filesystem::remove_all(dir);
  return lines;
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> kLines = loadLines();
  return kLines;
}

void reportPerLine(benchmark::State& state, long long matches, long long allocs) {
  const double n = static_cast<double>(lines().size());
  state.SetItemsProcessed(static_cast<long long>(state.iterations() * n));
  state.counters["per_line"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_line"] =
      static_cast<double>(allocs) / (n * static_cast<double>(state.iterations()));
  state.counters["matches_per_pass"] =
      static_cast<double>(matches) / static_cast<double>(state.iterations());
}

// Every pattern tried on every line.
void BM_AllThirteenPatterns(benchmark::State& state) {
  const auto& ls = lines();
  long long matches = 0;
  long long before = allocations.load();
  for (auto _ : state) {
    for (const auto& line : ls) {
      for (const char* pattern : kPatterns) matches += Quorin::matchWildcard(pattern, line);
    }
    benchmark::DoNotOptimize(matches);
  }
  reportPerLine(state, matches, allocations.load() - before);
}
BENCHMARK(BM_AllThirteenPatterns);

// The reader's own use: patterns in order, the first match decides.
void BM_FirstMatchClassification(benchmark::State& state) {
  const auto& ls = lines();
  long long matches = 0;
  long long before = allocations.load();
  for (auto _ : state) {
    for (const auto& line : ls) {
      for (const char* pattern : kPatterns) {
        if (Quorin::matchWildcard(pattern, line)) {
          ++matches;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(matches);
  }
  reportPerLine(state, matches, allocations.load() - before);
}
BENCHMARK(BM_FirstMatchClassification);

}  // namespace

int main(int argc, char** argv) {
  if (lines().empty()) {
    // Neither input gave a line: name both, as the shared-fixtures check does.
    Quorin::bench::haveSharedInputs("wildcard_bench", {generatorPath(), realLogPath()});
    return 0;
  }
  return Quorin::bench::runUnlessAbsent(argc, argv, {});
}
