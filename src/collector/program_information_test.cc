#include "collector/program_information.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace Quorin {
namespace {

// Only "--help" and "--version" alone are answered here; any other command line,
// including ones that hold those words, reaches the collector untouched.
TEST(ProgramInformation, AnswersHelpAndVersionAloneAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    bool answered;
    std::string start;  // of the text written
  } cases[] = {
      {"help", {"--help"}, true, "LogGleaner usage\n\nLogGleaner [-c <configuration file>]"},
      {"version", {"--version"}, true, "LogGleaner 9.8.7\n"},
      {"no arguments", {}, false, ""},
      {"a configuration", {"-c", "x.conf"}, false, ""},
      {"help after other words", {"-c", "x.conf", "--help"}, false, ""},
      {"help with a debug log", {"--help", "debug.log"}, false, ""},
      {"short help", {"-h"}, false, ""},
      {"a near miss", {"--versions"}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv{"LogGleaner"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::ostringstream out;
    EXPECT_EQ(printProgramInformation(static_cast<int>(argv.size()), argv.data(), "9.8.7", out),
              c.answered);
    EXPECT_EQ(out.str().substr(0, c.start.size()), c.start);
    if (!c.answered) {
      EXPECT_EQ(out.str(), "");
    }
  }
}

}  // namespace
}  // namespace Quorin
