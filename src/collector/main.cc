// The LogGleaner program: records its environment, traps its signals, and runs the
// collector once. Exit code 0 when the run completed, 1 otherwise. "--help" and
// "--version" print the help or the version instead (exit code 0).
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
  Quorin::warnIfDebugLogUnwritable(std::cerr);
  if (!gleaner.run()) {
    std::cerr << "Fatal error while running LogGleaner." << std::endl;
    return 1;
  }
  return 0;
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
