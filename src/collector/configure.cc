// LogGleaner::configure: the collector's own logging, the configuration file, the message
// catalogues, the collector-wide settings and one LogSource per configured debug log.
#include <algorithm>
#include <iostream>
#include <system_error>

#include "collector/license_view.h"
#include "collector/log_gleaner.h"
#include "config/conf_reader.h"
#include "config/configure_logging.h"
#include "core/strings.h"
#include "file/basic_file.h"
#include "file/file_functions.h"
#include "license/product_name_generator.h"
#include "logging/logging_start.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/path_separator.h"
#include "platform/system_info.h"

namespace Quorin {

namespace {

// Used when the registry value LogGleanerDebugLog cannot be read or holds only blanks.
constexpr char kDefaultDebugLog[] = "LogGleanerDebug.log";
constexpr char kConfigurationFile[] = "loggleaner.conf";
constexpr char kSourcesKey[] = "loggleaner.sources";
constexpr char kChecksumKey[] = "loggleaner.datalog.checksum-key";
// A comma-separated list of catalogue modules, passed as it is to logCommons_->load.
constexpr char kCatalogueModules[] = "loggleaner,configuration";

// Why a source name cannot name files, or empty when it can. The name becomes part of
// data-log and status file names on every system the data logs travel to.
std::string unusableSourceName(const std::string& name) {
  // The first rule a byte breaks gives the reason; the rules are checked byte by byte in this
  // order.
  for (char c : name) {
    // Cast first so bytes of 128 and above, as in UTF-8 names, are not taken as control
    // characters.
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return "it holds a control character";
    if (isPathSeparator(c)) return "it holds a path separator";
    if (c == ':') return "it holds a colon";
    if (c == '"') return "it holds a double quote";
    if (c == '<' || c == '>' || c == '|' || c == '?' || c == '*') {
      return std::string("it holds the character ") + c;
    }
  }
  // Only the whole names "." and ".." are refused here; "..." or "a..b" pass as source names.
  if (name == "." || name == "..") return "it names a directory";
  return {};
}

// Why a data-log prefix or suffix cannot be part of the data-log file names, or empty
// when it can: the file names must stay in the working directory.
std::string unusableNamePart(const std::string& part) {
  // Stricter than a source name: any ".." at all is refused, so a prefix "a..b" fails even though
  // a source named "a..b" would pass.
  if (part.find("..") != std::string::npos) return "it holds \"..\"";
  if (std::string why = unusableSourceName(part); !why.empty()) return why;
  return {};
}

// Why a source's fixed time-zone offset cannot be used, or empty when it can. `text` is
// the configured duration, `seconds` what it reads as. Real offsets lie within -14:00 ..
// +14:00 and are whole minutes; a text with anything but the fields a duration reader
// knows ("P", "-", "T" and digits before "D", "H", "M", "S") is no offset at all (a
// year count would otherwise read as 0).
std::string unusableZoneOffset(const std::string& text, std::int32_t seconds) {
  // i marks how far the text matches the shape P, optional "-", then nD, T, nH, nM, nS in that
  // order, each at most once. For "P-T5H30M": P gives 1, "-" gives 2, no D, T gives 3, "5H" gives
  // 5, "30M" gives 8, which equals the size, so it is accepted. For "P1Y", digitsThen('D') stops
  // at "Y" and i stays at 1, so it is refused.
  std::size_t i = 0;
  auto digitsThen = [&](char letter) {
    std::size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    // A field with no digits, or digits followed by the wrong letter, leaves i where it was, so
    // the next field or the final size check can still catch the text.
    if (j == i || j == text.size() || text[j] != letter) return;
    i = j + 1;
  };
  // An empty text skips the shape check, and only the range checks apply to its seconds.
  if (!text.empty()) {
    if (text[0] == 'P') ++i;
    if (i < text.size() && text[i] == '-') ++i;
    digitsThen('D');
    if (i < text.size() && text[i] == 'T') ++i;
    digitsThen('H');
    digitsThen('M');
    digitsThen('S');
    if (i != text.size()) return "it is not a duration such as PT1H or P-T5H30M";
  }
  // 14 hours is 50400 seconds.
  constexpr std::int32_t kMaxOffset = 14 * 3600;
  if (seconds < -kMaxOffset || seconds > kMaxOffset) return "it lies outside -14:00 .. +14:00";
  // C++ keeps the sign in %, so both +90 and -90 seconds give a nonzero remainder and are refused,
  // while 5h30m (19800) passes.
  if (seconds % 60 != 0) return "it is not a whole number of minutes";
  return {};
}

}  // namespace

// Each problem goes both to the debug log and to standard error, so it is seen even when the debug
// log cannot be found.
void LogGleaner::reportConfigurationProblem(const std::string& text) {
  debug(1, "LogGleaner::configure: %s", QuorinCorelib::params(text));
  std::cerr << "LogGleaner: " << text << std::endl;
}

bool LogGleaner::configure() {
  std::string debugLogName;
  // A value made only of blanks counts as missing.
  if (readRegistryString("LogGleanerDebugLog", debugLogName) != kRegistryOk ||
      trim(debugLogName).empty()) {
    debugLogName = kDefaultDebugLog;
  }
  application_.debugLogFileName = debugLogName;
  application_.applicationNumber = kApplicationLogGleaner;
  application_.moduleNumber = kModuleLogGleaner;

  // Logging starts before any configuration is read, so the problems found later already have a
  // debug log to go to.
  LoggingOptions options;
  options.application = application_.applicationNumber;
  options.module = application_.moduleNumber;
  options.fileName = debugLogName;
  options.configure = configureLoggingHook(application_.confReader);
  if (!startLogging(options)) return false;
  application_.centre = loggingCentre();
  application_.logger = loggingUnit();
  if (application_.centre) application_.messenger = application_.centre->messenger();
  application_.startupLogDirectory = loggingDirectory();

  application_.confReader = std::make_shared<ConfReader>(application_.centre);
  if (!application_.confReader) return false;
  const ConfReader& conf = *application_.confReader;

  std::string configurationFile;
  // Options come first: a -c value replaces the default path below, and a -c with no file name
  // stops here.
  if (!readOptions(configurationFile)) return false;
  if (configurationFile.empty()) {
    configurationFile = normalisePathSeparators(getConfDir());
    // The separator is added only when it is missing, so a conf directory of "/etc/q/" gives
    // "/etc/q/loggleaner.conf" and not a double separator.
    if (configurationFile.empty() || !isPathSeparator(configurationFile.back())) {
      configurationFile += kPathSeparator;
    }
    configurationFile += kConfigurationFile;
  }
  configurationFile_ = configurationFile;
  // readConfigurationFile has already reported why it failed; nothing after this point runs
  // without a parsed tree.
  if (!readConfigurationFile(configurationFile)) return false;

  // The catalogues are found through Quorin.directories.conf, so they can only load once the tree
  // exists; a failure here is logged but does not stop configure.
  loadLogMessages();
  LogCommons::setShared(logCommons_);
  configureLogging(&conf);

  long level = 0;
  conf.getInteger("loggleaner.log.debug-level", level);
  // A level outside 0..5 is ignored, and the level already in effect stays.
  if (level >= 0 && level <= 5) LogSettings::setDebugLevel(static_cast<int>(level));

  // The lambda always returns false, so "return missing(...)" both reports the problem and ends
  // configure; isFatal only chooses whether it is logged as fatal or as an error.
  auto missing = [&](const char* key, bool isFatal) {
    if (isFatal) {
      fatal(12, QuorinCorelib::params(key));
    } else {
      error(12, QuorinCorelib::params(key));
    }
    reportConfigurationProblem(std::string("the key \"") + key +
                               "\" is missing or its value is not valid.");
    return false;
  };
  if (conf.getDirName("loggleaner.working-dir", workingDirectory_) != CONF_OK) {
    return missing("loggleaner.working-dir", true);
  }
  if (conf.getDirName("Quorin.directories.temp", temporaryDirectory_) != CONF_OK) {
    return missing("Quorin.directories.temp", false);
  }
  // Only the temporary directory is given a trailing separator; the working directory is left as
  // configured.
  if (temporaryDirectory_.empty() || !isPathSeparator(temporaryDirectory_.back())) {
    temporaryDirectory_ += kPathSeparator;
  }
  workingDirectory_ = normalisePathSeparators(workingDirectory_);
  if (!pathExists(workingDirectory_)) {
    fatal(2, QuorinCorelib::params(workingDirectory_));
    std::cerr << "Working directory does not exists." << std::endl;
    std::cerr << "LogGleaner: the working directory \"" << workingDirectory_
              << "\" (loggleaner.working-dir) does not exist." << std::endl;
    return false;
  }
  // Data logs and status files are written on every run: directories this process
  // cannot write to fail every run, so they stop the configuration.
  if (!platform::isWritableDirectory(workingDirectory_)) {
    fatal(2, QuorinCorelib::params(workingDirectory_));
    reportConfigurationProblem("the working directory \"" + workingDirectory_ +
                               "\" (loggleaner.working-dir) cannot be written.");
    return false;
  }
  if (!platform::isWritableDirectory(temporaryDirectory_)) {
    error(12, QuorinCorelib::params("Quorin.directories.temp"));
    reportConfigurationProblem("the temporary directory \"" + temporaryDirectory_ +
                               "\" (Quorin.directories.temp) does not exist or cannot be "
                               "written.");
    return false;
  }

  // The include/exclude file is optional: only one that is configured and then fails to load stops
  // configure.
  if (conf.getFileName("loggleaner.include_exclude", includeExcludeFile_) == CONF_OK) {
    if (!loadIncludeExclude(includeExcludeFile_)) {
      reportConfigurationProblem("the include/exclude file \"" + includeExcludeFile_ +
                                 "\" (loggleaner.include_exclude) cannot be read.");
      return false;
    }
  }
  bool fqdn = false;
  // Stays false unless the key is present and reads as true.
  useFullyQualifiedNames_ = conf.getBool("loggleaner.use-fqdn-names", fqdn) == CONF_OK && fqdn;
  if (conf.getString("loggleaner.datalog.prefix", dataLogPrefix_, true) != CONF_OK) {
    dataLogPrefix_ = "flexlog";
  }
  if (conf.getString("loggleaner.datalog.suffix", dataLogSuffix_, true) != CONF_OK) {
    dataLogSuffix_ = "data";
  }
  // The pairs hold references to the members, so the values checked are the final ones, including
  // the defaults "flexlog" and "data".
  for (const auto& [key, part] : {std::pair<const char*, const std::string&>{
                                      "loggleaner.datalog.prefix", dataLogPrefix_},
                                  {"loggleaner.datalog.suffix", dataLogSuffix_}}) {
    if (std::string why = unusableNamePart(part); !why.empty()) {
      fatal(12, QuorinCorelib::params(key));
      reportConfigurationProblem("the value \"" + part + "\" of the key \"" + key +
                                 "\" cannot be part of data-log file names: " + why + ".");
      return false;
    }
  }
  std::string keyText;
  // With no key at all, checksum_ keeps its current key; a key that is present but cannot be read
  // or parsed stops configure.
  if (ConfResult r = conf.getSecret(kChecksumKey, keyText); r != CONF_NOT_FOUND) {
    ChecksumKey key;
    if (r != CONF_OK || !parseChecksumKey(keyText, key)) {
      // The key itself is never written anywhere.
      error(12, QuorinCorelib::params(kChecksumKey));
      reportConfigurationProblem(std::string("the key \"") + kChecksumKey +
                                 "\" must hold 64 hexadecimal digits.");
      return false;
    }
    checksum_.setKey(key);
  }

  // Unknown keys only produce warnings and never stop configure; they are reported before any
  // source is checked.
  warnUnknownKeys();
  std::vector<std::string> children;
  // The sources section must exist, even though inactive sources inside it may add nothing.
  if (conf.getSubObjects(kSourcesKey, children) != CONF_OK) return missing(kSourcesKey, true);
  std::string hostName, architecture, osName;
  // domainName_ is kept as a member; host, architecture and OS only feed the product-name
  // variables of each source.
  getSystemInfo(domainName_, hostName, architecture, osName);
  for (const auto& child : children) {
    // The first source that fails stops configure; sources already accepted stay in sources_.
    if (!configureSource(child, hostName, architecture, osName)) return false;
  }
  debug(1, "Got %i input source(s).", QuorinCorelib::params(static_cast<int>(sources_.size())));
  return true;
}

bool LogGleaner::configureSource(const std::string& childName, const std::string& hostName,
                                 const std::string& architecture, const std::string& osName) {
  const ConfReader& conf = *application_.confReader;
  const std::string k = std::string(kSourcesKey) + "." + childName;
  // Used for required keys: a missing or invalid value is fatal to the whole configuration.
  auto fail = [&](const std::string& key) {
    fatal(12, QuorinCorelib::params(key));
    reportConfigurationProblem("the key \"" + key + "\" is missing or its value is not valid.");
    return false;
  };
  LogSource source;
  source.name = childName;

  bool active = true;
  // A missing key means active; only a value that is present but invalid fails.
  if (ConfResult r = conf.getBool(k + ".active", active); r != CONF_OK && r != CONF_NOT_FOUND) {
    return fail(k + ".active");
  }
  // An inactive source returns before its name or duplicates are checked and is never added, so it
  // cannot clash with later sources.
  if (!active) return true;

  if (std::string why = unusableSourceName(childName); !why.empty()) {
    fatal(12, QuorinCorelib::params(k));
    reportConfigurationProblem("the source name \"" + childName +
                               "\" cannot name its data-log files: " + why + ".");
    return false;
  }
  // Only active sources added so far are compared: "Web" and "web" clash because their data-log
  // file names would be the same on systems that ignore case.
  for (const auto& other : sources_) {
    if (toLower(other.name) == toLower(childName)) {
      fatal(12, QuorinCorelib::params(k));
      reportConfigurationProblem("the sources \"" + other.name + "\" and \"" + childName +
                                 "\" would share their data-log files (names differ only "
                                 "in case, or are the same).");
      return false;
    }
  }

  if (conf.getString(k + ".product-name", source.productNameTemplate, true) != CONF_OK) {
    return fail(k + ".product-name");
  }
  if (ConfResult r = conf.getDirName(k + ".debug-backup-dir", source.backupDirectory);
      r != CONF_OK) {
    // Cleared so that a half-read value is not kept; the source then has no backup directory.
    source.backupDirectory.clear();
    // The key is optional: only a value that cannot be used is worth a warning.
    if (r != CONF_NOT_FOUND) warning(25, QuorinCorelib::params(k + ".debug-backup-dir"));
  }
  if (conf.getFileName(k + ".debug-file", source.debugFile) != CONF_OK) {
    return fail(k + ".debug-file");
  }

  std::vector<std::string> licenseFiles;
  conf.getFileNameList(k + ".license-file", licenseFiles);
  std::string existing;
  // Paths that pathInfo cannot find are dropped, and the rest are joined with ";": "a", "b" with
  // "b" missing gives "a".
  for (const auto& piece : licenseFiles) {
    platform::PathInfo info;
    if (platform::pathInfo(piece, info) == 0) {
      if (!existing.empty()) existing += ";";
      existing += piece;
    } else {
      debug(3, "LogGleaner::configure: License file \"%s\" do not exist. Skipping.",
            QuorinCorelib::params(piece));
    }
  }
  source.licenseFiles = existing;
  std::string problem;
  source.licenseInterface = loadLicenseInterface(source.licenseFiles, problem);
  // License problems are only logged, and the source is still configured.
  if (!problem.empty()) {
    debug(1, "LogGleaner: Failed loading license information \"%s\"",
          QuorinCorelib::params(source.licenseFiles));
    debug(1, "LogGleaner: %s", QuorinCorelib::params(problem));
  }

  bool flag = false;
  source.timestampCorrection =
      conf.getBool(k + ".timestamp-correction", flag) == CONF_OK && flag;
  // flag is reset before each read so that a value left over from the previous key cannot carry
  // over if a read does not set it.
  flag = false;
  source.skipIgnored = conf.getBool(k + ".skip-ignored", flag) == CONF_OK && flag;
  flag = false;
  source.requiredOnly = conf.getBool(k + ".required-only", flag) == CONF_OK && flag;

  TimeSpan offset;
  if (ConfResult r = conf.getTimeSpan(k + ".timezone", offset); r == CONF_OK) {
    std::string text;
    // The raw text is fetched as well because the offset in seconds alone cannot show whether the
    // text had the right shape.
    conf.getTyped(k + ".timezone", "TimeSpan", text);
    if (std::string why = unusableZoneOffset(trim(text), offset.seconds()); !why.empty()) {
      fatal(12, QuorinCorelib::params(k + ".timezone"));
      reportConfigurationProblem("the time zone \"" + text + "\" of the source \"" + childName +
                                 "\" (" + k + ".timezone) cannot be used: " + why + ".");
      return false;
    }
    // hasZone is set only here; a source without a timezone key keeps its default zone settings.
    source.hasZone = true;
    source.zone = TimeZone::defaultZone();
    source.zone.setStandardOffset(offset.seconds());
    source.zone.setSet(true);
  } else if (r != CONF_NOT_FOUND) {
    return fail(k + ".timezone");
  }

  source.generator = std::make_shared<ProductNameGenerator>(childName);
  source.generator->setVariable("type", sourceType_);
  // The template is registered under sourceType_, the same value that is given as the "type"
  // variable.
  source.generator->setTemplate(sourceType_, source.productNameTemplate);
  source.generator->setVariable("domain", domainName_);
  source.generator->setVariable("host", hostName);
  source.generator->setVariable("arch", architecture);
  source.generator->setVariable("os", osName);
  // A source is added only after every check has passed, so a failing source never reaches
  // sources_.
  sources_.push_back(std::move(source));
  return true;
}

void LogGleaner::loadLogMessages() {
  debug(2, "Loading log messages...");
  std::string confDir;
  // Without Quorin.directories.conf no catalogues load; configure still goes on.
  if (!application_.confReader ||
      application_.confReader->getDirName("Quorin.directories.conf", confDir) != CONF_OK) {
    error(1, QuorinCorelib::params("Quorin.directories.conf"));
    return;
  }
  LogCommons::LoadResult result = logCommons_->load(confDir, kCatalogueModules);
  if (!result.ok) {
    error(30, QuorinCorelib::params(result.error));
    return;
  }
  for (const auto& [module, count] : result.loaded) {
    debug(2, "Loaded %i messages for module \"%s\".", QuorinCorelib::params(count, module));
  }
  // Reported once when no module loaded any messages.
  if (result.loaded.empty()) debug(1, "No log messages were loaded.");
  for (const auto& module : result.rejected) {
    debug(1, "Messages for module \"%s\" were rejected.", QuorinCorelib::params(module));
  }
}

bool LogGleaner::loadIncludeExclude(const std::string& fileName) {
  BasicFile file;
  if (!file.open(fileName, BasicFile::kRead)) return false;
  std::string line;
  while (!file.atEnd()) {
    // A failed read stops the load; rules already read stay in rules_.
    if (!file.readLine(line)) return false;
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::replace(line.begin(), line.end(), '\t', ' ');
    if (auto hash = line.find('#'); hash != std::string::npos) line = trimRight(line.substr(0, hash));
    // The patterns and the action are all lowercased, so "Include" counts as include.
    toLowerInPlace(line);
    IncludeExcludeRule rule;
    std::string rest;
    // Worked example: "Foo* : bar;x include # c" becomes "foo* : bar;x include". The first pattern
    // is "foo*", and the rest after trimLeft is "bar;x include".
    if (auto colon = line.find(':'); colon != std::string::npos) {
      rule.firstPattern = trim(line.substr(0, colon));
      rest = line.substr(colon + 1);
    } else {
      rule.firstPattern = trim(line);
    }
    // Blanks after the colon come before the second pattern, not in place of it.
    rest = trimLeft(rest);
    auto blank = rest.find_first_of(" \t\n");
    // Continuing: the second word is "bar;x", the remainder becomes "include", and the text after
    // ";" is dropped, giving "bar".
    std::string second = trim(rest.substr(0, blank));
    rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    rule.secondPattern = second.substr(0, second.find(';'));
    const std::string action = trimLeft(rest);
    // Any action other than "include" or "1", including none, makes an exclude rule; a line with
    // no colon therefore gives an exclude rule with an empty second pattern.
    rule.exclude = !(action == "include" || action == "1");
    rules_.push_back(std::move(rule));
  }
  return true;
}

}  // namespace Quorin
