// Debug lines per second through a LoggerUnit into the debug-log file: each line is
// formatted, passed through the messenger and written under the in-process lock and the
// cross-process lock named after the file, then flushed, as every program of the product
// does. A second case formats the text from parameters first.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/param_stream.h"
#include "logging/log_messenger.h"
#include "logging/log_settings.h"
#include "logging/logger_agent_file.h"
#include "logging/logger_unit.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory holding the log, the runtime directory (lock files) and the
// registry file, removed afterwards.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "lgbench.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    setenv("QUORIN_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    setenv("QUORIN_REGISTRY", (dir_ + "/registry").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

struct Pipeline {
  explicit Pipeline(const std::string& path) {
    Quorin::LogSettings::reset();
    Quorin::LogSettings::setRotationScheme(0);
    agent = std::make_shared<Quorin::LoggerAgentFile>("LogGleaner");
    agent->setFile(path);
    auto messenger = std::make_shared<Quorin::LogMessenger>(agent);
    unit = std::make_unique<Quorin::LoggerUnit>(
        Quorin::kModuleLogGleaner, std::make_shared<Quorin::LoggerCentre>(18, messenger));
  }
  std::shared_ptr<Quorin::LoggerAgentFile> agent;
  std::unique_ptr<Quorin::LoggerUnit> unit;
};

void BM_DebugLineToFile(benchmark::State& state) {
  Scratch scratch;
  Pipeline p(scratch.file("bench.log"));
  const std::string text =
      "readEvents: classified line 12:34:56 (lmgrd) OUT: \"feature\" user@host";
  for (auto _ : state) {
    if (!p.unit->debug(3, text)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugLineToFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FormattedDebugLineToFile(benchmark::State& state) {
  Scratch scratch;
  Pipeline p(scratch.file("bench.log"));
  long n = 0;
  for (auto _ : state) {
    if (!p.unit->debug(3, "Line %i of \"%s\" kept.",
                       QuorinCorelib::params(++n, "/var/log/lmgrd.log"))) {
      state.SkipWithError("write failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormattedDebugLineToFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
