// Reading the license manager's status output. The output is made of the user lines of
// real status outputs (checkouts with counts, linger notes, queued users, displays of
// every kind), a "Users of" header and a feature detail line every hundred users, so
// the parse meets the same mix of lines as on a busy server. Without the shared fixtures
// it reports no figures.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "license/status_parser.h"

namespace {

const char* const kSources[] = {"exporter-app1.txt", "ixialm-2018-sep-linger.txt",
                                "cdslmd-2025-aug.txt", "snpslmd-2025-aug.txt"};

std::string sourcePath(const char* file) {
  return Quorin::bench::sharedFixture(std::string("real/lmstat/") + file);
}

// The user lines of the real outputs.
std::vector<std::string> realUserLines() {
  std::vector<std::string> lines;
  for (const char* file : kSources) {
    std::ifstream in(sourcePath(file), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("RESERVATION") == std::string::npos &&
          (line.find("), start") != std::string::npos ||
           line.find(") queued") != std::string::npos)) {
        lines.push_back(line + "\n");
      }
    }
  }
  return lines;
}

std::string makeStatus(int userLines) {
  static const std::vector<std::string> source = realUserLines();
  if (source.empty()) return {};
  std::string out =
      "lmutil - Copyright (c) 1989-2019 Flexera. All Rights Reserved.\n"
      "License server status: 27000@alpha\n\nalpha: license server UP (MASTER) v11.16.2\n\n"
      "Vendor daemon status (on alpha):\n\n    orbit: UP v11.16.2\nFeature usage info:\n\n";
  for (int i = 0; i < userLines; ++i) {
    if (i % 100 == 0) {
      std::string f = "feature" + std::to_string(i / 100);
      out += "\nUsers of " + f +
             ":  (Total of 1000 licenses issued;  Total of 100 licenses in use)\n\n"
             "  \"" +
             f +
             "\" v2019.100, vendor: orbit, expiry: 31-dec-2030\n"
             "  vendor_string: customer:Acme\n  floating license\n\n";
    }
    out += source[static_cast<size_t>(i) % source.size()];
  }
  return out;
}

void BM_ParseStatus(benchmark::State& state) {
  const std::string text = makeStatus(static_cast<int>(state.range(0)));
  if (text.empty()) {
    state.SkipWithError("no user lines in the real status outputs");
    return;
  }
  size_t users = 0;
  for (auto _ : state) {
    Quorin::StatusReport report;
    Quorin::parseStatus(text, Quorin::StatusOptions{"", "", false, 1600000000}, report);
    users = 0;
    for (const auto& [key, r] : report.table) users += r.users.size();
    benchmark::DoNotOptimize(users);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["users"] = static_cast<double>(users);
}
BENCHMARK(BM_ParseStatus)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  for (const char* file : kSources) inputs.push_back(sourcePath(file));
  return Quorin::bench::runUnlessAbsent(argc, argv, inputs);
}
