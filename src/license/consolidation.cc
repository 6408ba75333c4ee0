// Increment consolidation: after every license file of a source has been parsed, the
// "increments" section is reduced to one node per feature carrying the feature's totals.
#include <algorithm>
#include <chrono>
#include <limits>
#include <span>

#include "core/strings.h"
#include "license/flex_lic_converter.h"

namespace Quorin {

namespace {

constexpr const char* kPermanent = "permanent";

int monthNumber(std::string_view name) {
  static constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string lower = toLower(name);
  for (int i = 0; i < 12; ++i) {
    if (lower == kMonths[i]) return i + 1;
  }
  return 1;
}

// The pieces of a text between "-" characters; missing pieces are empty.
std::string_view piece(std::string_view text, int index) {
  for (int i = 0; i < index; ++i) {
    size_t cut = text.find('-');
    if (cut == std::string_view::npos) return {};
    text.remove_prefix(cut + 1);
  }
  return text.substr(0, text.find('-'));
}

// A license that never expires: "permanent", or an expiry date in year 0 ("1-jan-0",
// "01-jan-0000"), which is how license files write a permanent increment with a date.
bool neverExpires(std::string_view expires) {
  if (expires == kPermanent) return true;
  std::string_view year = piece(expires, 2);
  return !year.empty() && year.find_first_not_of('0') == std::string_view::npos;
}

// The fields read from a "VENDOR_STRING", ordered once for every increment that has one.
const SearchSet& vendorFieldSet() {
  static const SearchSet set = KeywordParser::keywordSet({"customer", "ppu"});
  return set;
}

}  // namespace

int64_t licenseDate(std::string_view text) {
  if (text.empty()) return 0;
  using namespace std::chrono;
  long day = parseLong(piece(text, 0));
  int month = monthNumber(piece(text, 1));
  // Years before 1970 read as 1970, as the date library reads them, so a garbled date
  // sorts with a missing one and is never taken for a date before every other.
  long year = std::clamp(parseLong(piece(text, 2)), 1970L, 30000L);
  year_month ym{std::chrono::year(static_cast<int>(year)), std::chrono::month(month)};
  unsigned last = static_cast<unsigned>((ym / std::chrono::last).day());
  unsigned d = static_cast<unsigned>(std::clamp(day, 1L, static_cast<long>(last)));
  sys_days days{ym / std::chrono::day(d)};
  return static_cast<int64_t>(days.time_since_epoch().count()) * 86400;
}

void FlexLicConverter::consolidate() {
  consolidate(static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count()));
}

void FlexLicConverter::consolidate(int64_t now) {
  if (cursor_.isVoid() || !cursor_.isRoot()) return;
  Node increments = cursor_;
  try {
    increments.firstChild("increments");
  } catch (const Node::Node_NoChild&) {
    return;
  }
  // One pass groups the nodes by exact name, each group in tree order, the groups in
  // ascending byte order of the names.
  std::vector<Node> nodes = increments.children();
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const Node& a, const Node& b) { return a.name() < b.name(); });
  std::vector<Node> kept;
  kept.reserve(nodes.size());
  for (size_t begin = 0; begin < nodes.size();) {
    size_t end = begin + 1;
    while (end < nodes.size() && nodes[end].name() == nodes[begin].name()) ++end;
    std::span<Node> group(nodes.data() + begin, end - begin);
    mergeGroup(group, now);
    kept.push_back(group.back());
    begin = end;
  }
  increments.replaceChildren(kept);
}

void FlexLicConverter::mergeGroup(std::span<Node> group, int64_t now) {
  // Visit by issue date, ascending; nodes of one date in tree order.
  std::vector<std::pair<int64_t, size_t>> order;
  order.reserve(group.size());
  for (size_t i = 0; i < group.size(); ++i) {
    const std::string* issued = group[i].findAttribute("ISSUED");
    order.emplace_back(issued ? licenseDate(*issued) : 0, i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  int64_t latest = 0;
  long totalLicenses = 0;
  long totalPpu = 0;
  std::string customer;
  std::string version = "-1";
  for (const auto& [issued, index] : order) {
    Node& node = group[index];
    bool accumulate = true;
    bool expired = false;

    const std::string* signature = node.findAttribute("SIGN");
    if (!signature) signature = node.findAttribute("SIGN2");
    if (signature && !seenSignatures_.insert(*signature).second) continue;

    if (node.hasAttribute("ISSUED")) {
      bool supersede = node.hasAttribute("SUPERSEDE");
      if (issued < latest) continue;
      if (issued > latest && supersede) {
        latest = issued;
        accumulate = false;
      }
      if (!accumulate) {
        customer.clear();
        version = "-1";
      }
    }

    if (const std::string* vendorString = node.findAttribute("VENDOR_STRING")) {
      KeyValueParser fields(*vendorString, vendorFieldSet(), ':', ' ', std::nullopt, std::nullopt);
      while (fields.tryNext()) {
        std::string key = fields.delimiter();
        if (!node.hasAttribute(key)) node.setAttribute(key, fields.value());
      }
    }

    if (const std::string* expires = node.findAttribute("expires");
        expires && !neverExpires(*expires)) {
      expired = licenseDate(*expires) < now;
    }
    auto add = [&](const char* key, long& total) {
      const std::string* value = node.findAttribute(key);
      if (!value) return;
      long n = expired ? 0 : parseLong(*value);
      if (!accumulate) {
        total = n;
      } else if (__builtin_add_overflow(total, n, &total)) {
        // A count is any number a file holds; a sum that does not fit stays at the limit.
        total = n > 0 ? std::numeric_limits<long>::max() : std::numeric_limits<long>::min();
      }
    };
    add("licenses", totalLicenses);
    add("ppu", totalPpu);
    if (customer.empty()) {
      if (const std::string* c = node.findAttribute("customer")) customer = *c;
    }
    if (version == "-1") {
      if (const std::string* v = node.findAttribute("version")) version = *v;
    }
  }

  Node& last = group.back();
  last.setAttribute("licenses", std::to_string(totalLicenses));
  last.setAttribute("ppu", std::to_string(totalPpu));
  last.setAttribute("customer", customer);
  last.setAttribute("version", version);
  last.removeAttribute("VENDOR_STRING");
}

}  // namespace Quorin
