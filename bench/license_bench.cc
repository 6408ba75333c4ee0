// Parsing and consolidating large license files. The files are made from the increment
// blocks of a real license file, each copy with its own feature name and signature; every
// feature gets two increments and one increment in twenty repeats an earlier one, so the
// duplicate check and the per-feature merge both do real work.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

std::string makeLicense(int increments) {
  const std::string source =
      std::string(LG_SHARED_DIR) + "/fixtures/real/licenses/mlm-2016-increments-only.lic";
  std::vector<std::string> blocks = incrementBlocks(readAll(source));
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
    size_t sign = block.find("SIGN=\"");
    if (sign != std::string::npos) block.insert(sign + 6, std::to_string(i) + " ");
    out += block;
    previous = block;
  }
  return out;
}

void BM_ParseAndConsolidate(benchmark::State& state) {
  const int increments = static_cast<int>(state.range(0));
  const std::string text = makeLicense(increments);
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

BENCHMARK_MAIN();
