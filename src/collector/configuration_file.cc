// The collector's command-line options and its configuration file: which file, whether it
// can be read at all, its syntax errors, and keys that the collector does not know.
#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>
#include <system_error>

#include "collector/log_gleaner.h"
#include "config/conf_reader.h"
#include "file/basic_file.h"
#include "platform/file_system.h"

namespace Quorin {

namespace {

// A configuration file is a few kilobytes; a file far larger is not one (a log or an
// image named by mistake), and reading it whole would only delay the message.
constexpr std::int64_t kMaxConfigurationSize = 1 << 20;

constexpr std::array<std::string_view, 6> kCollectorKeys = {
    "working-dir", "include_exclude", "use-fqdn-names", "datalog", "log", "sources"};
constexpr std::array<std::string_view, 3> kDataLogKeys = {"prefix", "suffix", "checksum-key"};
constexpr std::array<std::string_view, 1> kCollectorLogKeys = {"debug-level"};
constexpr std::array<std::string_view, 9> kSourceKeys = {
    "active",       "product-name",  "debug-backup-dir",
    "debug-file",   "license-file",  "timestamp-correction",
    "skip-ignored", "required-only", "timezone"};

// The number of single-byte insertions, deletions and replacements between `a` and `b`.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known key nearest to `name`, or empty when none is near (at most two edits, and
// fewer than half of the name).
template <std::size_t N>
std::string nearestKey(const std::string& name, const std::array<std::string_view, N>& known) {
  std::string best;
  std::size_t bestDistance = 3;
  for (std::string_view k : known) {
    const std::size_t d = editDistance(name, k);
    if (d < bestDistance && 2 * d < std::max<std::size_t>(name.size(), 2)) {
      bestDistance = d;
      best = k;
    }
  }
  return best;
}

}  // namespace

bool LogGleaner::readOptions(std::string& configurationFile) {
  bool haveFile = false;
  for (auto it = arguments_.begin(); it != arguments_.end();) {
    const std::string& option = it->first;
    if (option == "c" && !haveFile) {
      if (it->second.empty()) {
        std::cerr << "LogGleaner: the option -c needs the name of a configuration file."
                  << std::endl;
        return false;
      }
      configurationFile = it->second;
      haveFile = true;
      it = arguments_.erase(it);
      continue;
    }
    if (option == "-check") {
      checkRequested_ = true;
    } else if (option == "v" || option == "-verbose") {
      verbose_ = true;
    } else if (!option.empty()) {
      // The words after an option are its value to the tokenizer; a positional debug-log
      // name after an unknown option is still accepted and not used.
      std::cerr << "LogGleaner: warning: unknown option \"-" << option << "\" is ignored"
                << (option == "-config" ? " (the configuration file is given with -c)" : "") << "."
                << std::endl;
    }
    ++it;
  }
  return true;
}

bool LogGleaner::readConfigurationFile(const std::string& configurationFile) {
  const std::string quoted = "the configuration file \"" + configurationFile + "\" ";
  platform::PathInfo info;
  if (platform::pathInfo(configurationFile, info) != 0) {
    reportConfigurationProblem(quoted + "does not exist.");
    return false;
  }
  if (info.isDirectory) {
    reportConfigurationProblem(quoted + "is a directory.");
    return false;
  }
  if (!info.isRegular) {
    reportConfigurationProblem(quoted + "is not a regular file.");
    return false;
  }
  if (info.size > kMaxConfigurationSize) {
    reportConfigurationProblem(quoted + "is " + std::to_string(info.size) +
                               " bytes long; a configuration file holds at most " +
                               std::to_string(kMaxConfigurationSize) + " bytes.");
    return false;
  }
  BasicFile file;
  std::string text;
  if (!file.open(configurationFile, BasicFile::kRead) || !file.readExact(text, info.size)) {
    reportConfigurationProblem(
        quoted + "cannot be read: " + std::generic_category().message(file.systemError()) + ".");
    return false;
  }
  file.close();
  if (text.find('\0') != std::string::npos) {
    reportConfigurationProblem(quoted +
                               "holds NUL bytes: it is a binary file, not a "
                               "configuration.");
    return false;
  }
  application_.confReader->buildTree(configurationFile);
  const ConfReader::BuildProblem& problem = application_.confReader->buildProblem();
  if (problem.reason.empty()) return true;
  if (problem.line == 0) {
    reportConfigurationProblem(quoted + "cannot be read: " + problem.reason);
  } else {
    reportConfigurationProblem(quoted + "has a syntax error at line " +
                               std::to_string(problem.line) + ", column " +
                               std::to_string(problem.column) + ": " + problem.reason);
  }
  return false;
}

void LogGleaner::warnUnknownKeys() {
  const ConfReader& conf = *application_.confReader;
  auto warnChildren = [&](const std::string& key, const auto& known) {
    const DOMNode* node = conf.findNode(key);
    if (!node) return;
    for (const DOMNode* child = node->firstChild(); child; child = child->nextSibling()) {
      if (std::find(known.begin(), known.end(), child->name()) != known.end()) continue;
      const std::string near = nearestKey(child->name(), known);
      const std::string hint = near.empty() ? "." : "; did you mean \"" + near + "\"?";
      const std::string name = key + "." + child->name();
      warning(26, QuorinCorelib::params(name, hint));
      std::cerr << "LogGleaner: warning: the configuration key \"" << name
                << "\" is not known and is ignored" << hint << std::endl;
    }
  };
  warnChildren("loggleaner", kCollectorKeys);
  warnChildren("loggleaner.datalog", kDataLogKeys);
  warnChildren("loggleaner.log", kCollectorLogKeys);
  if (const DOMNode* sources = conf.findNode("loggleaner.sources")) {
    for (const DOMNode* s = sources->firstChild(); s; s = s->nextSibling()) {
      warnChildren("loggleaner.sources." + s->name(), kSourceKeys);
    }
  }
}

}  // namespace Quorin
