#include "license/flex_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "core/strings.h"
#include "logging/log_settings.h"
#include "logging/logging_start.h"
#include "platform/file_system.h"
#include "process/run_program.h"
#include "time/date_time.h"
#include "wildcard/wildcard.h"

namespace Quorin {

namespace {

constexpr const char* kTempPrefix = "QuorinInterface";

// The text of a failed run by runProgram's outcome, followed by the tool and arguments.
const char* outcomeText(int outcome) {
  switch (outcome) {
    case kRunPipeFailed:
      return "Failed to pipe output from \"";
    case kRunStartFailed:
      return "Failed to execute \"";
    case kRunReadFailed:
      return "Failed to read pipe from \"";
    case kRunTimeoutKillFailed:
      return "Timeout termination failure for \"";
    case kRunTimeout:
      return "Timeout failure for \"";
    default:
      return "Unknown error executing \"";
  }
}

// `text` as one argument of a command line split by the Windows rules: in double quotes,
// with the backslashes before the closing quote doubled so that they stay backslashes
// ("C:\licenses\" must not turn the closing quote into a literal one). The caller has
// refused texts holding a double quote.
std::string quotedArgument(const std::string& text) {
  size_t slashes = 0;
  while (slashes < text.size() && text[text.size() - 1 - slashes] == '\\') ++slashes;
  return "\"" + text + std::string(slashes, '\\') + "\"";
}

// The feature part of a key or filter: the text before its first backslash.
std::string featurePart(const std::string& key) { return key.substr(0, key.find('\\')); }

bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  using std::filesystem::perms;
  return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
         perms::none;
}

// The options of a status request: the filter's feature (wildcards allowed) and its
// normalised version, and whether keys carry the version.
StatusOptions statusOptions(const std::vector<std::string>& arguments, int64_t now) {
  StatusOptions o;
  std::string filter = arguments.size() > 1 ? trim(arguments[1]) : "";
  o.feature = featurePart(filter);
  if (size_t cut = filter.find('\\'); cut != std::string::npos) {
    o.version = normaliseVersion(filter.substr(cut + 1));
  }
  o.versionKeys = arguments.size() > 2 && !arguments[2].empty();
  o.now = now;
  return o;
}

}  // namespace

FlexInterface::FlexInterface() : runner_(runProgram) {}

FlexInterface::~FlexInterface() = default;

void FlexInterface::setRunner(Runner runner) {
  runner_ = runner ? std::move(runner) : Runner(runProgram);
}

void FlexInterface::log(int level, const std::string& text) {
  if (SmartPointer<LoggerUnit> unit = loggingUnit()) unit->debug(level, text);
}

void FlexInterface::dump(const std::string& title, const std::string& text) const {
  if (dumpFile_.empty()) return;
  std::FILE* stream = nullptr;
  if (platform::openStream(dumpFile_, "ab", stream) != 0) return;
  std::string record = DateTime().toUtcText() + " " + title + "\n" + text + "\n";
  std::fwrite(record.data(), 1, record.size(), stream);
  std::fclose(stream);
}

std::string FlexInterface::resolvedTool() const {
  if (toolPath_.empty() || toolPath_.find('/') != std::string::npos) return toolPath_;
  const char* path = std::getenv("PATH");
  for (const std::string& dir : split(path ? path : "", ':')) {
    std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / toolPath_;
    if (isExecutableFile(candidate)) return candidate.string();
  }
  return toolPath_;
}

bool FlexInterface::runTool(const std::string& arguments, std::string& output, int timeoutSeconds) {
  const std::string tool = resolvedTool();
  const std::string temp = makeTemporaryName(kTempPrefix);
  int exitCode = 0;
  output.clear();
  lastOutcome_ = runner_(temp, tool, arguments, exitCode, output, timeoutSeconds);
  lastExitCode_ = exitCode;
  if (!temp.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
  }
  if (lastOutcome_ != kRunSuccess) {
    output.clear();
    lastError_ = outcomeText(lastOutcome_) + tool + "\" " + arguments;
    return false;
  }
  if (exitCode != 0) {
    lastError_ = "The tool \"" + tool + "\" exited with code " + std::to_string(exitCode) +
                 " running " + arguments;
    return false;
  }
  return true;
}

