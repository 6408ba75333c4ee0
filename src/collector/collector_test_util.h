// Test helpers of the collector: a scratch installation (registry file, directories, a
// configuration) around a LogGleaner, and a peer that reaches the collector's inner steps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "collector/debug_line_reader.h"
#include "collector/log_gleaner.h"
#include "file/basic_file.h"
#include "platform/scoped_env_for_tests.h"
#include "support/test_registry.h"
#include "support/test_support.h"
#include "time/time_zone.h"

namespace Quorin {

// A zone like Central Europe's: UTC+1, daylight time from the last Sunday of March 02:00
// to the last Sunday of October 03:00.
inline constexpr char kEuropeZone[] = "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)";

class LogGleanerTestPeer {
 public:
  using ReaderState = LogGleaner::ReaderState;
  using Resume = LogGleaner::Resume;
  static ReaderState& state(LogGleaner& g) { return g.state_; }
  static DateTime lineTime(LogGleaner& g, const std::string& line) {
    bool own = false;
    g.state_.lastRecordTime = g.lineTime(line, own);
    return g.state_.lastRecordTime;
  }
  static std::string statusFileName(LogGleaner& g, const LogSource& s) {
    return g.statusFileName(s);
  }
  static std::string backupStatusFileName(LogGleaner& g, const LogSource& s) {
    return g.backupStatusFileName(s);
  }
  static bool loadStatus(LogGleaner& g, const std::string& path) { return g.loadStatus(path); }
  static bool saveStatus(LogGleaner& g, const std::string& path, std::int64_t position) {
    return g.saveStatus(path, position, true);
  }
  static std::int64_t resumePosition(LogGleaner& g) { return g.resumePosition_; }
  static std::int32_t debugLogHash(LogGleaner& g) { return g.debugLogHash_; }
  static void setDebugLogHash(LogGleaner& g, std::int32_t hash) { g.debugLogHash_ = hash; }
  static bool loadBackupStatus(LogGleaner& g, const std::string& path) {
    return g.loadBackupStatus(path);
  }
  static std::pair<std::int64_t, std::int64_t> backupNumbers(LogGleaner& g) {
    return {g.backupNumberFirst_, g.backupNumberSecond_};
  }
  static std::vector<std::string> backupFiles(LogGleaner& g, const LogSource& s) {
    g.getBackupFiles(s);
    return g.backupFiles_;
  }
  // Opens `path` as the debug log being read for the first source.
  static bool openDebugLog(LogGleaner& g, const std::string& path, bool holdBack = true) {
    g.currentSource_ = &g.sources_.at(0);
    g.statusPath_ = g.statusFileName(g.sources_.at(0));
    g.debugFile_ = std::make_unique<BasicFile>();
    if (!g.debugFile_->open(path, BasicFile::kRead)) return false;
    g.lineReader_ = std::make_unique<DebugLineReader>(*g.debugFile_);
    g.lineReader_->setHoldBack(holdBack);
    return true;
  }
  static std::int32_t debugHash(LogGleaner& g) { return g.debugHash(); }
  static bool searchByTime(LogGleaner& g) { return g.searchByTime(); }
  static bool searchByDate(LogGleaner& g) { return g.searchByDate(); }
  static bool searchLastClockTime(LogGleaner& g) { return g.searchLastClockTime(); }
  static std::int64_t readerPosition(LogGleaner& g) { return g.lineReader_->position(); }
  static bool readEvents(LogGleaner& g) {
    const LogSource& s = *g.currentSource_;
    return g.readEvents(s.productNameTemplate, s.timestampCorrection, s.skipIgnored,
                        s.requiredOnly);
  }
  static bool openOutput(LogGleaner& g) {
    g.currentSource_ = &g.sources_.at(0);
    return g.openOutputFile();
  }
  static bool writeLine(LogGleaner& g, const std::string& line) { return g.writeLine(line); }
  static bool writeTimestampLine(LogGleaner& g) { return g.writeTimestampLine(); }
  static bool finishOutput(LogGleaner& g, const DateTime& end) {
    return g.finishOutputFile(end, false, nullptr);
  }
  static void closeAll(LogGleaner& g) {
    g.abandonOutputFile();
    g.closeDebugFile();
  }
};

// The lines, each ended by "\n".
inline std::string lines(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& l : list) text += l + "\n";
  return text;
}

