#include "datalog/data_log_verifier.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "datalog/data_log_lines.h"
#include "file/basic_file.h"

namespace Quorin {

using datalog::isChecksumLine;
using datalog::isDecimal;
using datalog::isDigits;
using datalog::isFeatureLine;
using datalog::isHeaderLine;
using datalog::isTrailer;
using datalog::kChecksumPrefix;
using datalog::kCustomerKey;
using datalog::kDataLine;
using datalog::kEndKey;
using datalog::kFeaturesLine;
using datalog::kLogVersionKey;
using datalog::kProductKey;
using datalog::kServerKey;
using datalog::kStartKey;
using datalog::kTimeKey;
using datalog::kTypeKey;
using datalog::kTypeValue;
using datalog::kZoneKey;
using datalog::Line;
using datalog::LineReader;
using datalog::PieceSource;
using datalog::shown;

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

std::string lineRef(std::int64_t number) { return "line " + std::to_string(number); }

enum class Value { kAny, kDecimal, kVersion, kFlexlog, kNothing };

// One header line the section must hold next: its key and what may follow it.
struct Step {
  std::string_view key;
  Value value;
  std::string* out = nullptr;
};

std::string describe(const Step& step) {
  if (step.key.empty()) return "an empty line";
  if (step.value == Value::kFlexlog) return "\"Type=flexlog\"";
  std::string text = "\"";
  text += step.key;
  text += step.value == Value::kNothing ? "\"" : "...\"";
  return text;
}

std::string describeValue(Value value) {
  switch (value) {
    case Value::kAny:
      return "any text";
    case Value::kDecimal:
      return "a decimal number";
    case Value::kVersion:
      return "a version number";
    case Value::kFlexlog:
      return "\"flexlog\"";
    case Value::kNothing:
      return "nothing after it";
  }
  return {};
}

bool valueFits(Value value, std::string_view rest) {
  switch (value) {
    case Value::kAny:
      return true;
    case Value::kDecimal:
      return isDecimal(rest);
    case Value::kVersion:
      return isDigits(rest);
    case Value::kFlexlog:
      return rest == kTypeValue;
    case Value::kNothing:
      return rest.empty();
  }
  return false;
}

}  // namespace

// Walks one file's lines section by section. The format version decides where sections
// start: from version 2 on with an empty line (data lines are never empty), in version 1
// with a "Start=" line (data lines are debug-log lines, which never look like one).
class DataLogParser {
 public:
  DataLogParser(LineReader& in, const DataLogVerifyOptions& options, DataLogReport& report)
      : in_(in), options_(options), report_(report) {
    if (options_.lineBuffer) spare_ = std::move(*options_.lineBuffer);
    spare_.clear();
  }
  ~DataLogParser() {
    if (options_.lineBuffer) *options_.lineBuffer = std::move(spare_);
  }

  void run() {
    const Line* first = in_.peek();
    if (!first) return;  // a file of 0 bytes: the writer starts it afresh
    if (std::string problem = readVersion(first->text); !problem.empty()) {
      wholeFileFails(problem);
    } else {
      section(true);
      while (const Line* line = in_.peek()) {
        if (startsSection(*line)) {
          section(false);
        } else {
          strayLine();
        }
      }
    }
    // A file cut in its first line shows its version only in a later section.
    report_.logVersion = declared_;
    for (auto& s : report_.sections) s.logVersion = declared_;
  }

 private:
  // Learns the format version from the first line; a text naming the problem if it is none.
  std::string readVersion(std::string_view text) {
    if (text.starts_with(kLogVersionKey)) {
      std::string_view digits = text.substr(kLogVersionKey.size());
      if (digits.empty()) {  // cut right after the key: 2 or more, not yet known
        version_ = 0;
        return {};
      }
      if (isDigits(digits)) {
        digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
        std::int64_t value = digits.size() > 10 ? std::numeric_limits<std::int32_t>::max()
                                                : std::stoll(std::string(digits));
        value = std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
        if (value >= 2) {
          declared_ = static_cast<std::int32_t>(value);
          version_ = value >= 3 ? 3 : 2;
          return {};
        }
      }
      return lineRef(1) + " " + shown(text) + " names no format version (a number above 1)";
    }
    if (text == "Type=flexlog") {
      version_ = declared_ = 1;
      return {};
    }
    // A file cut inside its first line, then continued by a later run.
    if (!text.empty() && kLogVersionKey.starts_with(text)) {
      version_ = 0;
      return {};
    }
    if (!text.empty() && std::string_view("Type=flexlog").starts_with(text)) {
      version_ = declared_ = 1;
      return {};
    }
    return "not a data log: " + lineRef(1) + " is neither \"LogVersion=<n>\" nor \"Type=flexlog\"";
  }

