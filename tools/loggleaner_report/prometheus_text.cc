// The figures in the Prometheus text exposition format, for node_exporter's textfile
// collector: counters of checkouts, denials and queued requests per source, vendor and
// feature, the licenses in use at the end of the data, and the newest event per source.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "file/file_functions.h"
#include "loggleaner_report/report_output.h"
#include "loggleaner_report/text_format.h"

namespace Quorin::report {

namespace {

struct Totals {
  std::int64_t checkouts = 0, denials = 0, queued = 0;
};

std::string labels(const std::string& source, const std::string& vendor,
                   const std::string& feature) {
  return "{source=\"" + labelValue(source) + "\",vendor=\"" + labelValue(vendor) +
         "\",feature=\"" + labelValue(feature) + "\"}";
}

void family(std::ostream& out, const char* name, const char* type, const char* help) {
  out << "# HELP " << name << " " << help << "\n# TYPE " << name << " " << type << "\n";
}

}  // namespace

bool writePrometheusFile(const std::string& path, const UsageModel& model, std::string& error) {
  std::map<std::tuple<std::string, std::string, std::string>, Totals> totals;
  for (const UsageRow& r : model.rows()) {
    Totals& t = totals[{r.source, r.vendor, r.feature}];
    t.checkouts += r.checkouts;
    t.denials += r.denials;
    t.queued += r.queued;
  }
  std::ostringstream out;
  struct Counter {
    const char* name;
    const char* help;
    std::int64_t Totals::*field;
  } counters[] = {
      {"loggleaner_checkouts_total", "License checkouts (OUT) in the data logs.",
       &Totals::checkouts},
      {"loggleaner_denials_total", "Denied license requests in the data logs.", &Totals::denials},
      {"loggleaner_queued_total", "Queued license requests in the data logs.", &Totals::queued},
  };
  for (const Counter& c : counters) {
    family(out, c.name, "counter", c.help);
    for (const auto& [key, t] : totals) {
      out << c.name << labels(std::get<0>(key), std::get<1>(key), std::get<2>(key)) << " "
          << t.*c.field << "\n";
    }
  }
  family(out, "loggleaner_licenses_in_use", "gauge",
         "Licenses in use at the end of the data logs.");
  for (const FeatureEnd& e : model.ends()) {
    out << "loggleaner_licenses_in_use" << labels(e.source, e.vendor, e.feature) << " " << e.inUse
        << "\n";
  }
  family(out, "loggleaner_newest_event_timestamp_seconds", "gauge",
         "Time of the newest line of the data logs per source, in seconds since 1970.");
  for (const auto& [source, utc] : model.newest()) {
    out << "loggleaner_newest_event_timestamp_seconds{source=\"" << labelValue(source) << "\"} "
        << utc << "\n";
  }
  // The collector reads every *.prom file of its folder: the text appears whole or not at all.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (file) file << out.str();
    if (!file || !file.flush()) {
      error = "\"" + temporary + "\" cannot be written";
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (!moveFile(temporary, path, true)) {
    error = "\"" + temporary + "\" cannot be renamed to \"" + path + "\"";
    deleteFile(temporary);
    return false;
  }
  return true;
}

}  // namespace Quorin::report
