// Parsing and consolidating large license files. The files are made from the increment
// blocks of a real license file, each copy with its own feature name and signature; every
// feature gets two increments and one increment in twenty repeats an earlier one, so the
// duplicate check and the per-feature merge both do real work. The blocks come from a
// real license file of the shared fixtures, or from our own test license file when those
// are absent; the label of each figure names the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "license/flex_lic_converter.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The INCREMENT/FEATURE blocks of a license file, each with its continuation lines.
std::vector<std::string> incrementBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::istringstream in(text);
  std::string line;
  bool inBlock = false;
  while (std::getline(in, line)) {
    bool starts = line.rfind("INCREMENT ", 0) == 0 || line.rfind("FEATURE ", 0) == 0;
    if (starts) {
      blocks.push_back(line + "\n");
      inBlock = !line.empty() && line.back() == '\\';
    } else if (inBlock) {
      blocks.back() += line + "\n";
      inBlock = !line.empty() && line.back() == '\\';
    }
  }
  return blocks;
}

// The license file whose blocks make the benchmark's files.
const std::string& sourceLicense() {
  static const std::string path = [] {
    std::string real = Quorin::bench::sharedFixture("real/licenses/mlm-2016-increments-only.lic");
    return std::filesystem::exists(real)
               ? real
               : Quorin::bench::bundledFixture("licenses/site-two-vendors.lic");
  }();
  return path;
}

std::string makeLicense(int increments) {
  std::vector<std::string> blocks = incrementBlocks(readAll(sourceLicense()));
  if (blocks.empty()) return {};
  std::string out = "SERVER host 600292618FF9 27000\nVENDOR MLM\n";
  std::string previous;
  for (int i = 0; i < increments; ++i) {
    if (i % 20 == 19) {
      out += previous;  // a repeated increment, same signature
      continue;
    }
    std::string block = blocks[static_cast<size_t>(i) % blocks.size()];
    // Feature name: the second word; two increments per feature.
    size_t nameStart = block.find(' ') + 1;
    size_t nameEnd = block.find(' ', nameStart);
    block.replace(nameStart, nameEnd - nameStart, "Feature_" + std::to_string(i / 2));
    // A signature of its own, quoted or not.
    size_t sign = block.find("SIGN=");
    if (sign != std::string::npos) {
      size_t at = sign + 5 + (block.compare(sign + 5, 1, "\"") == 0 ? 1 : 0);
      block.insert(at, std::to_string(i) + "_");
    }
    out += block;
    previous = block;
  }
  return out;
}

void BM_ParseAndConsolidate(benchmark::State& state) {
  const int increments = static_cast<int>(state.range(0));
  const std::string text = makeLicense(increments);
  if (text.empty()) {
    state.SkipWithError(("no increment blocks in " + sourceLicense()).c_str());
    return;
  }
  state.SetLabel(std::filesystem::path(sourceLicense()).filename().string());
  // The converter names the root after an existing file; the text itself is set directly.
  const std::string path = (std::filesystem::temp_directory_path() / "license_bench.lic").string();
  std::ofstream(path, std::ios::binary) << text;
  for (auto _ : state) {
    Quorin::FlexLicConverter converter;
    converter.setFileName(path);
    converter.setFileText(text);
    converter.parse();
    converter.consolidate(1577836800);
    benchmark::DoNotOptimize(converter.cursor().childCount());
  }
  std::filesystem::remove(path);
  state.SetComplexityN(increments);
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseAndConsolidate)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  if (sourceLicense().find("/tests/fixtures/") != std::string::npos) {
    std::fprintf(stderr,
                 "license_bench: the shared fixtures are absent; the files are made from our "
                 "own %s, so the figures do not compare with those of the real file\n",
                 sourceLicense().c_str());
  }
  return Quorin::bench::runUnlessAbsent(argc, argv, {});
}