bool FlexInterface::refreshStatus(const std::vector<std::string>& arguments, int timeoutSeconds,
                                  int64_t now) {
  lastError_.clear();
  const std::string setting = arguments.empty() ? "" : trim(arguments[0]);
  if (setting.empty()) {
    lastError_ = "No license file";
    return false;
  }
  // Whatever a setting holds reaches the tool as one argument: a double quote could end
  // it early and add arguments of its own, so such a text is refused.
  const std::string filter = arguments.size() > 1 ? trim(arguments[1]) : "";
  for (const auto& [what, text] :
       {std::pair{"License file setting", setting}, std::pair{"Feature filter", filter},
        std::pair{"Tool path", toolPath_}}) {
    if (text.find('"') != std::string::npos) {
      lastError_ = std::string(what) + " holds a double quote and is refused: " + text;
      return false;
    }
  }

  std::string command = "lmstat -c " + quotedArgument(setting);
  dump("License file", setting);
  setting_ = setting;
  loadLicenseFiles(setting);
  // The users are always asked for: without "-a" or "-f" the tool lists no "Users of"
  // lines, whether or not the license files could be read.
  std::string feature = featurePart(filter);
  if (!feature.empty() && feature.find_first_of("*?") == std::string::npos) {
    bool blank = std::any_of(feature.begin(), feature.end(), isBlank);
    command += " -f " + (blank ? quotedArgument(feature) : feature);
  } else {
    command += " -a";
  }

  log(2, "FlexInterface: Running " + resolvedTool() + " with argument(s) " + command);
  std::string output;
  bool ok = runTool(command, output, timeoutSeconds);
  if (lastOutcome_ != kRunSuccess) return false;

  // A tool that exits with another code may still have printed the status of the
  // servers it reached; that part is read all the same.
  size_t end = output.find_last_not_of(" \t\r\n");
  output.resize(end == std::string::npos ? 0 : end + 1);
  // The output may be large: the text is only built when the level lets it through.
  if (LogSettings::debugLevel() >= 4) log(4, "FlexInterface: Status Output \n\n" + output);
  dump("Status Output ", output);
  readStatus(output, arguments, now);
  return ok;
}

void FlexInterface::readStatus(const std::string& output, const std::vector<std::string>& arguments,
                               int64_t now) {
  status_ = StatusReport();
  statusTime_ = now != 0 ? now : DateTime().seconds();
  parseStatus(output, statusOptions(arguments, statusTime_), status_);
}

bool FlexInterface::splitTabbed(const std::string& line, std::vector<std::string>& fields) const {
  fields = split(line, '\t');
  return fields.size() == 2 || fields.size() == 3;
}

std::vector<UsageRecord> FlexInterface::usageRecords() const {
  std::map<std::string, const FeatureRecord*> features;
  for (const FeatureRecord& f : featureTable_) features.emplace(f.name, &f);
  std::vector<UsageRecord> records;
  for (const auto& [key, status] : status_.table) {
    UsageRecord base;
    auto known = features.find(status.feature);
    const FeatureRecord* f = known == features.end() ? nullptr : known->second;
    std::string version = status.version;
    if (version.empty() && key.find('\\') != std::string::npos)
      version = key.substr(key.find('\\') + 1);
    if (version.empty() && f) version = f->version;
    std::string vendor = status.vendor;
    if (vendor.empty()) vendor = f ? f->vendor : status.daemon;

    base.text[UsageRecord::kCustomer] = f ? f->customer : "";
    base.text[UsageRecord::kVendorString] = status.vendorString;
    base.text[UsageRecord::kVendor] = vendor;
    base.text[UsageRecord::kFeature] = status.feature;
    base.text[UsageRecord::kVersion] = version;
    base.number[UsageRecord::kIssued] = status.issued;
    base.number[UsageRecord::kInUse] = status.inUse;
    base.number[UsageRecord::kStatusTime] = statusTime_;
    if (status.users.empty()) {
      records.push_back(std::move(base));
      continue;
    }
    for (const auto& [userKey, u] : status.users) {
      UsageRecord r = base;
      r.text[UsageRecord::kUser] = u.user;
      r.text[UsageRecord::kHost] = u.host;
      r.text[UsageRecord::kDisplay] = u.display;
      r.number[UsageRecord::kStart] = u.start;
      r.number[UsageRecord::kUsed] = u.used;
      r.number[UsageRecord::kQueued] = u.queued;
      records.push_back(std::move(r));
    }
  }
  return records;
}

int64_t FlexInterface::issuedCount(const std::string& key) const {
  auto it = status_.table.find(key);
  return it == status_.table.end() ? -1 : it->second.issued;
}

int64_t FlexInterface::secondCount(const std::string& key) const {
  auto it = status_.table.find(key);
  return it == status_.table.end() ? -1 : it->second.inUse;
}

int64_t FlexInterface::freeCount(const std::string& key) const {
  auto free = [](const StatusRecord& r) { return r.issued - r.inUse; };
  if (auto it = status_.table.find(key); it != status_.table.end()) return free(it->second);
  const std::string feature = featurePart(key);
  const std::string pattern = feature + "*";
  for (const auto& [k, r] : status_.table) {
    if (matchWildcard(pattern, k)) return free(r);
  }
  if (auto it = status_.table.find(feature); it != status_.table.end()) return free(it->second);
  return -1;
}

bool FlexInterface::allFeaturesKnown() {
  expandLicenseSetting();
  for (const auto& [key, record] : status_.table) {
    if (knownFeatures_.count(featurePart(key)) == 0) return false;
  }
  return true;
}

std::string FlexInterface::firstFeatureName() const {
  if (featureTable_.empty()) return {};
  for (const FeatureRecord& f : featureTable_) {
    if (f.version != "0") return f.name;
  }
  return featureTable_.front().name;
}

void FlexInterface::sortList(std::string& text, const std::string& separator) const {
  if (separator.empty() || text.find(separator) == std::string::npos) return;
  std::vector<std::string> pieces;
  for (size_t start = 0;;) {
    size_t cut = text.find(separator, start);
    pieces.push_back(text.substr(start, cut - start));
    if (cut == std::string::npos) break;
    start = cut + separator.size();
  }
  std::sort(pieces.begin(), pieces.end());
  text.clear();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += separator;
    text += pieces[i];
  }
}

}  // namespace Quorin
