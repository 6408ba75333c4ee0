/*
 * Turns the figures into text. ReportSink passes every event and server action from the reader to
 * the UsageModel and, when it has an events stream, prints the in-range events as CSV rows or JSON
 * objects. writeUsage then prints the usage rows, the licenses in use at the end of the data and
 * the top users, as an aligned table, CSV or JSON. When JSON events were printed, the usage is
 * written into the same JSON object: begin() opens it and writeJsonUsage closes the events array
 * and continues from there.
 */
#include "loggleaner_report/report_output.h"

#include <algorithm>
#include <iomanip>
#include <map>
#include <vector>

#include "loggleaner_report/text_format.h"

namespace Quorin::report {

namespace {

// The number of users the table and JSON list by license-hours.
constexpr std::size_t kTopUsers = 10;
constexpr const char* kEventHeader = "utc,source,vendor,kind,feature,user,host,count,detail";
constexpr const char* kUsageHeader =
    "period,source,vendor,feature,checkouts,denials,queued,users,peak_in_use,peak_at,"
    "license_hours";

using Table = std::vector<std::vector<std::string>>;

// Columns padded to their widest cell; numbers (from `rightFrom` on) to the right.
void printTable(std::ostream& out, const Table& table, std::size_t rightFrom) {
  // Widths cover every row, and rows may differ in length.
  std::vector<std::size_t> widths;
  for (const auto& row : table) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : table) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += "  ";
      const std::string pad(widths[i] - row[i].size(), ' ');
      // Left-aligned cells are padded on the right, except a row's last cell, so no line ends in
      // blanks. With widths {3,5}, rightFrom 1 and the row {"ab","7"}, the line is "ab " + "  " +
      // "    7".
      line += i >= rightFrom ? pad + row[i] : (i + 1 < row.size() ? row[i] + pad : row[i]);
    }
    out << line << "\n";
  }
}

// The cell order matches kUsageHeader and the table header.
std::vector<std::string> usageCells(const UsageRow& r, bool byHour) {
  return {periodText(r.periodStart, byHour), r.source, r.vendor, r.feature,
          std::to_string(r.checkouts), std::to_string(r.denials), std::to_string(r.queued),
          std::to_string(r.users), std::to_string(r.peakInUse), utcText(r.peakAt),
          fixed(r.licenseHours, 2)};
}

void writeTableUsage(std::ostream& out, const UsageModel& model, bool byHour) {
  const std::vector<UsageRow> rows = model.rows();
  if (rows.empty()) {
    out << "No license events in the data logs read.\n";
  } else {
    Table table{{byHour ? "hour" : "day", "source", "vendor", "feature", "checkouts", "denials",
                 "queued", "users", "peak", "peak at", "license-hours"}};
    for (const UsageRow& r : rows) table.push_back(usageCells(r, byHour));
    printTable(out, table, 4);
  }
  if (!model.ends().empty()) {
    out << "\nLicenses in use at the end of the data:\n";
    Table table{{"source", "vendor", "feature", "in use", "IN without OUT"}};
    for (const FeatureEnd& e : model.ends()) {
      table.push_back({e.source, e.vendor, e.feature, std::to_string(e.inUse),
                       std::to_string(e.inWithoutOut)});
    }
    printTable(out, table, 3);
  }
  const std::vector<UserHours> users = model.topUsers(kTopUsers);
  if (!users.empty()) {
    out << "\nTop users by license-hours:\n";
    Table table{{"user", "license-hours"}};
    for (const UserHours& u : users) table.push_back({u.user, fixed(u.licenseHours, 2)});
    printTable(out, table, 1);
  }
}

