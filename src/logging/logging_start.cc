#include "logging/logging_start.h"

#include <cstdio>
#include <mutex>

#include "core/logger.h"
#include "core/strings.h"
#include "platform/environment.h"
#include "platform/path_separator.h"
#include "platform/process_info.h"
#include "platform/registry.h"

namespace Quorin {

namespace {

constexpr const char* kStartupLogDir = "StartupLogDir";
constexpr const char* kStartupDebugLevel = "StartupDebugLevel";
constexpr const char* kRotationSchemeValue = "LogFileRotationScheme";

struct LoggingState {
  std::mutex mutex;
  SmartPointer<LoggerAgentFile> agent;
  SmartPointer<LogMessengerIPC> messenger;
  SmartPointer<LoggerCentre> centre;
  SmartPointer<LoggerUnit> unit;
  std::string directory;
  std::string fileName;
  std::function<void()> configure;
};

// Never destroyed: the pipeline must not log from a static destructor, when the time
// library's per-thread state may already be gone. stopLogging() ends it in order.
LoggingState& state() {
  static LoggingState& s = *new LoggingState;
  return s;
}

}  // namespace

std::string normaliseLogDirectory(const std::string& path) {
  if (path.empty()) return path;
  std::string dir = normalisePathSeparators(path);
  if (!isPathSeparator(dir.back())) dir += kPathSeparator;
#ifdef _WIN32
  // File names are case-insensitive there; one spelling keeps directory comparisons true.
  dir = toLower(dir);
#endif
  // Elsewhere file names are case-sensitive, so the directory keeps its case.
  return dir;
}

bool startLogging(const LoggingOptions& options) {
  // The second library's entries carry this process's id.
  QuorinCorelib::Logger::setProcessIdSource(&currentProcessId);
  LoggingState& s = state();
  bool running = false;
  std::function<void()> configure;
  {
    std::lock_guard lock(s.mutex);
    running = s.unit != nullptr;
    configure = options.configure ? options.configure : s.configure;
  }
  if (running) {
    // Outside the lock: the hook logs and may move the log.
    if (configure) configure();
    return true;
  }

  std::string directory = options.directory;
  if (directory.empty() && readRegistryString(kStartupLogDir, directory) != kRegistryOk) {
    directory.clear();
    // Without a registry at all the built-in defaults hold, and the log moves to the
    // configured log directory before its first line; only a registry that lacks the
    // value is worth the alarm.
    if (registryPresent()) {
      std::fputs("ERROR!!!\n", stdout);
      std::fflush(stdout);
    }
  }
  directory = normaliseLogDirectory(directory);

  std::int32_t level = 0;
  if (readRegistryNumber(kStartupDebugLevel, level) != kRegistryOk) level = 0;
  LogSettings::setDebugLevel(level);

  std::string words;
  if (readRegistryString(kRotationSchemeValue, words) == kRegistryOk) {
    LogSettings::setRotationScheme(applySchemeWords(LogSettings::rotationScheme(), words));
  }

  auto agent = std::make_shared<LoggerAgentFile>(applicationName(options.application));
  agent->setFile(directory + options.fileName);
  auto messenger = std::make_shared<LogMessengerIPC>(agent, nullptr, options.endpoint);
  auto centre = std::make_shared<LoggerCentre>(options.application, messenger);
  auto unit = std::make_shared<LoggerUnit>(options.module, centre);

  std::lock_guard lock(s.mutex);
  s.agent = agent;
  s.messenger = messenger;
  s.centre = centre;
  s.unit = unit;
  s.directory = directory;
  s.fileName = options.fileName;
  s.configure = options.configure;
  return true;
}

SmartPointer<LoggerUnit> loggingUnit() {
  std::lock_guard lock(state().mutex);
  return state().unit;
}

SmartPointer<LoggerCentre> loggingCentre() {
  std::lock_guard lock(state().mutex);
  return state().centre;
}

SmartPointer<LoggerAgentFile> loggingAgent() {
  std::lock_guard lock(state().mutex);
  return state().agent;
}

std::string loggingDirectory() {
  std::lock_guard lock(state().mutex);
  return state().directory;
}

std::string loggingFileName() {
  std::lock_guard lock(state().mutex);
  return state().fileName;
}

bool moveLogDirectory(const std::string& directory) {
  SmartPointer<LoggerAgentFile> agent;
  std::string target;
  {
    std::lock_guard lock(state().mutex);
    if (!state().agent) return false;
    agent = state().agent;
    state().directory = normaliseLogDirectory(directory);
    target = state().directory + state().fileName;
  }
  return agent->setFile(target);
}

void stopLogging() {
  LoggingState& s = state();
  SmartPointer<LoggerUnit> unit;
  SmartPointer<LoggerAgentFile> agent;
  {
    std::lock_guard lock(s.mutex);
    unit = std::move(s.unit);
    agent = std::move(s.agent);
    s.centre.reset();
    s.messenger.reset();
    s.directory.clear();
    s.fileName.clear();
    s.configure = nullptr;
  }
  unit.reset();
  agent.reset();
}

}  // namespace Quorin
