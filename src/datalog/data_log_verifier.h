// Checks data-log files as their readers need them: splits a file into its sections, checks
// each section's lines against the layout of the file's format version (header lines and
// their order, "Start=", the features block, "DATA:", the lines, "@END=", the checksum
// line) and recomputes each section's checksum. The verifier program, whole-run tests and
// readers of the data logs use it. The format is described in docs/data-log-format.md.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/section_checksum.h"
#include "datalog/data_log_lines.h"

namespace Quorin {

// Why a section did not verify.
enum class SectionFault {
  kNone,
  kBadChecksum,          // the checksum line does not match the section's bytes
  kMissingTrailer,       // the lines end (next section or end of file) without "@END="
  kMissingChecksumLine,  // "@END=" is not followed by the checksum line
  kHeaderOutOfOrder,     // a header line stands where another one belongs
  kCutShort,             // the section ends inside its header or inside a line
  kMalformed,            // a line with no place in the format: a bad value, a stray line
};

// The short name of a fault as reasons begin with it: "bad checksum", "missing trailer",
// "missing checksum line", "header out of order", "cut short", "malformed line"; "ok" for
// kNone.
const char* sectionFaultName(SectionFault fault);

// One section of a data log: what it holds and whether it verified.
struct DataLogSection {
  std::int64_t firstLine = 0;  // line number (from 1) of its first line
  std::int64_t lastLine = 0;   // line number of its last line
  // The file's format version: "LogVersion=<n>" gives n, a file that starts with
  // "Type=flexlog" is 1.
  std::int32_t logVersion = 0;
  bool fullHeader = false;  // the section opened the file ("Type=" ... lines)
  // Values as written after their "Key="; empty when absent or not reached.
  std::string time, zone, product, server, customerId, start, end;
  std::vector<std::string> features;   // the lines of the "FEATURES:" block
  std::int64_t dataLineCount = 0;      // lines between "DATA:" and "@END=" (or the cut)
  // Filled for DataLogVerifyOptions::onSection, and kept in the report only with
  // DataLogVerifyOptions::keepDataLines.
  datalog::DataLines dataLines;
  SectionFault fault = SectionFault::kNone;
  // Empty when the section verified; else the fault's name, ": " and what was found where,
  // naming the line ("missing trailer: cut short, no \"@END=\" after 3 data lines ...").
  std::string reason;
  // A section cut short by a crash whose lines all appear again, in order, in later
  // verified sections of the same source: nothing was lost. Set only by verifyDataLogSet
  // (redelivery.h); ok() stays false, since the section's own lines are not verified.
  bool deliveredAgain = false;

  bool ok() const { return fault == SectionFault::kNone; }
  // Verified, or cut and delivered again: the section does not fail its file.
  bool acceptable() const { return ok() || deliveredAgain; }
};

// The result for one file.
struct DataLogReport {
  std::string path;
  // Why the file could not be read ("cannot be opened: No such file or directory"); empty
  // when it was read to its end.
  std::string error;
  std::int32_t logVersion = 0;  // as for the sections; 0 for an empty file or no data log
  std::int64_t lineCount = 0;
  std::vector<DataLogSection> sections;  // in file order; a file of 0 bytes has none

  bool readable() const { return error.empty(); }
  // Read to its end and every section verified.
  bool ok() const;
  // Read to its end and every section verified or cut and delivered again.
  bool acceptable() const;
};

struct DataLogVerifyOptions {
  ChecksumKey key = defaultChecksumKey();
  bool keepDataLines = false;
  // Called with each section as soon as its last line is read, holding its data lines
  // whatever keepDataLines says; it may take them (std::move). Unless keepDataLines is
  // set, the report keeps the section without its data lines and their buffer serves
  // the next section, so a reader that handles each section here needs memory for one
  // section, not for the file.
  std::function<void(DataLogSection&)> onSection;
  // With onSection: a buffer for the data lines that the caller keeps from file to file,
  // so reading many files does not allocate (and fault in) a section's memory anew for
  // each of them.
  datalog::DataLines* lineBuffer = nullptr;
};

// Verifies the data-log file at `path`, reading it in pieces (a file of any size is
// fine). Never throws for a missing, unreadable or malformed file: the report says what
// was found. Thread-safe for different files.
DataLogReport verifyDataLog(const std::string& path, const DataLogVerifyOptions& options = {});

// The same for the bytes of a data log held in memory; `path` only names it in the report.
DataLogReport verifyDataLogText(std::string_view bytes, const DataLogVerifyOptions& options = {},
                                const std::string& path = {});

}  // namespace Quorin