void writeJsonUsage(std::ostream& out, const UsageModel& model, bool byHour,
                    const ReadStats& stats, bool jsonOpen) {
  // With `jsonOpen`, "]," closes the events array that begin() opened and the usage keys follow in
  // the same object; otherwise a new object starts.
  out << (jsonOpen ? "],\n" : "{\n") << "\"period\": " << jsonString(byHour ? "hour" : "day")
      << ",\n\"usage\": [";
  bool first = true;
  for (const UsageRow& r : model.rows()) {
    // JSON gives license-hours to four decimals, while the table and CSV give two.
    out << (first ? "\n" : ",\n") << "{\"period\":" << jsonString(periodText(r.periodStart, byHour))
        << ",\"source\":" << jsonString(r.source) << ",\"vendor\":" << jsonString(r.vendor)
        << ",\"feature\":" << jsonString(r.feature) << ",\"checkouts\":" << r.checkouts
        << ",\"denials\":" << r.denials << ",\"queued\":" << r.queued << ",\"users\":" << r.users
        << ",\"peak_in_use\":" << r.peakInUse << ",\"peak_at\":" << jsonString(utcText(r.peakAt))
        << ",\"license_hours\":" << fixed(r.licenseHours, 4) << "}";
    first = false;
  }
  out << "],\n\"in_use_at_end\": [";
  first = true;
  for (const FeatureEnd& e : model.ends()) {
    out << (first ? "\n" : ",\n") << "{\"source\":" << jsonString(e.source)
        << ",\"vendor\":" << jsonString(e.vendor) << ",\"feature\":" << jsonString(e.feature)
        << ",\"in_use\":" << e.inUse << ",\"in_without_out\":" << e.inWithoutOut << "}";
    first = false;
  }
  out << "],\n\"top_users\": [";
  first = true;
  for (const UserHours& u : model.topUsers(kTopUsers)) {
    out << (first ? "\n" : ",\n") << "{\"user\":" << jsonString(u.user)
        << ",\"license_hours\":" << fixed(u.licenseHours, 4) << "}";
    first = false;
  }
  // An object keyed by source rather than an array.
  out << "],\n\"newest_event\": {";
  first = true;
  for (const auto& [source, utc] : model.newest()) {
    out << (first ? "" : ",") << jsonString(source) << ":" << jsonString(utcText(utc));
    first = false;
  }
  out << "},\n\"inputs\": {\"files\":" << stats.files << ",\"sections\":" << stats.sections
      << ",\"sections_used\":" << stats.sectionsUsed
      << ",\"sections_failed\":" << stats.sectionsFailed
      << ",\"cut_delivered_again\":" << stats.cutDeliveredAgain << ",\"events\":" << stats.events
      << ",\"unknown_event_shapes\":" << stats.unknownShapes << "}\n}\n";
}

}  // namespace

ReportSink::ReportSink(UsageModel& model, std::ostream* events, Format format)
    : model_(model), events_(events), format_(format) {}

void ReportSink::begin() {
  // Without an events stream, begin() prints nothing.
  if (!events_) return;
  *events_ << (format_ == Format::kJson ? "{\n\"events\": [" : kEventHeader) << "\n";
}

void ReportSink::event(const std::string& source, const LicenseEvent& e, bool inRange) {
  // The model receives every event, including out-of-range ones; `inRange` only decides whether
  // the event is printed.
  model_.event(source, e);
  if (!events_ || !inRange) return;
  std::ostream& out = *events_;
  if (format_ == Format::kJson) {
    // `first_` puts a comma before every event object but the first.
    out << (first_ ? "" : ",\n") << "{\"utc\":" << jsonString(utcText(e.utc))
        << ",\"source\":" << jsonString(source) << ",\"vendor\":" << jsonString(e.vendor)
        << ",\"kind\":" << jsonString(eventKindName(e.kind))
        << ",\"feature\":" << jsonString(e.feature) << ",\"user\":" << jsonString(e.user)
        << ",\"host\":" << jsonString(e.host) << ",\"count\":" << e.count
        << ",\"detail\":" << jsonString(e.detail) << "}";
  } else {
    out << utcText(e.utc) << ',' << csvField(source) << ',' << csvField(e.vendor) << ','
        << eventKindName(e.kind) << ',' << csvField(e.feature) << ',' << csvField(e.user) << ','
        << csvField(e.host) << ',' << e.count << ',' << csvField(e.detail) << '\n';
  }
  first_ = false;
}

void ReportSink::serverAction(const std::string& source, std::int64_t utc,
                              const ServerAction& action) {
  model_.serverAction(source, utc, action);
}

void ReportSink::endSource(const std::string& source, std::int64_t utc) {
  model_.endSource(source, utc);
}

void writeUsage(std::ostream& out, const UsageModel& model, Format format, bool byHour,
                const ReadStats& stats, bool jsonOpen) {
  switch (format) {
    case Format::kTable:
      writeTableUsage(out, model, byHour);
      break;
    case Format::kCsv:
      // CSV gives only the usage rows; the end-of-data licenses and top users appear only in the
      // table and JSON.
      out << kUsageHeader << "\n";
      for (const UsageRow& r : model.rows()) {
        const std::vector<std::string> cells = usageCells(r, byHour);
        for (std::size_t i = 0; i < cells.size(); ++i) out << (i ? "," : "") << csvField(cells[i]);
        out << "\n";
      }
      break;
    case Format::kJson:
      writeJsonUsage(out, model, byHour, stats, jsonOpen);
      break;
  }
}

}  // namespace Quorin::report
