/*
 * Turns the text of a license file into nodes under the converter's root, one trimmed line at a
 * time. parse reads lines from a LineParser, and classify picks each line's kind by its first
 * word. SERVER and VENDOR/DAEMON lines go straight to lineToNode; FEATURE/INCREMENT and PACKAGE
 * lines are first joined with their continuation lines and split into key=value pairs. lineToNode
 * puts a named node under the kind's section and leaves the cursor on it, the attribute helpers
 * write to that node, and every line handler returns the cursor to the root before the next line.
 * Parsing ends at the end of the text or at the first library or standard exception, which parse
 * logs; what was built before stays in the tree.
 */
#include "license/flex_lic_converter.h"

#include <algorithm>
#include <new>

namespace Quorin {

using QuorinCorelib::params;

namespace {

// Trimmed from both ends of every line, so a line with a continuation mark ends with the backslash
// itself even where a carriage return follows it, as mergeEscapedLines checks only the last
// character.
constexpr std::string_view kLineBlanks{" \r\n\t\v\b\f", 7};

// Attribute names for the words after a line's name, by position: SERVER host1 0800200C9A66 27000
// gives key=0800200C9A66 and port=27000.
const std::vector<std::string> kServerNames = {"key", "port", "flag"};
const std::vector<std::string> kVendorNames = {"lmd", "options"};
// FEATURE f v 1.0 permanent 4 gives vendor=v, version=1.0, expires=permanent and licenses=4; key
// takes a fifth word before the first recognised pair.
const std::vector<std::string> kIncrementNames = {"vendor", "version", "expires", "licenses",
                                                  "key"};
const std::vector<std::string> kPackageNames = {"vendor", "version", "key"};
// Only these keys start a pair on increment lines; other key=value text before the first of them
// stays in the positional part, as HOSTID=ANY ends up in key.
const std::vector<std::string> kIncrementKeys = {
    "VENDOR_STRING", "DUP_GROUP", "vendor_info", "ISSUER", "ISSUED",
    "START",         "NOTICE",    "SN",          "SIGN",   "SIGN2"};
const std::vector<std::string> kPackageKeys = {"COMPONENTS", "OPTIONS", "SIGN", "SIGN2"};
constexpr const char* kComponents = "COMPONENTS";

std::string_view trimBlanks(std::string_view s) {
  size_t first = s.find_first_not_of(kLineBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(kLineBlanks);
  return s.substr(first, last - first + 1);
}

const char* sectionOf(int kind) {
  switch (kind) {
    case FlexLicConverter::kServer:
      return "servers";
    case FlexLicConverter::kVendor:
      return "vendors";
    case FlexLicConverter::kIncrement:
      return "increments";
    case FlexLicConverter::kPackage:
      return "packages";
    default:
      return nullptr;
  }
}

// lineToNode calls assignAttributes only after sectionOf accepted the kind, and both switches
// accept the same kinds, so the pointer dereferenced there is never null.
const std::vector<std::string>* positionalNames(int kind) {
  switch (kind) {
    case FlexLicConverter::kServer:
      return &kServerNames;
    case FlexLicConverter::kVendor:
      return &kVendorNames;
    case FlexLicConverter::kIncrement:
      return &kIncrementNames;
    case FlexLicConverter::kPackage:
      return &kPackageNames;
    default:
      return nullptr;
  }
}

// The key sets are ordered once; every line of a file is scanned with them.
const SearchSet& incrementKeySet() {
  static const SearchSet set = KeywordParser::keywordSet(kIncrementKeys);
  return set;
}

const SearchSet& packageKeySet() {
  static const SearchSet set = KeywordParser::keywordSet(kPackageKeys);
  return set;
}

// Pairs are key=value separated by blanks; a double-quoted value keeps its blanks and loses its
// quotes, as SIGN="AB CD" gives AB CD in the tests.
KeyValueParser pairParser(std::string_view text, const SearchSet& keys) {
  return KeyValueParser(text, keys, '=', ' ', '"', '"');
}

}  // namespace

FlexLicConverter::FlexLicConverter() : flexLogger_("FlexLicCvr") {}

// The copy shares the line parser object with the original through the shared pointer, starts with
// an empty merged_ buffer and keeps debugReceived_ false until its next parse.
FlexLicConverter::FlexLicConverter(const FlexLicConverter& other)
    : IDataConverter(other),
      lineParser_(other.lineParser_),
      line_(other.line_),
      seenSignatures_(other.seenSignatures_),
      flexLogger_(other.flexLogger_.source()) {}

bool FlexLicConverter::sends(int level) const {
  if (!flexLogger_.passes(level)) return false;
  return level < 4 || debugReceived_;
}

// The line is trimmed, so its first word starts at index 0: "# FEATURE ..." gives the word "#" and
// an empty line the word "", both kIgnored.
int FlexLicConverter::classify(std::string_view line) {
  std::string_view first = line.substr(0, line.find_first_of(WordParser::kBlanks));
  if (first == "SERVER") return kServer;
  if (first == "VENDOR" || first == "DAEMON") return kVendor;
  if (first == "FEATURE" || first == "INCREMENT") return kIncrement;
  if (first == "PACKAGE") return kPackage;
  return kIgnored;
}

void FlexLicConverter::parse() {
  debugReceived_ = QuorinCorelib::Ims::global().hasHook("debug", "debug");
  flexLogger_.log(6, "FlexLicConverter::parse: Parsing license file \"%\"", params(fileName_));
  try {
    initialize();
    for (;;) {
      getNextLine();
      switch (classifyLine(line_)) {
        case kServer:
        case kVendor:
          parseSingleLine();
          break;
        case kIncrement:
          parseIncrementLine();
          break;
        case kPackage:
          parsePackageLine();
          break;
        default:
          if (sends(6)) {
            flexLogger_.log(6, "FlexLicConverter::parse: Unknown line \"%\"", params(line_));
          }
          break;
      }
    }
  } catch (const IParser::ParserUtil_AtEnd&) {
    // The end of the file text.
  } catch (const QuorinCorelib::Exception& e) {
    // Library exceptions, such as the missing file reported by setupRootFileNode, are logged and
    // not rethrown, so parse returns normally with whatever was built.
    flexLogger_.log(2, e);
  } catch (const std::exception& e) {
    flexLogger_.log(2, "FlexLicConverter::parse: % (file \"%\")", params(e.what(), fileName_));
  }
  // An error may leave the cursor below the root; the tree is reached from the root.
  if (!cursor_.isVoid()) cursor_.root();
}

void FlexLicConverter::initialize() {
  flexLogger_.log(6, "FlexLicConverter::initialize: Initializing parser.");
  // The order matters: the line parser and the root with its sections must exist before the first
  // line handler moves the cursor into a section.
  loadLineParser();
  setupRootFileNode(false);
  addLicenseSectionsNodes();
}

void FlexLicConverter::loadLineParser() {
  flexLogger_.log(8,
                  "FlexLicConverter::loadLineParser: Iteration will be per line basis using "
                  "LineParser.");
  flexLogger_.log(8, "FlexLicConverter::loadLineParser: Loading parser...");
  if (flexLogger_.passes(8)) flexLogger_.log(8, "%", params(fileText_));
  try {
    lineParser_ = std::make_shared<LineParser>(fileText_);
  } catch (const std::bad_alloc&) {
    throw DataConverter_OutOfMemory();
  } catch (const Probe::Probe_OutOfMemory&) {
    throw DataConverter_OutOfMemory();
  }
}

void FlexLicConverter::getNextLine() {
  // Past the last line assertNext throws, which ends the parse; line_ holds a trimmed copy, not a
  // view into the file text.
  lineParser_->assertNext();
  line_.assign(trimBlanks(lineParser_->tokenView()));
  if (sends(7)) {
    flexLogger_.log(7, "FlexLicConverter::getNextLine: %", params(line_));
  }
}

int FlexLicConverter::classifyLine(std::string_view line) {
  if (sends(7)) {
    flexLogger_.log(7, "FlexLicConverter::classifyLine: Classifying line: %", params(line));
  }
  int kind = classify(line);
  if (sends(6)) {
    flexLogger_.log(6, "FlexLicConverter::classifyLine: Line classified as \"%\"", params(kind));
  }
  return kind;
}

const std::string& FlexLicConverter::mergeEscapedLines() {
  if (sends(7)) {
    flexLogger_.log(7, "FlexLicConverter::mergeEscapedLines: Merging lines.");
  }
  // One buffer serves every line of the file, so merging allocates only for the longest.
  std::string& merged = merged_;
  merged = line_;
  // At the end of the file a pending continuation ends the parse with the line unused.
  while (!merged.empty() && merged.back() == '\\') {
    getNextLine();
    merged += line_;
  }
  // Every backslash goes, also one inside a value: the trimmed lines "... 4 \" and
  // "ISSUED=1-jan-2020" join as "... 4 \ISSUED=1-jan-2020" and become "... 4 ISSUED=1-jan-2020",
  // so the blank before a mark keeps the joined words apart.
  std::erase(merged, '\\');
  if (sends(7)) {
    flexLogger_.log(7, "FlexLicConverter::mergeEscapedLines: Merged lines: %", params(merged));
  }
  return merged;
}

// The text is classified by its own first word, so for increments and packages it must still start
// with the keyword. On success the cursor is left on the new node, and the caller must return it
// to the root.
bool FlexLicConverter::lineToNode(std::string_view text) {
  if (sends(7)) {
    flexLogger_.log(7, "FlexLicConverter::lineToNode: Now creating Node from: %", params(text));
  }
  int kind = classifyLine(text);
  const char* section = sectionOf(kind);
  if (!section) return false;
  try {
    WordParser words(text);
    if (!words.tryNext()) return false;  // the keyword
    // Blanks repeated before the name would make an empty name; the name is the first
    // word after the keyword, as a reader of the file sees it. No name, no node.
    std::string name;
    while (name.empty()) {
      if (!words.tryNext()) return false;
      name = words.token();
    }
    // addChild allows several nodes of one name, so lastChild is what puts the cursor on the node
    // just added rather than on an earlier line's node.
    cursor_.firstChild(section);
    cursor_.addChild(name);
    cursor_.lastChild(name);
    assignAttributes(words, kind);
    return true;
  } catch (const std::bad_alloc&) {
    DataConverter_OutOfMemory e;
    e.setMessage("@flex-lic-cvtr.line-to-node.out-of-memory{Out of memory!}");
    throw e;
  }
}

void FlexLicConverter::assignAttributes(CharParser& words, int kind) {
  if (sends(7)) {
    flexLogger_.log(7, "FlexLicConverter::assignAttributes: Assigning node attributes.");
  }
  // A line with fewer words than names simply lacks the later ones.
  for (const std::string& attribute : *positionalNames(kind)) {
    if (!words.tryNext()) return;
    std::string word = words.token();
    // An empty word or a lone continuation mark holds the place of its field.
    if (word.empty() || word == "\\") continue;
    cursor_.setAttribute(attribute, word);
  }
}

void FlexLicConverter::parseSingleLine() {
  if (sends(6)) {
    flexLogger_.log(6, "FlexLicConverter::parseSingleLine: Parsing line.");
  }
  // The line is not merged, so a line after a trailing backslash on a SERVER or VENDOR line is
  // read as a line of its own, and the lone mark fills no field.
  lineToNode(line_);
  cursor_.root();
}

bool FlexLicConverter::assignKeyValueAttributes(KeyValueParser& pairs, bool stopAtComponents) {
  if (sends(7)) {
    flexLogger_.log(7,
                    "FlexLicConverter::assignKeyValueAttributes: Assigning key-value "
                    "attributes.");
  }
  // The parser must already stand on a pair, which the do-while stores before advancing. A
  // COMPONENTS pair met here is not stored, and a key set twice keeps its later value.
  do {
    std::string key = pairs.delimiter();
    if (stopAtComponents && key == kComponents) return true;
    cursor_.setAttribute(key, pairs.value());
  } while (pairs.tryNext());
  return false;
}

void FlexLicConverter::parseIncrementLine() {
  if (sends(6)) {
    flexLogger_.log(6, "FlexLicConverter::parseIncrementLine: Parsing line.");
  }
  const std::string& merged = mergeEscapedLines();
  KeyValueParser pairs = pairParser(merged, incrementKeySet());
  if (!pairs.tryNext()) return;  // no recognised key: the line makes no node
  // tokenView is the text before the first recognised key, that is keyword, name and positional
  // fields, so an unrecognised pair there becomes a positional value.
  if (lineToNode(pairs.tokenView())) {
    assignKeyValueAttributes(pairs, false);
    // The whole merged text is searched, so SUPERSEDE as a positional word or inside any value
    // marks the increment as well.
    if (merged.find("SUPERSEDE") != std::string::npos) cursor_.setAttribute("SUPERSEDE", "true");
  }
  cursor_.root();
}

void FlexLicConverter::parsePackageLine() {
  if (sends(6)) {
    flexLogger_.log(6, "FlexLicConverter::parsePackageLine: Parsing line.");
  }
  const std::string& merged = mergeEscapedLines();
  KeyValueParser pairs = pairParser(merged, packageKeySet());
  // A package line without any package key ends the parse of the file.
  pairs.assertNext();
  if (!lineToNode(pairs.tokenView())) {
    cursor_.root();
    return;
  }
  enum State { kDone = 1, kAttributes = 9, kComponentList = 10 };
  // The states alternate: store pairs up to a COMPONENTS pair, read that pair's components as
  // children, step past it and store the pairs after it.
  int state = kAttributes;
  while (state != kDone) {
    switch (state) {
      case kAttributes:
        state = assignKeyValueAttributes(pairs, true) ? kComponentList : kDone;
        break;
      case kComponentList:
        parsePackageComponents(merged);
        if (pairs.tryNext()) {
          if (sends(7)) {
            flexLogger_.log(7,
                            "FlexLicConverter::hasMorePackageAttributes: Package parsing "
                            "continues.");
          }
          state = kAttributes;
        } else {
          if (sends(6)) {
            flexLogger_.log(6,
                            "FlexLicConverter::hasMorePackageAttributes: No more package "
                            "attributes left.");
          }
          state = kDone;
        }
        break;
      default:
        if (sends(6)) {
          flexLogger_.log(6,
                          "@flex-lic-cvtr.parse-package-line.unknown-state{Encountered an "
                          "unknown state.}");
        }
        state = kDone;
        break;
    }
  }
  cursor_.root();
}

void FlexLicConverter::parsePackageComponents(const std::string& merged) {
  if (sends(6)) {
    flexLogger_.log(6, "FlexLicConverter::parsePackageComponents: Parsing package components: %",
                    params(merged));
  }
  // This parser knows only the COMPONENTS key and finds its first occurrence in the whole merged
  // text, not the pair the caller stands on.
  KeyValueParser components(merged, kComponents, '=', ' ', '"', '"');
  components.assertNext();
  WordParser words(components.token());
  // Every word is a component, named as written; an empty one (two blanks in a row) is
  // refused by the tree and ends the parse of the file.
  while (words.tryNext()) cursor_.addChild(words.token());
}

}  // namespace Quorin
