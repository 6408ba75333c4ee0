/*
 * Reads a configuration file into a DOMNode tree and answers typed lookups by dotted key.
 * buildTree holds a lock while it reads the whole file, records the file's directory in
 * baseDirectory_ and parses; any failure is logged and kept in problem_, with line and column for
 * syntax errors. Every typed getter runs findNode, then getResolved for the existence, value and
 * type checks, then resolveReferences to expand "${key}" with other entries' values. getTyped then
 * normalises separators for DirName and FileName, and the caller converts the text to its type.
 * Provenance tracks the entries through which each part of the text was brought in, so a reference
 * that can only repeat is reported as a cycle; work and length limits bound everything else. The
 * free functions at the end return CONF_NO_READER for a null reader.
 */
#include "config/conf_reader.h"

#include <algorithm>
#include <functional>

#include "config/conf_parser.h"
#include "config/config_exception.h"
#include "core/strings.h"
#include "crypto/vault.h"
#include "file/basic_file.h"
#include "file/file_exception.h"
#include "logging/logger_unit.h"
#include "logging/monopoly.h"
#include "platform/environment.h"
#include "platform/path_separator.h"
#include "time/time_exception.h"
#include "time/time_span.h"

namespace Quorin {

namespace {

using QuorinCorelib::params;

// Catalogue messages of the configuration module.
constexpr int kMsgCannotRead = 1;
constexpr int kMsgParseError = 2;
constexpr int kMsgUnclosedReference = 3;
constexpr int kMsgLockFailed = 15;

bool endsWithSeparator(const std::string& s) { return !s.empty() && isPathSeparator(s.back()); }

// Reads the whole file; throws FileException naming the file and the system's reason.
std::string readWholeFile(const std::string& fileName) {
  BasicFile file;
  if (!file.open(fileName, BasicFile::kRead)) {
    QUORIN_THROW(FileException, FL_CANNOT_OPEN, fileErrorContext(fileName, file.systemError()));
  }
  std::string text;
  // The file is read for exactly the size it reports; a short read counts as failure and is thrown
  // as FL_READ.
  if (!file.readExact(text, file.size())) {
    QUORIN_THROW(FileException, FL_READ, fileErrorContext(fileName, file.systemError()));
  }
  file.close();
  return text;
}

// Where each part of a value being resolved came from: the chain of entries through
// whose references it was brought in. A reference that lies wholly in text brought in
// through the entry it names can only come back for ever. One pieced together from the
// output of that entry and text around it may still come to an end (the "}" it takes
// from outside is used up), so it is left to the work limits. Only the part of the text
// not yet settled is tracked, so the bookkeeping stays as small as the references still
// open.
class Provenance {
 public:
  // An empty text gets no segment, so nothing ever covers a range and reaches returns false.
  explicit Provenance(std::size_t length) {
    if (length > 0) segments_.push_back({length, kNone});
  }

  // True when `node` is on the chain of every part of [begin, end).
  bool reaches(std::size_t begin, std::size_t end, const DOMNode* node) {
    // `any` guards a range that no part covers: `all` would otherwise stay true vacuously and
    // report a cycle.
    bool all = true;
    bool any = false;
    forEachCovering(begin, end, [&](int chain) {
      any = true;
      bool found = false;
      for (int c = chain; c != kNone && !found && all; c = links_[c].parent) {
        found = links_[c].node == node;
        ++work_;
      }
      all = all && found;
    });
    return any && all;
  }

  // Records that [begin, end) was replaced by `length` bytes brought in through `node`.
  void replace(std::size_t begin, std::size_t end, std::size_t length, const DOMNode* node) {
    // Original text has the chain kNone. A range mixing it with brought-in text therefore merges
    // to an empty intersection, and the new link gets no parent.
    std::vector<int> chains;
    forEachCovering(begin, end, [&](int chain) {
      if (std::find(chains.begin(), chains.end(), chain) == chains.end()) chains.push_back(chain);
    });
    const int parent = chains.empty() ? kNone : chains.size() == 1 ? chains[0] : merge(chains);
    links_.push_back({node, parent});
    const int chain = static_cast<int>(links_.size()) - 1;

    // The part of each segment before `begin` is kept, the new part is inserted once where the
    // first segment reaches past `begin`, and the part after `end` is kept. Example: [10 bytes,
    // none] with [2,6) replaced by 3 bytes through X becomes [2 none][3 X][4 none].
    std::vector<Segment> out;
    out.reserve(segments_.size() + 2);
    std::size_t pos = offset_;
    bool inserted = false;
    for (const Segment& seg : segments_) {
      const std::size_t segEnd = pos + seg.length;
      if (pos < begin) out.push_back({std::min(segEnd, begin) - pos, seg.chain});
      if (segEnd > begin && !inserted) {
        if (length > 0) out.push_back({length, chain});
        inserted = true;
      }
      if (segEnd > end) out.push_back({segEnd - std::max(pos, end), seg.chain});
      pos = segEnd;
      ++work_;
    }
    // When no segment reaches past `begin`, the new part goes at the end. An empty replacement
    // leaves no segment at all.
    if (!inserted && length > 0) out.push_back({length, chain});
    segments_ = std::move(out);
  }