// A scratch installation: a registry file naming a log directory, a zone in QUORIN_TZ, a
// data, status, log and backup directory, and a configuration file written from a text
// for the "loggleaner.sources" entry (and optional further keys of "loggleaner").
class Installation {
 public:
  explicit Installation(const char* zone = kEuropeZone)
      : registry_(tmp_.file("registry")),
        runtime_("QUORIN_RUNTIME_DIR", tmp_.file("run").c_str()),
        zone_("QUORIN_TZ", zone) {
    for (const char* d : {"data", "status", "log", "backup", "run"}) {
      std::filesystem::create_directories(tmp_.file(d));
    }
    registry_.set("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\nStartupLogDir=REG_SZ:" +
                  tmp_.file("log") + "/\n");
    TimeZone::resetDefaultForTests();
  }
  ~Installation() { TimeZone::resetDefaultForTests(); }

  std::string path(const std::string& name) const { return tmp_.file(name); }
  std::string write(const std::string& name, const std::string& bytes) const {
    return tmp_.write(name, bytes);
  }
  std::string read(const std::string& name) const { return testing::readFile(tmp_.file(name)); }

  // The configuration with `sources` as the body of "loggleaner.sources" and `extra`
  // inside "loggleaner".
  std::string config(const std::string& sources, const std::string& extra = "") const {
    return "Quorin()=\"\"{ directories()=\"\"{ conf(DirName)=\"" + testing::sourceFile("etc") +
           "/\"{} temp(DirName)=\"" + tmp_.file("status") + "/\"{} log(DirName)=\"" +
           tmp_.file("log") + "/\"{} } }\nloggleaner()=\"\"{ working-dir(DirName)=\"" +
           tmp_.file("data") + "/\"{} " + extra + "\n sources()=\"\"{\n" + sources + "\n}}\n";
  }
  // One source `name` reading `debugFile`, with further keys in `keys`.
  static std::string source(const std::string& name, const std::string& debugFile,
                            const std::string& keys = "") {
    return name + "()=\"\"{ product-name(String)=\"%vendor%_%server%\"{} debug-file(FileName)=\"" +
           debugFile + "\"{} " + keys + "}\n";
  }

  // A configured collector for `configText` (written to loggleaner.conf); null and a
  // test failure when configure() fails.
  std::unique_ptr<LogGleaner> collector(const std::string& configText) {
    std::string file = tmp_.write("loggleaner.conf", configText);
    const char* argv[] = {"LogGleaner", "-c", file.c_str()};
    auto g = std::make_unique<LogGleaner>(3, argv);
    bool ok = g->configure();
    EXPECT_TRUE(ok) << "configure failed for:\n" << configText;
    return ok ? std::move(g) : nullptr;
  }
  // configure() then run() once.
  bool runOnce(const std::string& configText) {
    auto g = collector(configText);
    return g && g->run();
  }

  // The data lines of a data-log file, in order, markers and headers left out.
  std::vector<std::string> dataLines(const std::string& file) const {
    std::vector<std::string> out;
    std::string text = read("data/" + file);
    bool inData = false;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line == "DATA:") {
        inData = true;
      } else if (line.rfind("@END=", 0) == 0) {
        inData = false;
      } else if (inData && line.rfind("@DST-end before ", 0) != 0) {
        out.push_back(line);
      }
    }
    return out;
  }
  // The data lines of every data-log file, files in name (date) order.
  std::vector<std::string> allDataLines() const {
    std::vector<std::string> out;
    for (const auto& f : dataFiles()) {
      auto l = dataLines(f);
      out.insert(out.end(), l.begin(), l.end());
    }
    return out;
  }
  std::vector<std::string> dataFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.file("data"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  testing::TempDir tmp_;
  testing::TestRegistry registry_;
  testing::ScopedEnv runtime_;
  testing::ScopedEnv zone_;
};

}  // namespace Quorin