  bool checksummed() const { return version_ != 1; }

  bool startsSection(const Line& line) const {
    if (checksummed()) return line.text.empty();
    return line.text.starts_with(kStartKey) && isDecimal(line.text.substr(kStartKey.size()));
  }

  static void fail(DataLogSection& s, SectionFault fault, const std::string& detail) {
    if (!s.ok()) return;  // the first fault is the one that explains the others
    s.fault = fault;
    s.reason = std::string(sectionFaultName(fault)) + ": " + detail;
  }

  const Line& take(DataLogSection& s) {
    const Line& line = in_.take();
    s.lastLine = line.number;
    return line;
  }

  void section(bool fullHeader) {
    DataLogSection s;
    s.firstLine = in_.peek()->number;
    s.fullHeader = fullHeader;
    s.dataLines = std::move(spare_);
    sum_.reset();
    readSection(s, sum_);
    if (s.ok() && !in_.lastEnded()) {
      fail(s, SectionFault::kCutShort, lineRef(s.lastLine) + " ends the file without a newline");
    }
    finish(s);
  }

  bool keepsLines() const { return options_.keepDataLines || options_.onSection; }

  // Hands a read section to the caller and adds it to the report.
  void finish(DataLogSection& s) {
    s.logVersion = declared_;
    if (options_.onSection) options_.onSection(s);
    if (!options_.keepDataLines) {
      spare_ = std::move(s.dataLines);
      spare_.clear();
    }
    report_.sections.push_back(std::move(s));
  }

  void readSection(DataLogSection& s, SectionChecksum& sum) {
    std::vector<Step> steps;
    if (s.fullHeader) {
      if (checksummed()) steps.push_back({kLogVersionKey, Value::kVersion});
      steps.push_back({kTypeKey, Value::kFlexlog});
      steps.push_back({kTimeKey, Value::kDecimal, &s.time});
      steps.push_back({kZoneKey, Value::kAny, &s.zone});
      steps.push_back({kProductKey, Value::kAny, &s.product});
      steps.push_back({kServerKey, Value::kAny, &s.server});
      if (version_ >= 3) steps.push_back({kCustomerKey, Value::kAny, &s.customerId});
    } else if (checksummed()) {
      steps.push_back({"", Value::kNothing});
    }
    steps.push_back({kStartKey, Value::kDecimal, &s.start});
    for (const Step& step : steps) {
      if (!accept(s, step, sum)) return;
    }
    if (version_ == 0) {  // the first complete section after a cut first line shows it
      const Line* next = in_.peek();
      version_ = declared_ = next && next->text == kFeaturesLine ? 3 : 2;
    }
    if (version_ >= 3) {
      if (!accept(s, {kFeaturesLine, Value::kNothing}, sum)) return;
      if (!readFeatures(s, sum)) return;
    }
    if (!accept(s, {kDataLine, Value::kNothing}, sum)) return;
    if (!readData(s, sum)) return;
    if (checksummed()) readChecksum(s, sum);
  }