  // Forgets the parts that end at or before `pos`: the text there is final.
  void settle(std::size_t pos) {
    std::size_t drop = 0;
    // Only whole segments are dropped; one that straddles `pos` stays, and offset_ moves past each
    // segment that is dropped.
    while (drop < segments_.size() && offset_ + segments_[drop].length <= pos) {
      offset_ += segments_[drop].length;
      ++drop;
    }
    segments_.erase(segments_.begin(), segments_.begin() + static_cast<std::ptrdiff_t>(drop));
    work_ += drop;
  }

  // Steps spent so far on bookkeeping (parts visited, chain links compared).
  std::size_t work() const { return work_; }

 private:
  static constexpr int kNone = -1;
  struct Segment {
    std::size_t length;
    int chain;
  };
  struct Link {
    const DOMNode* node;
    int parent;
  };

  template <typename F>
  void forEachCovering(std::size_t begin, std::size_t end, F f) {
    std::size_t pos = offset_;
    for (const Segment& seg : segments_) {
      ++work_;
      // Segments are visited in text order, so the walk stops at the first one starting at or
      // after `end`.
      if (pos >= end) break;
      if (pos + seg.length > begin) f(seg.chain);
      pos += seg.length;
    }
  }

  // A reference spread over parts of different origins was brought in only through the
  // entries that all of them share.
  int merge(const std::vector<int>& chains) {
    std::vector<const DOMNode*> nodes = nodesOf(chains[0]);
    for (std::size_t i = 1; i < chains.size() && !nodes.empty(); ++i) {
      std::vector<const DOMNode*> other = nodesOf(chains[i]);
      // Sorting makes binary_search usable, and std::less<> gives pointers a total order.
      std::sort(other.begin(), other.end(), std::less<>());
      std::erase_if(nodes, [&](const DOMNode* n) {
        return !std::binary_search(other.begin(), other.end(), n, std::less<>());
      });
    }
    int parent = kNone;
    // The intersection keeps the first chain's order, nearest entry first, and the rebuilt chain
    // reverses it. That does no harm, because reaches only tests membership.
    for (const DOMNode* n : nodes) {
      links_.push_back({n, parent});
      parent = static_cast<int>(links_.size()) - 1;
    }
    return parent;
  }

  std::vector<const DOMNode*> nodesOf(int chain) {
    std::vector<const DOMNode*> nodes;
    for (int c = chain; c != kNone; c = links_[c].parent) {
      ++work_;
      nodes.push_back(links_[c].node);
    }
    return nodes;
  }

