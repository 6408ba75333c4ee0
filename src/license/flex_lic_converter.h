// Turns FlexNet license files into one Node tree: a root named after the files, the
// sections "servers", "vendors", "packages" and "increments", and one node per SERVER,
// VENDOR/DAEMON, PACKAGE and FEATURE/INCREMENT line carrying the line's fields as
// attributes. After the last file, `consolidate` reduces the increments to one node per
// feature with the feature's effective totals. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "license/data_converter.h"
#include "license/parsers.h"

namespace Quorin {

class FlexLicConverter : public IDataConverter {
 public:
  // Line kinds.
  static constexpr int kIgnored = 0;
  static constexpr int kServer = 2;
  static constexpr int kVendor = 3;
  static constexpr int kIncrement = 4;
  static constexpr int kPackage = 7;

  FlexLicConverter();
  FlexLicConverter(const FlexLicConverter& other);
  ~FlexLicConverter() override = default;

  // Parses fileText() as the license file fileName() into the tree (see IDataConverter).
  void parse() override;

  // Reduces "increments" to one node per feature name (the last node of the name), in
  // ascending byte order of the names. Per feature, in order of "ISSUED" date: an
  // increment whose "SIGN" (else "SIGN2") was seen before, in any file or earlier call, is
  // skipped; one marked "SUPERSEDE" and issued later than every earlier superseding one
  // restarts the totals, and those issued before it are skipped; an expired one (against
  // `now`, seconds since 1970 UTC; "permanent" and a date in year 0 never expire) counts
  // 0. The node gets "licenses" and "ppu" (sums, held at the largest long when they do
  // not fit), "customer" and "version" (first found, "customer" and "ppu" also from
  // "VENDOR_STRING", which is removed) and keeps its other attributes.
  // Does nothing unless the cursor is on the root. Never throws for content of the tree.
  void consolidate(int64_t now);
  // consolidate with the current time.
  void consolidate();

  // Signatures of the increments counted so far, over every consolidation of this
  // converter's life.
  const std::set<std::string>& seenSignatures() const { return seenSignatures_; }

  // The kind of a line by its first word (kIgnored for anything unknown).
  static int classify(std::string_view line);

 private:
  // Whether an entry of `level` would reach a receiver. The converter traces every line,
  // and building entries nobody receives would cost more than the parse; receivers of
  // the detailed entries are looked up once per parse.
  bool sends(int level) const;
  void initialize();
  void loadLineParser();
  void getNextLine();
  int classifyLine(std::string_view line);
  // Joins the current line with its continuation lines, without the continuation marks.
  // The result lives in merged_ until the next call.
  const std::string& mergeEscapedLines();
  bool lineToNode(std::string_view text);
  void assignAttributes(CharParser& words, int kind);
  void parseSingleLine();
  void parseIncrementLine();
  void parsePackageLine();
  void parsePackageComponents(const std::string& merged);
  // Sets the current pair and every following one as attributes of the cursor's node.
  // True when it stopped at a "COMPONENTS" pair (only with `stopAtComponents`), false at
  // the end of the pairs.
  bool assignKeyValueAttributes(KeyValueParser& pairs, bool stopAtComponents);
  // Merges one feature's nodes (in tree order) into the last of them.
  void mergeGroup(std::span<Node> group, int64_t now);

  std::shared_ptr<LineParser> lineParser_;
  std::string line_;  // the current line, trimmed
  std::string merged_;  // the current line with its continuation lines (mergeEscapedLines)
  std::set<std::string> seenSignatures_;
  QuorinCorelib::Logger flexLogger_;
  bool debugReceived_ = false;  // some hook receives the detailed entries (see sends)
};

// Seconds since 1970-01-01 UTC of 00:00:00 on a license date written day-month-year
// ("17-sep-2014"; month names "jan" to "dec" in any case, an unknown name reads as
// January). Unreadable numbers read as 0, days are clamped into the month, years before
// 1970 read as 1970; an empty text gives 0. Dates beyond 2038 keep their order.
int64_t licenseDate(std::string_view text);

}  // namespace Quorin
