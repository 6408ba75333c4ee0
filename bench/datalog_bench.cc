// The data-log checksum and verifier on a day's worth of license-event lines: feeding lines
// to the section checksum as the writer does, and verifying a file of many sections.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "datalog/data_log_verifier.h"
#include "crypto/section_checksum.h"

namespace {

using Quorin::SectionChecksum;

constexpr char kLine[] = "10:01:00 (adskflex) OUT: \"87048ACD_2015_0F\" alice@pc17  (2 licenses)\n";

// `sections` sections of LogVersion 3 with `lines` data lines each.
std::string dataLog(int sections, int lines) {
  std::string out;
  for (int s = 0; s < sections; ++s) {
    std::string section = s == 0 ? "LogVersion=3\nType=flexlog\nTime=1425283503\nTZ=+00:00\n"
                                   "Product=p\nServer=s\nCustomerID=\n"
                                 : "\n";
    section += "Start=1425283503\nFEATURES:\nDATA:\n";
    for (int i = 0; i < lines; ++i) section += kLine;
    section += "@END=1425283661\n";
    SectionChecksum sum;
    sum.update(section);
    out += section + sum.text() + "\n";
  }
  return out;
}

void BM_ChecksumLines(benchmark::State& state) {
  SectionChecksum sum;
  const std::string line(kLine, sizeof(kLine) - 2);
  for (auto _ : state) {
    sum.update(line);
    sum.update("\n");
  }
  benchmark::DoNotOptimize(sum.digest());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (line.size() + 1));
}
BENCHMARK(BM_ChecksumLines);

void BM_ChecksumText(benchmark::State& state) {
  SectionChecksum sum;
  sum.update(kLine);
  for (auto _ : state) benchmark::DoNotOptimize(sum.text());
}
BENCHMARK(BM_ChecksumText);

// A file of 100 sections of 1000 lines (about 7 MB), read from disk in pieces.
void BM_VerifyFile(benchmark::State& state) {
  const std::string text = dataLog(100, 1000);
  char path[] = "/tmp/datalog_benchXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("cannot write the temporary data log");
    return;
  }
  close(fd);
  for (auto _ : state) {
    Quorin::DataLogReport report = Quorin::verifyDataLog(path);
    if (!report.ok()) state.SkipWithError("the data log did not verify");
    benchmark::DoNotOptimize(report);
  }
  std::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_VerifyFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
