/*
 * Finds the program's directory and name, its module type (Client or Server), and its installation
 * and configuration directories. It tries the program path, environment variables, an upward
 * directory search and registry values in a fixed order. All of this lives in one state object
 * behind a recursive mutex: initEnvironment fills it once, setProgramPath sets the program path
 * and module type first, and resetEnvironmentForTests empties it. Registry reads use the current
 * module's key and replace ${name} references with other values of the same key, bounded in depth
 * and in total work.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <vector>

#include "core/strings.h"
#include "platform/path_separator.h"
#include "platform/process_info.h"
#include "platform/system_info.h"

namespace Quorin {

namespace {

constexpr char kDefaultRoot[] = "HKEY_LOCAL_MACHINE";
constexpr char kClient[] = "Client";
constexpr char kServer[] = "Server";
constexpr char kResources[] = "Resources";

// A reference chain longer than this is a loop ("A=${B}", "B=${A}"): the deeper
// references stay as written instead of exhausting the stack.
constexpr int kMaxExpansionDepth = 16;
// Depth alone does not bound the work: a value that refers to itself twice doubles it at
// every level. Past either bound on the whole read the value is unreadable.
constexpr int kMaxExpansions = 256;
// An expansion whose text grows beyond this length makes the whole read fail.
constexpr size_t kMaxExpandedLength = 32767;

// The work left for one read, shared by the references it expands.
struct ExpansionBudget {
  int expansions = kMaxExpansions;
  // Once set, every level of the read fails, not only the level that hit a bound.
  bool exceeded = false;
};

struct EnvironmentState {
  // Recursive because locked functions call others that lock again, for example readRegistryString
  // calling moduleRegistryKey, or resolve reaching moduleRegistryKey under initEnvironment's lock.
  std::recursive_mutex mutex;
  bool resolved = false;
  std::string programDir, programName, moduleType, installDir, confDir;
  std::string root = kDefaultRoot;
  // Whether the Client and Server keys exist is looked up on the first moduleRegistryKey call and
  // cached until resetEnvironmentForTests.
  bool probed = false;
  bool hasClientKey = false, hasServerKey = false;
};

EnvironmentState& state() {
  static EnvironmentState s;
  return s;
}

// A variable set to an empty text counts as unset, as on Windows, where setting a
// variable to nothing removes it.
const char* variable(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool isFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string withTrailingSeparator(std::string dir) {
  if (!dir.empty() && !isPathSeparator(dir.back())) dir += kPathSeparator;
  return dir;
}

std::string currentDirectory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // Empty when the current directory cannot be read.
  return ec ? std::string() : withTrailingSeparator(cwd.string());
}

// The first of `names` that is set decides: its directory when it exists, else nothing.
std::string directoryFromEnvironment(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* v = variable(name);
    if (!v) continue;
    std::string dir = normalisePathSeparators(withTrailingSeparator(v));
    // A later name is not tried when an earlier one is set to a missing directory: if
    // QuorinInstallDir names no existing directory, installdir is ignored.
    return isDirectory(dir) ? dir : std::string();
  }
  return {};
}

std::string moduleTypeFromEnvironment() {
  const char* v = variable("QuorinModuleType");
  if (!v) return {};
  // Compared in lower case, so "CoreServer" also gives Server; any other text leaves the type
  // unknown.
  std::string t = toLower(v);
  if (t == "client") return kClient;
  if (t == "server" || t == "coreserver") return kServer;
  return {};
}

// The parent of a directory ("/a/b/" gives "/a/", "/" gives ""), separators kept.
std::string parentDirectory(std::string dir) {
  while (!dir.empty() && isPathSeparator(dir.back())) dir.pop_back();
  while (!dir.empty() && !isPathSeparator(dir.back())) dir.pop_back();
  return dir;
}

// On POSIX the root's "etc" is the system's own configuration directory and always
// exists, so searching the root would hide the later steps (the installation directory's
// Configuration, the registry): there the search ends below the root.
bool isSearchEnd(const std::string& dir) {
#ifdef _WIN32
  return dir.empty();
#else
  // Stops once nothing but separators is left, such as "/", so the root itself is never searched.
  return dir.find_first_not_of("/\\") == std::string::npos;
#endif
}

std::string searchUpwards(std::string dir) {
  while (!isSearchEnd(dir)) {
    dir = withTrailingSeparator(dir);
    // At each level Configuration wins over etc: on POSIX, a search from "/opt/q/bin/" tries
    // /opt/q/bin/Configuration, /opt/q/bin/etc, /opt/q/Configuration and so on, up to the root but
    // never into it.
    for (const char* name : {"Configuration", "etc"}) {
      std::string candidate = dir + name;
      if (isDirectory(candidate)) return candidate + kPathSeparator;
    }
    dir = parentDirectory(dir);
  }
  return {};
}

void splitProgramPath(EnvironmentState& s, const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) {
    s.programName = path;
    // A program started without a directory was found through the search path, not in
    // the current directory: its own file tells where it lives.
    std::string self = moduleFilePath();
    size_t selfCut = self.find_last_of("\\/");
    s.programDir = selfCut == std::string::npos ? currentDirectory() : self.substr(0, selfCut + 1);
    return;
  }
  s.programName = path.substr(cut + 1);
  std::string dir = path.substr(0, cut + 1);
  // A relative directory is taken from the current one: "bin/app" run in "/home/u/" gives the
  // program directory "/home/u/bin/".
  if (!std::filesystem::path(dir).is_absolute()) dir = currentDirectory() + dir;
  s.programDir = normalisePathSeparators(dir);
}

RegistryResult readStringAt(const std::string& root, const std::string& key,
                            const std::string& valueName, std::string& out, int depth,
                            ExpansionBudget& budget) {
  RegistryValue value;
  RegistryResult rc = registryQueryValue(root, key, valueName, value);
  if (rc != kRegistryOk) return rc;
  if (value.type != RegistryType::kString && value.type != RegistryType::kExpandString &&
      value.type != RegistryType::kMultiString) {
    return kRegistryWrongType;
  }
  std::string text = std::move(value.text);
  size_t pos = 0;
  for (;;) {
    size_t start = text.find("${", pos);
    // A reference needs a name of at least one character and its closing brace, so "${}" at the
    // end of the text ends the scan.
    if (start == std::string::npos || start + 3 >= text.size()) break;
    size_t close = text.find('}', start + 2);
    if (close == std::string::npos) break;
    std::string name = text.substr(start + 2, close - start - 2);
    std::string replacement;
    // The referenced value is read from the same key and expanded in turn. Past kMaxExpansionDepth
    // levels, or when the value cannot be read, the reference stays as written.
    if (depth < kMaxExpansionDepth &&
        readStringAt(root, key, name, replacement, depth + 1, budget) == kRegistryOk) {
      text.replace(start, close - start + 1, replacement);
      // Scanning resumes after the inserted text, which is already expanded: "a${B}c" with B = "x"
      // becomes "axc", and the scan goes on at index 2.
      pos = start + replacement.size();
    } else {
      pos = close + 1;
    }
    // Every reference, expanded or not, spends one unit of the shared budget, so the 257th
    // reference of a read makes it fail. The failure reads as kRegistryMissing, so the value seems
    // absent.
    if (budget.exceeded || --budget.expansions < 0 || text.size() > kMaxExpandedLength) {
      budget.exceeded = true;
      return kRegistryMissing;
    }
  }
  out = std::move(text);
  return kRegistryOk;
}

RegistryResult readExpandedString(const std::string& root, const std::string& key,
                                  const std::string& valueName, std::string& out) {
  ExpansionBudget budget;
  return readStringAt(root, key, valueName, out, 0, budget);
}

// A directory value of a module key, made a directory path.
std::string readDirectoryAt(const std::string& root, const std::string& key,
                            const std::string& valueName) {
  std::string v;
  // Missing, wrongly typed, unreadable and empty values all give an empty directory.
  if (readExpandedString(root, key, valueName, v) != kRegistryOk || v.empty()) return {};
  return normalisePathSeparators(withTrailingSeparator(v));
}

// The directory value of the current module's key. With no module type yet, the Client
// and Server keys are both read, and the one that has the value decides the module type.
std::string readModuleDirectory(EnvironmentState& s, const std::string& valueName) {
  if (!s.moduleType.empty()) {
    return readDirectoryAt(s.root, moduleRegistryKey(s.moduleType), valueName);
  }
  std::string client = readDirectoryAt(s.root, moduleRegistryKey(kClient), valueName);
  std::string server = readDirectoryAt(s.root, moduleRegistryKey(kServer), valueName);
  if (!client.empty() && server.empty()) {
    s.moduleType = kClient;
    return client;
  }
  if (client.empty() && !server.empty()) {
    s.moduleType = kServer;
    return server;
  }
  // When both keys have the value, equal values are used without fixing the module type. Differing
  // values give nothing, as do two missing values.
  return client == server ? client : std::string();
}

void resolveConfigurationDirectory(EnvironmentState& s) {
  // The order is the module's ConfigurationDir value, then the upward search from the program
  // directory, then from the current directory, then the installation directory's Configuration.
  if (!s.confDir.empty()) return;
  s.confDir = readModuleDirectory(s, "ConfigurationDir");
  if (!s.confDir.empty()) return;
  if (!s.programDir.empty()) s.confDir = searchUpwards(s.programDir);
  if (s.confDir.empty()) s.confDir = searchUpwards(currentDirectory());
  if (s.confDir.empty() && !s.installDir.empty()) {
    std::string candidate = s.installDir + "Configuration";
    if (isDirectory(candidate)) s.confDir = candidate + kPathSeparator;
  }
}

void resolve(EnvironmentState& s) {
  // Skipped after setProgramPath, which has already filled the program directory and name.
  if (s.programDir.empty() && s.programName.empty()) {
    std::string self = moduleFilePath();
    if (!self.empty()) splitProgramPath(s, self);
  }
  if (s.moduleType.empty()) s.moduleType = moduleTypeFromEnvironment();
  if (s.installDir.empty()) {
    s.installDir =
        directoryFromEnvironment({"QuorinInstallDir", "quorin_installdir", "installdir"});
  }
  if (s.confDir.empty()) {
    s.confDir = directoryFromEnvironment({"QuorinConfDir", "QuorinConfigDir", "quorin_confdir",
                                          "quorin_configdir", "quorin_configurationdir", "confdir",
                                          "configdir"});
  }
  // Read before the configuration directory so that, when the module type is still unknown, a
  // value found in only one of the Client and Server keys can settle the type.
  if (s.installDir.empty()) s.installDir = readModuleDirectory(s, "InstallDir");
  resolveConfigurationDirectory(s);
  if (!s.confDir.empty() && s.installDir.empty()) {
    // The installation directory becomes the parent of the configuration directory:
    // "/opt/q/Configuration/" gives "/opt/q/".
    s.installDir = canonicalDirectory(s.confDir + "../");
  }
  if (s.moduleType.empty()) {
    // A server.conf in the configuration directory makes the module a Server; anything else,
    // including having no configuration directory, makes it a Client.
    s.moduleType = !s.confDir.empty() && isFile(s.confDir + "server.conf") ? kServer : kClient;
  }
  // Read again now that the module type is certain: without a type, the two keys may have held
  // differing values and given nothing.
  if (s.installDir.empty()) s.installDir = readModuleDirectory(s, "InstallDir");
  if (s.confDir.empty()) s.confDir = readModuleDirectory(s, "ConfigurationDir");
}

}  // namespace

void setProgramPath(const std::string& programPath, const std::string& moduleType) {
  EnvironmentState& s = state();
  {
    std::lock_guard lock(s.mutex);
    // Program path and module type are replaced even when the environment is already resolved; in
    // that case initEnvironment below changes nothing else.
    splitProgramPath(s, programPath);
    s.moduleType = moduleType;
  }
  initEnvironment();
}

void initEnvironment() {
  EnvironmentState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.resolved) return;
  s.resolved = true;
  resolve(s);
}

std::string getModuleType() {
  std::lock_guard lock(state().mutex);
  return state().moduleType;
}
std::string getInstallDir() {
  std::lock_guard lock(state().mutex);
  return state().installDir;
}
std::string getConfDir() {
  std::lock_guard lock(state().mutex);
  return state().confDir;
}
std::string getProgramDir() {
  std::lock_guard lock(state().mutex);
  return state().programDir;
}
std::string getProgramName() {
  std::lock_guard lock(state().mutex);
  return state().programName;
}

bool selectRootKey(const std::string& rootName) {
  // An unknown root name is refused and the selected root stays as it was.
  if (!isRegistryRootName(rootName)) return false;
  std::lock_guard lock(state().mutex);
  state().root = rootName;
  return true;
}

std::string selectedRootKey() {
  std::lock_guard lock(state().mutex);
  return state().root;
}

std::string moduleRegistryKey(const std::string& moduleType) {
  EnvironmentState& s = state();
  std::lock_guard lock(s.mutex);
  std::string base = std::string("SOFTWARE\\") + (isWow64() ? "Wow6432Node\\" : "") + "Quorin\\";
  // When QUORIN_ENV names a key that exists under the root, that key is used instead of the module
  // key.
  if (const char* env = variable("QUORIN_ENV"); env && registryKeyExists(s.root, env)) {
    return env;
  }
  if (!s.probed) {
    s.probed = true;
    s.hasClientKey = registryKeyExists(s.root, base + kClient);
    s.hasServerKey = registryKeyExists(s.root, base + kServer);
  }
  // An empty argument means the current module type. A type whose key is absent, or one that is
  // neither Client nor Server, falls back to Resources.
  const std::string& type = moduleType.empty() ? s.moduleType : moduleType;
  if ((type == kClient && s.hasClientKey) || (type == kServer && s.hasServerKey)) {
    return base + type;
  }
  return base + kResources;
}

RegistryResult readRegistryString(const std::string& valueName, std::string& out) {
  std::lock_guard lock(state().mutex);
  return readExpandedString(state().root, moduleRegistryKey(), valueName, out);
}

RegistryResult readRegistryNumber(const std::string& valueName, std::int32_t& out) {
  std::lock_guard lock(state().mutex);
  RegistryValue value;
  RegistryResult rc = registryQueryValue(state().root, moduleRegistryKey(), valueName, value);
  if (rc != kRegistryOk) return rc;
  if (value.type != RegistryType::kDword) return kRegistryWrongType;
  // Only DWORD values count; the number is narrowed to a signed 32-bit value.
  out = static_cast<std::int32_t>(value.number);
  return kRegistryOk;
}

int writeRegistryString(const std::string& valueName, const std::string& text) {
  std::string root, key;
  {
    std::lock_guard lock(state().mutex);
    root = state().root;
    key = moduleRegistryKey();
  }
  std::string error;
  if (registryWriteString(root, key, valueName, text, &error)) return 0;
  std::cerr << "Failed to set key \"" << key << "\"=\"" << valueName << "\" (" << error << ")"
            << std::endl;
  // Returns 0 on success. On failure it writes the key, the value name and the error to standard
  // error and returns 1.
  return 1;
}

std::string normalisePathSeparators(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    // The first character is kept as written. Later runs of separators collapse to one
    // kPathSeparator, but a second leading separator is kept: "//srv//a" becomes "//srv/a", with
    // every separator after the first written as kPathSeparator.
    if (i == 0 || !isPathSeparator(c)) {
      out += c;
    } else if (out.size() < 2 || !isPathSeparator(out.back())) {
      out += kPathSeparator;
    }
  }
  return out;
}

std::string canonicalDirectory(const std::string& path) {
  // The root stays as it is, and ".." never climbs above it: "/" on POSIX; on Windows also
  // a drive ("C:" and its separator) or a UNC share ("\\\\server\\share\\").
  std::string root;
  std::string rest = path;
#ifdef _WIN32
  auto isDriveLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // "C:" with no separator keeps its drive-relative root "C:", while "C:\" keeps "C:" plus a
  // separator.
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
    const bool rooted = path.size() > 2 && isPathSeparator(path[2]);
    root = path.substr(0, 2) + (rooted ? std::string(1, kPathSeparator) : std::string());
    rest = path.substr(rooted ? 3 : 2);
  } else if (path.size() > 2 && isPathSeparator(path[0]) && isPathSeparator(path[1]) &&
             !isPathSeparator(path[2])) {
    std::vector<std::string> names;
    std::size_t at = 2;
    // A UNC root takes up to two names, server and share, skipping empty parts between them.
    while (names.size() < 2 && at < path.size()) {
      std::size_t end = at;
      while (end < path.size() && !isPathSeparator(path[end])) ++end;
      if (end > at) names.push_back(path.substr(at, end - at));
      at = end + 1;
    }
    root = std::string(2, kPathSeparator);
    for (const auto& name : names) root += name + kPathSeparator;
    rest = at < path.size() ? path.substr(at) : std::string();
  }
#endif
  const bool absolute = !root.empty() || (!path.empty() && isPathSeparator(path[0]));
  std::vector<std::string> parts;
  // "." and empty parts are dropped. ".." removes the part before it; at the root of an absolute
  // path it is dropped, and in a relative path it is kept. So "/a/./b/../c" gives "/a/c/",
  // "../x/.." gives "../", and an empty path stays empty.
  for (const std::string& part : split(replaceAll(rest, "\\", "/"), '/')) {
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part != ".." || !absolute) {
      parts.push_back(part);
    }
  }
  std::string out = !root.empty() ? root
                    : absolute    ? std::string(1, kPathSeparator)
                                  : std::string();
  for (const auto& part : parts) out += part + kPathSeparator;
  return out;
}

void resetEnvironmentForTests() {
  EnvironmentState& s = state();
  std::lock_guard lock(s.mutex);
  s.resolved = false;
  s.programDir.clear();
  s.programName.clear();
  s.moduleType.clear();
  s.installDir.clear();
  s.confDir.clear();
  // Also restores the default root and forgets the key probe, so the next initEnvironment resolves
  // everything from scratch.
  s.root = kDefaultRoot;
  s.probed = false;
  s.hasClientKey = s.hasServerKey = false;
}

}  // namespace Quorin
