// loggleaner-report: license usage from the data logs; see report_command.h for its
// options and exit codes. "--version" as the only argument prints the version.
#include <iostream>
#include <string>
#include <vector>

#include "loggleaner_report/report_command.h"
#include "platform/terminal.h"

#ifndef LG_VERSION
#define LG_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "loggleaner-report " LG_VERSION "\n";
    return 0;
  }
  std::ios::sync_with_stdio(false);
  return Quorin::report::runReportCommand(args, std::cout, std::cerr,
                                          Quorin::platform::standardErrorIsTerminal());
}
