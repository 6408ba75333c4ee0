/*
 * Answers the command lines "--help" and "--version" before the collector sees them, and warns
 * when the logging agent's debug log cannot be appended to. The help text is a fixed constant that
 * is written unchanged. The warning tries an existing log by opening it for appending and closing
 * it straight away. For a log that does not exist yet, it checks the folder instead, so nothing is
 * created.
 */
#include "collector/program_information.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "logging/logging_start.h"
#include "platform/file_system.h"

namespace Quorin {

namespace {

constexpr char kHelp[] =
    "LogGleaner usage\n"
    "\n"
    "LogGleaner [-c <configuration file>] [-v] <FlexLM log file>\n"
    "LogGleaner --check [-c <configuration file>]\n"
    "\n"
    "Reads each debug log that the configuration names from where the last run stopped\n"
    "and appends its license-event and server lines to the data logs. Without -c the\n"
    "configuration is loggleaner.conf of the configuration directory: $QuorinConfDir\n"
    "when set, else ConfigurationDir of the registry file ($QUORIN_REGISTRY, by default\n"
    "/etc/quorin/registry), else a Configuration or etc folder found upwards from the\n"
    "program's folder or the current folder. Relative paths in the configuration are\n"
    "taken from the configuration file's folder. The debug-log name on the command line\n"
    "is accepted and not used.\n"
    "\n"
    "  -c <file>       the configuration file\n"
    "  -v, --verbose   after the run, one line per source on standard output: lines read\n"
    "                  and written, data logs written to, where the status stands, time\n"
    "  --check         check the configuration and what each source needs (debug log,\n"
    "                  backup folder, status file, directories) without collecting or\n"
    "                  writing anything; one line per source and a summary line\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Exit codes: 0 every source was collected (or another run is going and does the\n"
    "work); 2 the run completed but a source failed (one line per such source on\n"
    "standard error naming the source, the file and the cause; with --check: a source\n"
    "has a problem); 1 the collector could not configure itself or the run could not\n"
    "start (the reason on standard error). See LogGleaner(1) and loggleaner.conf(5).\n";

// Why `path` cannot be appended to, or 0 when it can. A missing file counts as writable
// when its directory is.
int appendError(const std::string& path) {
  platform::PathInfo info;
  // The file exists: opening it in "ab" mode and closing it at once writes no bytes, and the
  // open's error number is the answer.
  if (platform::pathInfo(path, info) == 0) {
    std::FILE* stream = nullptr;
    const int error = platform::openStream(path, "ab", stream);
    if (stream) std::fclose(stream);
    return error;
  }
  // The folder keeps its trailing slash: "/var/log/lg.log" gives "/var/log/", and a bare "lg.log"
  // with no slash gives ".".
  const std::size_t cut = path.find_last_of('/');
  const std::string directory = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  // Each failure is reported as an errno value, so that std::generic_category can name it in the
  // warning: ENOENT for a missing folder, EACCES for one that cannot be written.
  if (platform::pathInfo(directory, info) != 0) return ENOENT;
  return platform::isWritableDirectory(directory) ? 0 : EACCES;
}

}  // namespace

bool printProgramInformation(int argc, const char* const* argv, const char* version,
                             std::ostream& out) {
  // argc counts the program name, so 2 means exactly one word: "--help debug.log" gives argc 3 and
  // goes to the collector.
  if (argc != 2 || !argv[1]) return false;
  const std::string_view word = argv[1];
  if (word == "--help") {
    out << kHelp << std::flush;
    return true;
  }
  if (word == "--version") {
    out << "LogGleaner " << version << '\n' << std::flush;
    return true;
  }
  return false;
}

void warnIfDebugLogUnwritable(std::ostream& err) {
  // The collection can go on without its debug log, but nobody would learn why a source
  // failed: a log directory or log file of another owner (after a run as root, say) is
  // said where the scheduler shows it.
  const auto agent = loggingAgent();
  // No agent, or an agent with an empty path, means no debug-log file is named, so there is
  // nothing to warn about.
  if (!agent || agent->path().empty()) return;
  if (const int error = appendError(agent->path()); error != 0) {
    err << "LogGleaner: the debug log \"" << agent->path() << "\" cannot be written ("
        << std::generic_category().message(error) << "); this run's messages are lost."
        << std::endl;
  }
}

}  // namespace Quorin