  std::size_t offset_ = 0;  // text position where segments_ begins
  std::vector<Segment> segments_;
  // links_ only grows, so a chain index stays valid for as long as the Provenance lives.
  std::vector<Link> links_;
  std::size_t work_ = 0;
};

}  // namespace

ConfReader::ConfReader(std::shared_ptr<LoggerCentre> centre)
    : log_(std::make_unique<LoggerUnit>(kModuleConfiguration, std::move(centre))),
      lock_(std::make_unique<Monopoly>()),
      vault_(std::make_unique<Vault>()) {
  logDebug(2, "ConfReader: Created.");
}

ConfReader::~ConfReader() {
  root_.reset();
  logDebug(2, "ConfReader: Destroyed.");
}

void ConfReader::logDebug(int level, const std::string& text) const { log_->debug(level, text); }

void ConfReader::logError(int number, const QuorinCorelib::ParamStream& p) const {
  log_->error(number, p);
}

void ConfReader::buildTree(const std::string& fileName) {
  log_->debug(2, "ConfReader: Building DOM tree from file \"%s\"...", params(fileName));
  // Without the lock the previous tree and problem_ are left as they were.
  MonopolyGuard guard(*lock_);
  if (!guard.held()) {
    logError(kMsgLockFailed, params(fileName));
    return;
  }
  problem_ = {};
  std::string text;
  try {
    text = readWholeFile(fileName);
  } catch (const FileException& e) {
    logError(kMsgCannotRead, params(fileName, e.fullText()));
    // On a read failure root_ is not replaced, so any earlier tree stays in place.
    problem_.reason = e.fullText();
    return;
  } catch (...) {
    logError(kMsgCannotRead, params(fileName, "Unknown"));
    log_->debug(1, "ConfReader: Unknown error while building DOM tree from file \"%s\".",
                params(fileName));
    problem_.reason = "Unknown";
    return;
  }
  const std::size_t cut = fileName.find_last_of("\\/");
  // The base directory keeps its trailing separator so that anchored can prepend it directly;
  // "conf/app.cfg" gives "conf/". A bare file name gives an empty base.
  baseDirectory_ =
      cut == std::string::npos ? std::string() : normalisePathSeparators(fileName.substr(0, cut + 1));
  // The new root is installed before parsing, so after a syntax error the entries linked before it
  // remain readable.
  root_ = std::make_unique<DOMNode>("Root");
  Tokenizer tokens(text);
  std::string reason;
  try {
    parseConfig(tokens, *root_, [&](const std::string& m) {
      reason = m;
      logDebug(1, m);
    });
  } catch (const ConfigException& e) {
    logError(kMsgParseError, params(fileName, e.fullText()));
    log_->debug(1, "ConfReader: %s, line %i.", params(e.fullText(), tokens.lineNumber()));
    // Where the offending token starts.
    const std::string_view before = std::string_view(text).substr(0, tokens.previousPosition());
    const std::size_t lineStart = before.find_last_of('\n');
    problem_.line = static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1;
    problem_.column = static_cast<int>(before.size() -
                                       (lineStart == std::string_view::npos ? 0 : lineStart + 1)) +
                      1;
    // Removes the 12-character "ConfReader: " prefix, so "ConfReader: Missing '('." becomes
    // "Missing '('.". The exception text is used when the callback was never called.
    problem_.reason = reason.starts_with("ConfReader: ") ? reason.substr(12) : reason;
    if (problem_.reason.empty()) problem_.reason = e.fullText();
    return;
  }
  logDebug(2, "ConfReader: DOM tree built.");
}

const DOMNode* ConfReader::findNode(const std::string& key) const {
  if (!root_ || key.empty()) return nullptr;
  const DOMNode* node = root_.get();
  // Each dot-separated part descends one child level from Root, so "a.b" is child b of top-level
  // entry a.
  for (const std::string& part : split(key, '.')) {
    node = node->findChild(part);
    if (!node) return nullptr;
  }
  return node;
}

ConfResult ConfReader::resolveReferences(const std::string& key, std::string& text) const {
  const auto tooLong = [this](const std::string& k) {
    log_->debug(1, "ConfReader: References in the value of \"%s\" expand beyond the limits.",
                params(k));
    return CONF_REFERENCE_CYCLE;
  };
  Provenance origin(text.size());
  std::size_t work = 0;  // bytes moved by replacements
  std::size_t from = 0;
  for (;;) {
    // The search starts at `from`, so text already settled is not scanned again. Brought-in values
    // are scanned, so references inside them expand in turn.
    const std::size_t open = text.find("${", from);
    if (open == std::string::npos) return CONF_OK;
    if (work + origin.work() > kMaxReferenceWork) return tooLong(key);
    // The first "}" after "${" closes the reference, so a key cannot contain "}".
    const std::size_t close = text.find('}', open + 2);
    if (close == std::string::npos) {
      logError(kMsgUnclosedReference, params(key));
      return CONF_UNCLOSED_REFERENCE;
    }
    const std::string refKey = text.substr(open + 2, close - open - 2);
    const DOMNode* ref = findNode(refKey);
    if (!ref) {
      logDebug(5, "ConfReader: Found, but reference inside value was not.");
      return CONF_NOT_FOUND;
    }
    if (!ref->hasValue()) {
      logDebug(5, "ConfReader: Found, but reference inside value didn't have a value.");
      return CONF_NO_VALUE;
    }
    // Example: if a = "x${a}", the first ${a} lies in original text and expands to "xx${a}". The
    // second ${a} lies wholly in text brought in through a, so it is reported as a cycle.
    if (origin.reaches(open, close + 1, ref)) {
      log_->debug(1, "ConfReader: Reference \"%s\" in the value of \"%s\" leads back to itself.",
                  params(refKey, key));
      return CONF_REFERENCE_CYCLE;
    }
    std::string value = ref->value();
    if (!hideValues_) {
      log_->debug(5, "ConfReader: Reference \"%s\" = \"%s\".", params(refKey, value));
    }
    // A DirName value gets a trailing separator so that "${dir}file" joins into a path; an empty
    // value stays empty.
    if (ref->type() == "DirName" && !value.empty() && !endsWithSeparator(value))
      value += kPathSeparator;
    // The length is checked before the replacement, so the text never grows past
    // kMaxResolvedLength.
    if (text.size() - (close + 1 - open) + value.size() > kMaxResolvedLength) return tooLong(key);
    text.replace(open, close + 1 - open, value);
    // Everything from `open` on is counted, including the inserted value, because replace shifts
    // it all.
    work += text.size() - open;  // the bytes after the reference were moved
    origin.replace(open, close + 1, value.size(), ref);
    // Nothing before `open` held "${", but the byte just before it may now start one.
    from = open > 0 ? open - 1 : 0;
    // Nothing before `from` is looked at again, so its provenance can be dropped.
    origin.settle(from);
  }
}

ConfResult ConfReader::getTyped(const std::string& key, const std::string& typeName,
                                std::string& out) const {
  std::string text;
  if (const ConfResult r = getResolved(key, typeName, text); r != CONF_OK) return r;
  // An empty DirName stays empty rather than becoming a lone separator.
  if (typeName == "DirName" && !text.empty()) {
    text = normalisePathSeparators(text);
    if (!endsWithSeparator(text)) text += kPathSeparator;
  } else if (typeName == "FileName") {
    text = normalisePathSeparators(text);
  }
  if (!hideValues_) log_->debug(5, "ConfReader: Got final value \"%s\".", params(text));
  out = std::move(text);
  return CONF_OK;
}

ConfResult ConfReader::getFileNameList(const std::string& key,
                                       std::vector<std::string>& out) const {
  std::string text;
  if (const ConfResult r = getResolved(key, "FileName", text); r != CONF_OK) return r;
  // Split before the separators are normalised: a network path after a ";" keeps the
  // double separator it begins with.
  std::vector<std::string> names;
  // Pieces are trimmed and empty ones dropped, so "a.log;;b.log" gives two names, each anchored at
  // the configuration file's directory when relative.
  for (const std::string& piece : split(text, ';')) {
    std::string name = trim(piece);
    if (!name.empty()) names.push_back(anchored(normalisePathSeparators(name)));
  }
  out = std::move(names);
  return CONF_OK;
}

ConfResult ConfReader::getSecret(const std::string& key, std::string& out) const {
  // hideValues_ keeps every value out of the debug log while the secret is read. It is cleared
  // again whatever the result.
  hideValues_ = true;
  std::string text;
  const ConfResult r = getString(key, text, true);
  hideValues_ = false;
  if (r == CONF_OK) out = std::move(text);
  return r;
}

ConfResult ConfReader::getResolved(const std::string& key, const std::string& typeName,
                                   std::string& out) const {
  log_->debug(5, "ConfReader: Getting %s %s...", params(typeName, key));
  const DOMNode* node = findNode(key);
  if (!node) {
    logDebug(5, "ConfReader: Not found.");
    return CONF_NOT_FOUND;
  }
  if (!node->hasValue()) {
    logDebug(5, "ConfReader: Found, but has no value.");
    return CONF_NO_VALUE;
  }
  if (node->type() != typeName) {
    log_->debug(1, "ConfReader: Found, but type is \"%s\", not \"%s\".",
                params(node->type(), typeName));
    return CONF_WRONG_TYPE;
  }
  std::string text = node->value();
  if (!hideValues_) log_->debug(5, "ConfReader: Got raw value \"%s\".", params(text));
  if (const ConfResult r = resolveReferences(key, text); r != CONF_OK) return r;
  out = std::move(text);
  return CONF_OK;
}

ConfResult ConfReader::getString(const std::string& key, std::string& out, bool trimIt,
                                 bool lowerCase) const {
  std::string text;
  if (const ConfResult r = getTyped(key, "String", text); r != CONF_OK) return r;
  if (trimIt) text = trim(text);
  if (lowerCase) toLowerInPlace(text);
  out = std::move(text);
  return CONF_OK;
}

ConfResult ConfReader::getBool(const std::string& key, bool& out) const {
  std::string text;
  if (const ConfResult r = getTyped(key, "Bool", text); r != CONF_OK) return r;
  toLowerInPlace(text);
  // The comparison ignores case; any other text, including empty, gives CONF_BAD_BOOL and leaves
  // `out` unchanged.
  if (text == "true") {
    out = true;
  } else if (text == "false") {
    out = false;
  } else {
    return CONF_BAD_BOOL;
  }
  return CONF_OK;
}

ConfResult ConfReader::getInteger(const std::string& key, long& out) const {
  std::string text;
  if (const ConfResult r = getTyped(key, "Integer", text); r != CONF_OK) return r;
  // Any text that getTyped accepts yields CONF_OK here; the conversion is left entirely to
  // parseLong.
  out = parseLong(text);
  return CONF_OK;
}

std::string ConfReader::anchored(std::string path) const {
  // A drive letter ("C:") makes a path absolute too.
  const bool relative =
      !path.empty() && !isPathSeparator(path[0]) && !(path.size() >= 2 && path[1] == ':');
  // An empty path counts as absolute and comes back unchanged. For example, "logs/x" with base
  // "/etc/app/" gives "/etc/app/logs/x".
  return relative ? baseDirectory_ + path : path;
}

ConfResult ConfReader::getDirName(const std::string& key, std::string& out) const {
  std::string text;
  if (const ConfResult r = getTyped(key, "DirName", text); r != CONF_OK) return r;
  out = anchored(trim(text));
  return CONF_OK;
}

ConfResult ConfReader::getFileName(const std::string& key, std::string& out,
                                   bool verifySignature) const {
  std::string text;
  if (const ConfResult r = getTyped(key, "FileName", text); r != CONF_OK) return r;
  // Wildcards and a trailing separator are refused before trimming and anchoring.
  if (!text.empty() && (text.find_first_of("?*") != std::string::npos || endsWithSeparator(text))) {
    return CONF_BAD_VALUE;
  }
  text = anchored(trim(text));
  if (verifySignature) {
    int verdict = -1;
    try {
      verdict = vault_->verify(text);
    } catch (const std::exception& e) {
      log_->debug(1, "ConfReader: Unable to verify the signature of \"%s\": %s",
                  params(text, e.what()));
      return CONF_NOT_FOUND;
    }
    // A negative verdict or an exception gives CONF_NOT_FOUND, zero gives CONF_SIGNATURE_INVALID,
    // and `out` is set only when the verdict is positive.
    if (verdict < 0) return CONF_NOT_FOUND;
    if (verdict == 0) return CONF_SIGNATURE_INVALID;
  }
  out = std::move(text);
  return CONF_OK;
}

ConfResult ConfReader::getTimeSpan(const std::string& key, TimeSpan& out) const {
  std::string text;
  if (const ConfResult r = getTyped(key, "TimeSpan", text); r != CONF_OK) return r;
  try {
    out = TimeSpan(TimeSpan::parseDuration(text));
  } catch (const TimeException&) {
    return CONF_BAD_VALUE;
  }
  return CONF_OK;
}

ConfResult ConfReader::getSubObjects(const std::string& key,
                                     std::vector<std::string>& names) const {
  log_->debug(5, "ConfReader: Getting sub-objects of \"%s\".", params(key));
  const DOMNode* node = findNode(key);
  if (!node) {
    logDebug(5, "ConfReader: None found.");
    return CONF_NOT_FOUND;
  }
  // Names are appended without clearing `names`, and neither value nor type is checked. A node
  // without children still returns CONF_OK.
  for (const DOMNode* c = node->firstChild(); c; c = c->nextSibling()) names.push_back(c->name());
  log_->debug(5, "ConfReader: Found %i sub-objects.", params(static_cast<long long>(names.size())));
  return CONF_OK;
}

ConfResult getString(const ConfReader* reader, const std::string& key, std::string& out, bool trim,
                     bool lowerCase) {
  // Each wrapper forwards to the reader, or returns CONF_NO_READER when it is null.
  return reader ? reader->getString(key, out, trim, lowerCase) : CONF_NO_READER;
}
ConfResult getBool(const ConfReader* reader, const std::string& key, bool& out) {
  return reader ? reader->getBool(key, out) : CONF_NO_READER;
}
ConfResult getInteger(const ConfReader* reader, const std::string& key, long& out) {
  return reader ? reader->getInteger(key, out) : CONF_NO_READER;
}
ConfResult getDirName(const ConfReader* reader, const std::string& key, std::string& out) {
  return reader ? reader->getDirName(key, out) : CONF_NO_READER;
}
ConfResult getFileName(const ConfReader* reader, const std::string& key, std::string& out,
                       bool verifySignature) {
  return reader ? reader->getFileName(key, out, verifySignature) : CONF_NO_READER;
}
ConfResult getTimeSpan(const ConfReader* reader, const std::string& key, TimeSpan& out) {
  return reader ? reader->getTimeSpan(key, out) : CONF_NO_READER;
}

}  // namespace Quorin
