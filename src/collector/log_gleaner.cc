#include "collector/log_gleaner.h"

#include <cstdlib>

#include "core/strings.h"

namespace Quorin {

namespace {

constexpr char kLogVersionVariable[] = "flexcollectors_logversion";
constexpr char kUsage[] =
    "LogGleaner usage\n"
    "\n"
    "LogGleaner [-c <configuration file>] <FlexLM log file>\n";

}  // namespace

std::int32_t LogVersion = 3;

LogGleaner::LogGleaner(int argc, const char* const* argv)
    : arguments_(parseCommandLine(argc, argv)) {
  if (const char* version = std::getenv(kLogVersionVariable)) {
    LogVersion = static_cast<std::int32_t>(parseLong(version));
  }
}

LogGleaner::~LogGleaner() = default;

bool LogGleaner::configure() { return false; }

bool LogGleaner::run() { return false; }

std::string LogGleaner::usage() { return kUsage; }

}  // namespace Quorin