  // Takes the next line if it is the one `step` asks for; otherwise records why not.
  bool accept(DataLogSection& s, const Step& step, SectionChecksum& sum) {
    const Line* line = in_.peek();
    if (!line) {
      fail(s, SectionFault::kCutShort,
           "the file ends in the section's header, before " + describe(step));
      return false;
    }
    const bool keyMatches =
        step.key.empty() ? line->text.empty() : line->text.starts_with(step.key);
    if (keyMatches && valueFits(step.value, std::string_view(line->text).substr(step.key.size()))) {
      const Line& taken = take(s);
      if (step.out) *step.out = taken.text.substr(step.key.size());
      feed(sum, taken);
      return true;
    }
    if (!keyMatches && startsSection(*line)) {
      fail(s, SectionFault::kCutShort,
           lineRef(line->number) + " starts the next section where " + describe(step) + " belongs");
      return false;
    }
    if (!keyMatches && isHeaderLine(line->text)) {
      const Line& taken = take(s);
      fail(s, SectionFault::kHeaderOutOfOrder,
           lineRef(taken.number) + " holds " + shown(taken.text) + " where " + describe(step) +
               " belongs");
      skipRest(s, false);
      return false;
    }
    std::string expected = describe(step);
    if (keyMatches) expected += " with " + describeValue(step.value);
    badLine(s, take(s), expected, false);
    return false;
  }

  // A line that has no place where it stands: the remains of a line cut by a crash when
  // the next section (or the end of the file) follows it, else a malformed line.
  void badLine(DataLogSection& s, const Line& line, const std::string& expected, bool pastData) {
    const Line* next = in_.peek();
    if (!line.ended || !next || startsSection(*next)) {
      fail(s, SectionFault::kCutShort,
           lineRef(line.number) + " is cut: " + shown(line.text) + " where " + expected +
               " belongs");
      return;
    }
    fail(s, SectionFault::kMalformed,
         lineRef(line.number) + " holds " + shown(line.text) + " where " + expected + " belongs");
    skipRest(s, pastData);
  }

  bool readFeatures(DataLogSection& s, SectionChecksum& sum) {
    for (;;) {
      const Line* line = in_.peek();
      if (!line || line->text == kDataLine || !isFeatureLine(line->text)) return true;
      const Line& taken = take(s);
      feed(sum, taken);
      s.features.emplace_back(taken.text);
    }
  }

  bool readData(DataLogSection& s, SectionChecksum& sum) {
    for (;;) {
      const Line* line = in_.peek();
      if (!line || startsSection(*line)) {
        fail(s, SectionFault::kMissingTrailer,
             "cut short, no \"@END=\" after " + std::to_string(s.dataLineCount) + " data lines (" +
                 (line ? lineRef(line->number) + " starts the next section" : "the file ends") +
                 ")");
        return false;
      }
      const Line& taken = take(s);
      feed(sum, taken);
      if (isTrailer(taken.text)) {
        s.end = taken.text.substr(kEndKey.size());
        return true;
      }
      if (taken.text.empty()) {
        fail(s, SectionFault::kMalformed,
             lineRef(taken.number) + " is empty; data lines never are");
      }
      ++s.dataLineCount;
      if (keepsLines()) s.dataLines.push_back(taken.text);
    }
  }

  void readChecksum(DataLogSection& s, const SectionChecksum& sum) {
    const std::int64_t trailer = s.lastLine;
    const Line* line = in_.peek();
    if (!line || !line->text.starts_with(kChecksumPrefix)) {
      fail(s, SectionFault::kMissingChecksumLine,
           "no \"C2(S2):\" line after the trailer on " + lineRef(trailer));
      if (line && !startsSection(*line)) skipRest(s, true);
      return;
    }
    const Line& taken = take(s);
    if (taken.text == sum.text()) return;
    const Line* next = in_.peek();
    if (!taken.ended || (!isChecksumLine(taken.text) && (!next || startsSection(*next)))) {
      fail(s, SectionFault::kCutShort, lineRef(taken.number) + ", the checksum line, is cut");
      return;
    }
    fail(s, SectionFault::kBadChecksum,
         "the lines " + std::to_string(s.firstLine) + "-" + std::to_string(trailer) +
             " do not give the checksum on " + lineRef(taken.number));
  }

