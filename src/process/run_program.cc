#include "process/run_program.h"

namespace Quorin {

// Placeholder until child processes are built: nothing can be started.
int runProgram(const std::string&, const std::string&, const std::string&, int& exitCode,
               std::string& output, int) {
  exitCode = 0;
  output.clear();
  return kRunStartFailed;
}

std::string makeTemporaryName(const std::string&) { return {}; }

}  // namespace Quorin
