// What the collector knows of one configured debug log (a source) and of one line of the
// include/exclude file. Both are plain values built by LogGleaner::configure.
#pragma once

#include <memory>
#include <string>

#include "time/time_zone.h"

namespace Quorin {

class LicenseInterface;
class ProductNameGenerator;

struct LogSource {
  // The name of the source's entry under "loggleaner.sources"; it names the source's
  // data-log and status files.
  std::string name;
  // ".product-name", trimmed: the template of the data logs' "Product=" line. The
  // include/exclude rules are also matched against it.
  std::string productNameTemplate;
  // ".debug-backup-dir": where rotated copies ("license_*.log") of the debug log are
  // collected; empty when not configured.
  std::string backupDirectory;
  // ".debug-file": the license server's debug log.
  std::string debugFile;
  // The existing files named by ".license-file", joined with ";".
  std::string licenseFiles;
  // The source's license interface, loaded from `licenseFiles`; shared by copies.
  std::shared_ptr<LicenseInterface> licenseInterface;
  bool timestampCorrection = false;
  bool skipIgnored = false;
  bool requiredOnly = false;
  // ".timezone": a fixed standard offset with the default zone's daylight rules.
  bool hasZone = false;
  TimeZone zone;
  // Holds the variables "type", "domain", "host", "arch", "os" and, learnt while reading,
  // "server", "vendor" and "customer"; shared by copies.
  std::shared_ptr<ProductNameGenerator> generator;
};

struct IncludeExcludeRule {
  // Lower-cased wildcard patterns: the first is matched against the source (its
  // product-name template or the daemon that wrote the line), the second against the
  // feature of an event line.
  std::string firstPattern;
  std::string secondPattern;
  bool exclude = false;
};

}  // namespace Quorin
