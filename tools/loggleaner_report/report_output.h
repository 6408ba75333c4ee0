// The report's outputs: the usage as an aligned table, CSV or one JSON document, the
// events one by one as they are read, a self-contained HTML page with charts, and the
// figures in the Prometheus text format.
#pragma once

#include <ostream>
#include <string>

#include "loggleaner_report/data_log_reader.h"
#include "loggleaner_report/usage_model.h"

namespace Quorin::report {

enum class Format { kTable, kCsv, kJson };

// Passes events to the usage model and, when asked, prints each event of the days asked
// for as it comes: a CSV row ("utc,source,vendor,kind,feature,user,host,count,detail")
// or, for JSON, an element of the document's "events" array.
class ReportSink : public EventSink {
 public:
  ReportSink(UsageModel& model, std::ostream* events, Format format);
  // Writes the CSV header or opens the JSON document.
  void begin();
  void event(const std::string& source, const LicenseEvent& e, bool inRange) override;
  void serverAction(const std::string& source, std::int64_t utc,
                    const ServerAction& action) override;
  void endSource(const std::string& source, std::int64_t utc) override;
  bool printsJsonEvents() const { return events_ && format_ == Format::kJson; }

 private:
  UsageModel& model_;
  std::ostream* events_;
  Format format_;
  bool first_ = true;
};

// The usage in `format`. For JSON with events, the document is already open: the usage
// continues it ("jsonOpen").
void writeUsage(std::ostream& out, const UsageModel& model, Format format, bool byHour,
                const ReadStats& stats, bool jsonOpen);

// Writes the HTML page to `path`; false with `error` set when the file cannot be written.
bool writeHtmlPage(const std::string& path, const UsageModel& model, bool byHour,
                   std::string& error);

// Writes the Prometheus text to a temporary file beside `path` and renames it over
// `path`, so a collector that reads the folder never sees half a file; false with
// `error` set when that fails.
bool writePrometheusFile(const std::string& path, const UsageModel& model, std::string& error);

}  // namespace Quorin::report
