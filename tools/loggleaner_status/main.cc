// loggleaner-status: asks the license manager for the status of the servers a license-file
// setting names, through the same interface the collector uses, and prints the servers,
// vendor daemons, the status table and the usage records as tab-separated text.
// Exit code 0 when the status was read, 1 when the tool did not run or failed (the reason
// on standard error), 2 for a usage error.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "license/flex_interface.h"
#include "platform/environment.h"
#include "process/run_program.h"
#include "time/date_time.h"

namespace {

#ifndef LG_VERSION
#define LG_VERSION "unknown"
#endif

constexpr const char* kProgram = "loggleaner-status";

constexpr const char* kUsage =
    "Usage: loggleaner-status [--tool <path>] [--timeout <seconds>] [--versions]\n"
    "                         <license-file setting> [<feature filter>]\n"
    "\n"
    "Asks the license manager for the status of the license servers that the setting\n"
    "names (license files, directories of *.lic files, or port@host, separated by \";\")\n"
    "and prints it as tab-separated text: one \"server\", \"daemon\", \"feature\" and\n"
    "\"usage\" row per server, vendor daemon, feature and user, each kind after a header\n"
    "row that begins with \"#\". The feature filter is a feature name, optionally followed\n"
    "by a backslash and a version; \"*\" and \"?\" match any run and any one character.\n"
    "\n"
    "Options:\n"
    "  --tool <path>        the license manager's tool (default: lmutil, looked up on PATH)\n"
    "  --timeout <seconds>  how long the tool may run (default: 300)\n"
    "  --versions           key the features by name and version\n"
    "  --help               show this text\n"
    "  --version            show the version\n"
    "\n"
    "Exit codes: 0 the status was read; 1 the tool did not run or reported a failure (the\n"
    "reason on standard error; what it printed is still shown); 2 wrong usage.\n";

struct Options {
  std::string tool;
  int timeout = Quorin::LicenseInterface::kToolTimeoutSeconds;
  bool versions = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> positional;
};

// False with a message for a command line that cannot be used.
bool parseArguments(int argc, char** argv, Options& o, std::string& error) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      o.positional.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--versions") {
      o.versions = true;
    } else if (a == "--tool" || a == "--timeout") {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      std::string value = argv[++i];
      if (a == "--tool") {
        o.tool = value;
      } else {
        char* end = nullptr;
        long seconds = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || seconds <= 0 || seconds > 86400) {
          error = "--timeout needs a number of seconds from 1 to 86400, not \"" + value + "\"";
          return false;
        }
        o.timeout = static_cast<int>(seconds);
      }
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  if (o.help || o.version) return true;
  if (o.positional.empty() || o.positional.size() > 2) {
    error = o.positional.empty() ? "a license-file setting is needed" : "too many arguments";
    return false;
  }
  return true;
}

// A field of a row: tabs and line breaks inside become blanks, so every row stays one
// line of the same number of fields.
std::string field(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string timeText(int64_t seconds) {
  return seconds > 0 ? Quorin::DateTime(seconds).toUtcText() : "";
}

void row(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += field(fields[i]);
  }
  std::cout << line << '\n';
}

void printStatus(const Quorin::FlexInterface& flex) {
  using std::to_string;
  row({"#server", "name", "state"});
  for (const auto& s : flex.statusServers()) row({"server", s.name, s.state});
  row({"#daemon", "name", "server", "state"});
  for (const auto& d : flex.statusDaemons()) row({"daemon", d.name, d.server, d.state});
  row({"#feature", "key", "issued", "in_use", "free", "version", "vendor", "vendor_string",
       "server", "daemon", "users"});
  for (const auto& [key, r] : flex.statusTable()) {
    row({"feature", key, to_string(r.issued), to_string(r.inUse), to_string(flex.freeCount(key)),
         r.version, r.vendor, r.vendorString, r.server, r.daemon, to_string(r.users.size())});
  }
  row({"#usage", "customer", "vendor_string", "vendor", "user", "feature", "version", "host",
       "display", "issued", "in_use", "start", "used", "queued", "status_time"});
  using R = Quorin::UsageRecord;
  for (const R& u : flex.usageRecords()) {
    row({"usage", u.text[R::kCustomer], u.text[R::kVendorString], u.text[R::kVendor],
         u.text[R::kUser], u.text[R::kFeature], u.text[R::kVersion], u.text[R::kHost],
         u.text[R::kDisplay], to_string(u.number[R::kIssued]), to_string(u.number[R::kInUse]),
         timeText(u.number[R::kStart]), to_string(u.number[R::kUsed]),
         to_string(u.number[R::kQueued]), timeText(u.number[R::kStatusTime])});
  }
  std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseArguments(argc, argv, options, error)) {
    std::cerr << kProgram << ": " << error << "\n\n" << kUsage;
    return 2;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << kProgram << " " << LG_VERSION << "\n";
    return 0;
  }
  // The helper that runs the tool is found beside this program, as the collector's is.
  Quorin::setProgramPath(argc > 0 && argv[0] ? argv[0] : "", "Client");

  Quorin::FlexInterface flex;
  if (!options.tool.empty()) flex.setToolPath(options.tool);
  std::vector<std::string> arguments{options.positional[0]};
  if (options.positional.size() > 1 || options.versions) {
    arguments.push_back(options.positional.size() > 1 ? options.positional[1] : "");
  }
  if (options.versions) arguments.push_back("versions");

  bool ok = flex.refreshStatus(arguments, options.timeout);
  // The status loaded the license files; their features give the usage records their
  // customer, version and vendor where the status has none.
  flex.buildFeatureTable();
  for (const std::string& skipped : flex.skippedEntries()) {
    std::cerr << kProgram << ": warning: license file skipped: " << skipped << '\n';
  }
  if (flex.lastOutcome() == Quorin::kRunSuccess) printStatus(flex);
  if (!ok) {
    std::cerr << kProgram << ": " << flex.lastError() << '\n';
    return 1;
  }
  return 0;
}
