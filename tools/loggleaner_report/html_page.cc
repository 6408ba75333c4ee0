// The HTML page: one section per feature with its licenses in use over time (a step
// chart of each period's peak) and its denials per period (bars), drawn as inline SVG
// with inline styles, so the page needs no network and no other file, and prints as it
// shows. The charts are drawn here; the page's one small inline script only labels them.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "loggleaner_report/report_output.h"
#include "loggleaner_report/text_format.h"

namespace Quorin::report {

namespace {

// Chart geometry in SVG user units: the plot area runs from x 48 to 748 and from y 10 to 152, and
// the margins hold the axis labels.
constexpr int kWidth = 760, kHeight = 180, kLeft = 48, kRight = 12, kTop = 10, kBottom = 28;

constexpr const char* kStyle = R"(
body{font-family:system-ui,sans-serif;margin:1.5em;color:#222}
h1{font-size:1.4em}h2{font-size:1.1em;margin:1.4em 0 .3em}
table{border-collapse:collapse;font-size:.9em}td,th{padding:.15em .6em;text-align:right}
td:first-child,th:first-child{text-align:left}th{border-bottom:1px solid #888}
svg{display:block;max-width:100%;height:auto}
.axis{stroke:#888;stroke-width:1}.step{fill:none;stroke:#1f5fa8;stroke-width:1.5}
.pt{fill:#1f5fa8}.bar{fill:#b83a2e}.label{font-size:10px;fill:#555}
section{page-break-inside:avoid;break-inside:avoid}
@media print{body{margin:0}a{color:inherit}}
)";

// Groups the rows of one source, vendor and feature; the pointers refer into the row vector held
// by writeHtmlPage, so they stay valid only while that vector lives.
struct Chart {
  std::string source, vendor, feature;
  std::vector<const UsageRow*> rows;
};

// Maps an instant linearly onto the plot width; the span is at least 1, so first equal to last
// cannot divide by zero. An instant halfway between them lands at 48 + 700 × 0.5 = 398.
double xOf(std::int64_t t, std::int64_t first, std::int64_t last) {
  const double span = static_cast<double>(std::max<std::int64_t>(1, last - first));
  return kLeft + (kWidth - kLeft - kRight) * static_cast<double>(t - first) / span;
}

// Value 0 maps to the bottom, 152, and value equal to top maps to 10; top must not be 0, which
// holds because callers pass peak or most, each at least 1.
double yOf(double value, double top) {
  return kTop + (kHeight - kTop - kBottom) * (1.0 - value / top);
}

// Draws the x and y axis lines, labels the y axis with top and 0, and labels the x axis with the
// first period at the left and the end instant at the right.
void axes(std::ostream& out, std::int64_t first, std::int64_t last, double top, bool byHour) {
  out << "<line class=\"axis\" x1=\"" << kLeft << "\" y1=\"" << kHeight - kBottom << "\" x2=\""
      << kWidth - kRight << "\" y2=\"" << kHeight - kBottom << "\"/>"
      << "<line class=\"axis\" x1=\"" << kLeft << "\" y1=\"" << kTop << "\" x2=\"" << kLeft
      << "\" y2=\"" << kHeight - kBottom << "\"/>"
      << "<text class=\"label\" x=\"" << kLeft - 4 << "\" y=\"" << kTop + 8
      << "\" text-anchor=\"end\">" << fixed(top, 0) << "</text>"
      << "<text class=\"label\" x=\"" << kLeft - 4 << "\" y=\"" << kHeight - kBottom
      << "\" text-anchor=\"end\">0</text>"
      << "<text class=\"label\" x=\"" << kLeft << "\" y=\"" << kHeight - 8 << "\">"
      << periodText(first, byHour) << "</text>"
      << "<text class=\"label\" x=\"" << kWidth - kRight << "\" y=\"" << kHeight - 8
      << "\" text-anchor=\"end\">" << utcText(last) << "</text>";
}

// The x range runs from the first row's period start to the end of the last row's period. peak and
// most start at 1, so a chart whose values are all 0 still gets a usable scale.
void chart(std::ostream& out, const Chart& c, std::int64_t length, bool byHour) {
  const std::int64_t first = c.rows.front()->periodStart;
  const std::int64_t last = c.rows.back()->periodStart + length;
  std::int64_t peak = 1, denials = 0, most = 1;
  for (const UsageRow* r : c.rows) {
    peak = std::max(peak, r->peakInUse);
    denials += r->denials;
    most = std::max(most, r->denials);
  }
  out << "<section class=\"feature\" data-feature=\"" << htmlText(c.feature) << "\">\n<h2>"
      << htmlText(c.feature) << " <small>(" << htmlText(c.vendor) << " on "
      << htmlText(c.source) << ")</small></h2>\n";
  // Licenses in use: each period at its peak, 0 in the periods without a row.
  out << "<svg class=\"usage\" viewBox=\"0 0 " << kWidth << " " << kHeight
      << "\" role=\"img\" aria-label=\"licenses in use\">";
  axes(out, first, last, static_cast<double>(peak), byHour);
  // The path and the circles are collected separately so the circles are written after the path
  // and drawn on top of it.
  std::ostringstream path, points;
  // `at` holds where the previous row's period ended; a row starting later than this leaves a gap
  // of periods that have no row.
  std::int64_t at = first;
  double y0 = yOf(0, static_cast<double>(peak));
  path << "M" << fixed(xOf(first, first, last), 1) << " " << fixed(y0, 1);
  for (const UsageRow* r : c.rows) {
    const double x = xOf(r->periodStart, first, last);
    const double y = yOf(static_cast<double>(r->peakInUse), static_cast<double>(peak));
    if (r->periodStart > at) path << "H" << fixed(x, 1) << "V" << fixed(y0, 1);
    // Each row adds a flat step at its peak, running from its period start to its start plus
    // `length`.
    path << "H" << fixed(x, 1) << "V" << fixed(y, 1) << "H"
         << fixed(xOf(r->periodStart + length, first, last), 1);
    points << "<circle class=\"pt\" r=\"2\" cx=\"" << fixed(x, 1) << "\" cy=\"" << fixed(y, 1)
           << "\" data-period=\"" << periodText(r->periodStart, byHour) << "\" data-value=\""
           << r->peakInUse << "\"><title>" << periodText(r->periodStart, byHour) << ": "
           << r->peakInUse << "</title></circle>";
    at = r->periodStart + length;
  }
  // Closes the step line back down to 0 at the right edge.
  path << "V" << fixed(y0, 1);
  out << "<path class=\"step\" d=\"" << path.str() << "\"/>" << points.str() << "</svg>\n";
  // Denials per period.
  out << "<svg class=\"denials\" viewBox=\"0 0 " << kWidth << " " << kHeight
      << "\" role=\"img\" aria-label=\"denials\">";
  axes(out, first, last, static_cast<double>(most), byHour);
  for (const UsageRow* r : c.rows) {
    if (r->denials == 0) continue;
    const double x = xOf(r->periodStart, first, last);
    // The bar is 1 unit narrower than its period, leaving a gap between neighbours, but never
    // under 1 unit wide: a period 10 units wide gives a bar 9 wide.
    const double w = std::max(1.0, xOf(r->periodStart + length, first, last) - x - 1);
    const double y = yOf(static_cast<double>(r->denials), static_cast<double>(most));
    out << "<rect class=\"bar\" x=\"" << fixed(x, 1) << "\" y=\"" << fixed(y, 1) << "\" width=\""
        << fixed(w, 1) << "\" height=\"" << fixed(kHeight - kBottom - y, 1)
        << "\" data-value=\"" << r->denials << "\"><title>" << periodText(r->periodStart, byHour)
        << ": " << r->denials << " denied</title></rect>";
  }
  out << "</svg>\n<p>Peak " << peak << " in use; " << denials << " denials.</p>\n</section>\n";
}

}  // namespace

// Builds the whole page in memory first, then writes it in one go; on failure it returns false
// with `error` naming the path.
bool writeHtmlPage(const std::string& path, const UsageModel& model, bool byHour,
                   std::string& error) {
  const std::vector<UsageRow> rows = model.rows();
  std::vector<Chart> charts;
  // A new chart starts whenever the source, vendor or feature changes from the previous row, so
  // one chart per triple relies on model.rows() keeping each triple's rows together.
  for (const UsageRow& r : rows) {
    if (charts.empty() || std::tie(charts.back().source, charts.back().vendor,
                                   charts.back().feature) != std::tie(r.source, r.vendor, r.feature)) {
      charts.push_back({r.source, r.vendor, r.feature, {}});
    }
    // &r points into `rows`, which lives until this function returns, after every chart has been
    // drawn.
    charts.back().rows.push_back(&r);
  }
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>License usage</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n"
      << "<h1>License usage</h1>\n<p>Licenses in use (the peak of each "
      << (byHour ? "hour" : "day") << ") and denials per " << (byHour ? "hour" : "day")
      << ", from the verified sections of the data logs; times in UTC.</p>\n";
  if (charts.empty()) out << "<p>No license events in the data logs read.</p>\n";
  for (const Chart& c : charts) chart(out, c, model.periodLength(), byHour);
  // The table is written only when the model reports ends; without them the page has charts alone.
  if (!model.ends().empty()) {
    out << "<h2>Licenses in use at the end of the data</h2>\n<table><tr><th>source</th>"
        << "<th>vendor</th><th>feature</th><th>in use</th><th>IN without OUT</th></tr>\n";
    for (const FeatureEnd& e : model.ends()) {
      out << "<tr><td>" << htmlText(e.source) << "</td><td>" << htmlText(e.vendor) << "</td><td>"
          << htmlText(e.feature) << "</td><td>" << e.inUse << "</td><td>" << e.inWithoutOut
          << "</td></tr>\n";
    }
    out << "</table>\n";
  }
  // Marks each chart with the number of its points, and the page with its charts, so a
  // reader of the live page (a browser, a test) sees what it drew.
  out << "<script>\n(function(){var s=document.querySelectorAll('section.feature');"
         "s.forEach(function(e){e.dataset.points="
         "String(e.querySelectorAll('svg.usage circle.pt').length);});"
         "document.body.dataset.charts=String(s.length);})();\n</script>\n";
  out << "</body>\n</html>\n";
  // Binary mode writes "\n" untranslated, and trunc replaces any existing file.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file << out.str();
  // A failed open, write or flush all give the same error message.
  if (!file || !file.flush()) {
    error = "\"" + path + "\" cannot be written";
    return false;
  }
  return true;
}

}  // namespace Quorin::report
