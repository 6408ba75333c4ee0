// flexlog-verify: checks data-log files; see verify_command.h for its options and exit codes.
// "--version" as the only argument prints the version.
#include <iostream>
#include <string>
#include <vector>

#include "flexlog_verify/verify_command.h"

#ifndef LG_VERSION
#define LG_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "flexlog-verify " LG_VERSION "\n";
    return 0;
  }
  return Quorin::runVerifyCommand(args, std::cout, std::cerr);
}
