// The FlexNet license manager behind LicenseInterface. It loads a source's license files
// into one consolidated Node tree and a feature table, and runs the license manager's
// tool ("lmutil lmstat") to read the servers' status into the status table. The tool is
// run without a shell, through runProgram; no text of a setting can add an argument to
// its command line. Its own log lines go to the program's debug log. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "license/flex_lic_converter.h"
#include "license/license_interface.h"
#include "license/node.h"
#include "license/status_parser.h"

namespace Quorin {

// A feature of the license files: one per increment after consolidation.
struct FeatureRecord {
  std::string name;
  std::string version;
  std::string vendor;
  int64_t licenses = 0;
  std::string key;
  std::string ppu;
  std::string customer;
};

class FlexInterface : public LicenseInterface {
 public:
  // How the tool is run: runProgram's signature and outcome codes. Tests replace it.
  using Runner = std::function<int(const std::string& tempFileName, const std::string& program,
                                   const std::string& arguments, int& exitCode, std::string& output,
                                   int timeoutSeconds)>;

  // The license manager's tool, looked up on PATH when run.
  static constexpr const char* kDefaultTool = "lmutil";

  FlexInterface();
  ~FlexInterface() override;
  FlexInterface(const FlexInterface&) = delete;
  FlexInterface& operator=(const FlexInterface&) = delete;

  // The tool's path. A name without "/" is looked up on PATH when the tool is run (and
  // used as it is when not found there).
  void setToolPath(std::string path) { toolPath_ = std::move(path); }
  const std::string& toolPath() const { return toolPath_; }
  // Replaces how the tool is run (runProgram by default).
  void setRunner(Runner runner);
  // Appends time-stamped records of each status request and output to `path`; an empty
  // path (the default) writes none.
  void setDebugDumpFile(std::string path) { dumpFile_ = std::move(path); }

  // Loads the ";"-separated license files and directories of `setting` (trimmed pieces;
  // a directory stands for its "*.lic" files) into a fresh tree and consolidates their
  // increments. An entry that cannot be read is skipped with a warning (see
  // skippedEntries); a "port@host" entry is left to the tool. True when at least one file
  // was read; an empty setting changes nothing and gives false.
  bool loadLicenseFiles(const std::string& setting);
  // The entries the last loadLicenseFiles skipped, each "path: reason".
  const std::vector<std::string>& skippedEntries() const { return skipped_; }
  // Rebuilds knownFeatures() from the files of the license-file setting.
  void expandLicenseSetting();
  // Adds the features a license file names (FEATURE, INCREMENT and UPGRADE lines and
  // the components of PACKAGE lines) to knownFeatures(). False when the file cannot be
  // read.
  bool addLicenseFile(const std::string& path);
  // Fills featureTable() from the consolidated increments of the last load.
  void buildFeatureTable();

  // Runs the tool with `arguments` and the given time-out. True when it ran and exited
  // with 0; otherwise lastError() says what failed. `output` holds what it printed when
  // it ran (also when it exited with another code).
  bool runTool(const std::string& arguments, std::string& output,
               int timeoutSeconds = kToolTimeoutSeconds);

  bool refreshStatus(const std::vector<std::string>& arguments,
                     int timeoutSeconds = kToolTimeoutSeconds, int64_t now = 0) override;
  bool splitTabbed(const std::string& line, std::vector<std::string>& fields) const override;
  std::vector<UsageRecord> usageRecords() const override;
  int64_t issuedCount(const std::string& key) const override;
  int64_t secondCount(const std::string& key) const override;
  // Issued minus in use of `key`; for an unknown key, of the first key matching its
  // feature part followed by "*", else of the bare feature part; else -1.
  int64_t freeCount(const std::string& key) const override;
  // Expands the license-file setting, then true when the feature part of every status
  // key is named in the license files.
  bool allFeaturesKnown() override;
  // The first feature of the table whose version is not "0", else the first feature;
  // empty for an empty table.
  std::string firstFeatureName() const override;
  void sortList(std::string& text, const std::string& separator) const override;
  void setStrings(std::vector<std::string> strings) override { strings_ = std::move(strings); }

  // Why the last operation failed; empty after a successful status.
  const std::string& lastError() const { return lastError_; }
  // runProgram's outcome and the tool's exit code of the last run (-1 / 0 before one).
  int lastOutcome() const { return lastOutcome_; }
  int lastExitCode() const { return lastExitCode_; }

  const std::string& licenseSetting() const { return setting_; }
  const std::set<std::string>& knownFeatures() const { return knownFeatures_; }
  const std::vector<FeatureRecord>& featureTable() const { return featureTable_; }
  const StatusTable& statusTable() const { return status_.table; }
  const std::vector<StatusServer>& statusServers() const { return status_.servers; }
  const std::vector<StatusDaemon>& statusDaemons() const { return status_.daemons; }
  int64_t statusTime() const { return statusTime_; }
  const Node& tree() const { return tree_; }
  const std::vector<std::string>& strings() const { return strings_; }

  // Reads a status text as refreshStatus reads the tool's output, with the same
  // arguments, dated `now`; replaces the status table.
  void readStatus(const std::string& output, const std::vector<std::string>& arguments,
                  int64_t now);

 private:
  // The tool to run: toolPath_, looked up on PATH when it has no "/".
  std::string resolvedTool() const;
  // The license files of `setting`: trimmed pieces, directories replaced by their "*.lic"
  // files. Unusable pieces are noted in skipped_ when `note` is set.
  std::vector<std::string> settingFiles(const std::string& setting, bool note);
  void skip(const std::string& entry, const std::string& reason);
  void dump(const std::string& title, const std::string& text) const;
  // A debug text of the program's log (nothing before logging has started).
  static void log(int level, const std::string& text);

  std::string toolPath_ = kDefaultTool;
  Runner runner_;
  std::string dumpFile_;
  std::string lastError_;
  int lastOutcome_ = -1;
  int lastExitCode_ = 0;
  std::string setting_;
  std::vector<std::string> skipped_;
  std::set<std::string> knownFeatures_;
  std::vector<FeatureRecord> featureTable_;
  StatusReport status_;
  int64_t statusTime_ = 0;
  Node tree_;
  // Made anew by each load, so no state (seen signatures) carries over between loads.
  std::unique_ptr<FlexLicConverter> converter_;
  std::vector<std::string> strings_;
};

}  // namespace Quorin
