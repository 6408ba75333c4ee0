// The LogGleaner program: records its environment, traps its signals, and runs the
// collector once. Exit code 0 when every source was collected, 2 when the run completed
// but a source failed (one line per such source on standard error), 1 when the collector
// could not configure itself or could not run. "--check" looks at the configuration
// instead of running (0, 2 or 1 likewise); "--help" and "--version" print the help or the
// version (exit code 0).
#include <csignal>
#include <iostream>

#include "collector/log_gleaner.h"
#include "collector/program_information.h"
#include "logging/logging_start.h"
#include "platform/environment.h"

namespace {

// Set when one of the trapped signals arrives. A collection is short and ends by itself;
// the flag only keeps the signal from killing the process in the middle of writing a
// status or data file.
volatile std::sig_atomic_t signalSeen = 0;

extern "C" void onSignal(int) { signalSeen = 1; }

void trapSignals() {
  struct Trap {
    int signal;
    const char* message;
  } traps[] = {{SIGABRT, "Unable to trap signal SIGABRT"},
               {SIGINT, "Unable to trap signal SIGINT"},
               {SIGTERM, "Unable to trap signal SIGTERM"}};
  for (const auto& t : traps) {
    if (std::signal(t.signal, onSignal) == SIG_ERR) std::cout << t.message << std::endl;
  }
}

int run(int argc, char** argv) {
  Quorin::LogGleaner gleaner(argc, argv);
  if (!gleaner.configure()) {
    std::cerr << "Unable to configure." << std::endl;
    std::cerr << gleaner.usage() << std::endl;
    return 1;
  }
  if (gleaner.checkRequested()) return gleaner.check(std::cout) ? 0 : 2;
  Quorin::warnIfDebugLogUnwritable(std::cerr);
  if (!gleaner.run()) {
    std::cerr << "Fatal error while running LogGleaner." << std::endl;
    return 1;
  }
  if (gleaner.verbose()) {
    for (const auto& summary : gleaner.summaries()) {
      std::cout << Quorin::LogGleaner::summaryLine(summary) << '\n';
    }
    std::cout << std::flush;
  }
  for (const auto& failure : gleaner.sourceFailures()) {
    std::cerr << Quorin::LogGleaner::failureLine(failure) << std::endl;
  }
  return gleaner.sourceFailures().empty() ? 0 : 2;
}

}  // namespace

#ifndef LG_VERSION
#define LG_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  if (Quorin::printProgramInformation(argc, argv, LG_VERSION, std::cout)) return 0;
  Quorin::setProgramPath(argc > 0 && argv[0] ? argv[0] : "", "Client");
  trapSignals();
  const int code = run(argc, argv);
  Quorin::stopLogging();
  return code;
}
