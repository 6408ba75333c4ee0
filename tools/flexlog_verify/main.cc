// flexlog-verify: checks data-log files; see verify_command.h for its options and exit codes.
#include <iostream>
#include <string>
#include <vector>

#include "flexlog_verify/verify_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return Quorin::runVerifyCommand(args, std::cout, std::cerr);
}