  // After a fault: the rest of the section up to the next one (or the end of the file)
  // belongs to it. In version 1 a "Start=" line before "DATA:" is still the section's own.
  void skipRest(DataLogSection& s, bool pastData) {
    while (const Line* line = in_.peek()) {
      if (startsSection(*line) && (checksummed() || pastData)) return;
      const Line& taken = take(s);
      if (taken.text == kDataLine) pastData = true;
      if (isTrailer(taken.text)) {
        const Line* next = in_.peek();
        if (checksummed() && next && next->text.starts_with(kChecksumPrefix)) take(s);
        return;
      }
    }
  }

  // A line after a complete section where the next one should start.
  void strayLine() {
    DataLogSection s;
    s.firstLine = in_.peek()->number;
    const Line& taken = take(s);
    std::string expected = checksummed() ? "an empty line" : "\"Start=...\"";
    if (checksummed()) {
      fail(s, SectionFault::kMalformed,
           lineRef(taken.number) + " holds " + shown(taken.text) +
               " after a complete section, where " + expected + " belongs");
      skipRest(s, true);
    } else {
      badLine(s, taken, expected, true);
    }
    finish(s);
  }

  void wholeFileFails(const std::string& problem) {
    DataLogSection s;
    s.firstLine = 1;
    fail(s, SectionFault::kMalformed, problem);
    while (in_.peek()) take(s);
    finish(s);
  }

  // A line and its "\n" go into the checksum; a last line cut before its "\n" counts as
  // if it had one.
  static void feed(SectionChecksum& sum, const Line& line) {
    sum.update(line.withNewline());
    if (!line.ended) sum.update("\n");
  }

  LineReader& in_;
  const DataLogVerifyOptions& options_;
  DataLogReport& report_;
  // The layout in use: 1, 2, 3 (also for higher versions), or 0 while only "2 or more"
  // is known.
  int version_ = 0;
  std::int32_t declared_ = 0;  // the version the file names
  SectionChecksum sum_{options_.key};
  datalog::DataLines spare_;  // the buffer of the last section's data lines, for the next
};

const char* sectionFaultName(SectionFault fault) {
  switch (fault) {
    case SectionFault::kNone:
      return "ok";
    case SectionFault::kBadChecksum:
      return "bad checksum";
    case SectionFault::kMissingTrailer:
      return "missing trailer";
    case SectionFault::kMissingChecksumLine:
      return "missing checksum line";
    case SectionFault::kHeaderOutOfOrder:
      return "header out of order";
    case SectionFault::kCutShort:
      return "cut short";
    case SectionFault::kMalformed:
      return "malformed line";
  }
  return "unknown";
}

bool DataLogReport::ok() const {
  return readable() &&
         std::all_of(sections.begin(), sections.end(), [](const auto& s) { return s.ok(); });
}

bool DataLogReport::acceptable() const {
  return readable() && std::all_of(sections.begin(), sections.end(),
                                   [](const auto& s) { return s.acceptable(); });
}

namespace {

DataLogReport verifyLines(PieceSource source, const DataLogVerifyOptions& options,
                          const std::string& path) {
  DataLogReport report;
  report.path = path;
  LineReader in(std::move(source));
  DataLogParser(in, options, report).run();
  report.lineCount = in.count();
  report.error = in.error();
  return report;
}

}  // namespace

DataLogReport verifyDataLog(const std::string& path, const DataLogVerifyOptions& options) {
  BasicFile file;
  if (!file.open(path, BasicFile::kRead)) {
    DataLogReport report;
    report.path = path;
    report.error = "cannot be opened: " + (file.systemError()
                                               ? std::generic_category().message(file.systemError())
                                               : std::string("not a readable file"));
    return report;
  }
  return verifyLines(
      [&file](std::string& buffer, std::string& error) {
        if (file.readAppend(buffer, kReadPiece)) return true;
        error = "cannot be read: " + std::generic_category().message(file.systemError());
        return false;
      },
      options, path);
}

DataLogReport verifyDataLogText(std::string_view bytes, const DataLogVerifyOptions& options,
                                const std::string& path) {
  return verifyLines(
      [bytes](std::string& buffer, std::string&) mutable {
        const std::string_view piece = bytes.substr(0, kReadPiece);
        buffer.append(piece);
        bytes.remove_prefix(piece.size());
        return true;
      },
      options, path);
}

}  // namespace Quorin
