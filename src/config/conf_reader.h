// ConfReader reads one configuration file into a tree of typed entries and answers typed
// look-ups by dotted key paths ("loggleaner.sources", "log.rotation.size"). Values may
// refer to other entries with "${key}"; "DirName" and "FileName" values get their path
// separators normalised. Every look-up returns a ConfResult and leaves its output alone
// unless the result is CONF_OK.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "config/conf_result.h"
#include "config/dom_node.h"
#include "core/param_stream.h"

namespace Quorin {

class LoggerCentre;
class LoggerUnit;
class Monopoly;
class TimeSpan;
class Vault;

// Owns the tree, a logger unit of the "configuration" module, the in-process lock that
// serialises building, and the signature vault used by getFileName. Building is guarded by
// the lock; the getters take none, so callers must not build and read at the same time.
class ConfReader {
 public:
  // Longest text that resolving references may produce; beyond it the look-up fails with
  // CONF_REFERENCE_CYCLE (nested references can otherwise grow a value exponentially).
  static constexpr std::size_t kMaxResolvedLength = 1 << 20;
  // Work (bytes copied and bookkeeping steps) that resolving one value may take; beyond
  // it the look-up fails with CONF_REFERENCE_CYCLE. A plain chain of ten thousand
  // references stays well below it.
  static constexpr std::size_t kMaxReferenceWork = std::size_t{1} << 26;

  // `centre` may be null: the reader then works without writing messages.
  explicit ConfReader(std::shared_ptr<LoggerCentre> centre);
  ~ConfReader();
  ConfReader(const ConfReader&) = delete;
  ConfReader& operator=(const ConfReader&) = delete;

  // Reads and parses `fileName`, replacing the current tree. Never throws for a missing,
  // unreadable or malformed file: such problems are logged and kept in buildProblem().
  // An unreadable file keeps the previous tree; a syntax error keeps the entries
  // completed before it. Relative "DirName" and "FileName" values are taken from the
  // folder of `fileName` from then on.
  void buildTree(const std::string& fileName);

  // Why the last buildTree did not read the whole file: the reader's reason ("Missing
  // '('." or the file error) and, for a syntax error, the line and column (both from 1)
  // of the token where the parser stopped. An empty reason: the file was read whole.
  struct BuildProblem {
    std::string reason;
    int line = 0;  // 0 when the file could not be read
    int column = 0;
  };
  const BuildProblem& buildProblem() const { return problem_; }

  // The entry at a dotted key ("a.b.c"): at each level the first child of that name
  // (byte compare), never a later sibling of the same name. Null for an empty key, a
  // missing component, or no tree. The pointer is valid until the next buildTree.
  const DOMNode* findNode(const std::string& key) const;

  // The root entry "Root" (never part of a key), or null before the first read.
  const DOMNode* root() const { return root_.get(); }

  // The value of the entry at `key` if its type is exactly `typeName`, with "${key}"
  // references replaced (again from the start after each replacement) and, for
  // "DirName" and "FileName", separators normalised. Results: CONF_OK, CONF_NOT_FOUND,
  // CONF_NO_VALUE, CONF_WRONG_TYPE, CONF_UNCLOSED_REFERENCE, CONF_REFERENCE_CYCLE.
  ConfResult getTyped(const std::string& key, const std::string& typeName, std::string& out) const;

  // "String"; optionally trimmed (blanks: signed byte <= 32) and lower-cased.
  ConfResult getString(const std::string& key, std::string& out, bool trim = false,
                       bool lowerCase = false) const;
  // "Bool": "true" or "false" in any case; anything else CONF_BAD_BOOL.
  ConfResult getBool(const std::string& key, bool& out) const;
  // "Integer", converted like atol (garbage gives 0, no error).
  ConfResult getInteger(const std::string& key, long& out) const;
  // "DirName", with a trailing separator, trimmed. A relative path is taken from the
  // configuration file's folder (so is a relative "FileName" below).
  ConfResult getDirName(const std::string& key, std::string& out) const;
  // "FileName", trimmed. Containing "?" or "*", or ending in a separator: CONF_BAD_VALUE.
  // With `verifySignature`, the vault must know the file (else CONF_NOT_FOUND, also when
  // the file cannot be read) and its signature must verify (else CONF_SIGNATURE_INVALID).
  ConfResult getFileName(const std::string& key, std::string& out,
                         bool verifySignature = false) const;
  // A "String" value that is a secret (a key): trimmed, and neither it nor the values of
  // references in it are ever written to the log.
  ConfResult getSecret(const std::string& key, std::string& out) const;
  // A "FileName" value that lists several paths separated by ";": references resolved,
  // the text split at ";", each piece trimmed and its separators normalised (so a
  // network path keeps its leading double separator); empty pieces are left out.
  ConfResult getFileNameList(const std::string& key, std::vector<std::string>& out) const;
  // "TimeSpan", an ISO 8601 duration; unparsable: CONF_BAD_VALUE.
  ConfResult getTimeSpan(const std::string& key, TimeSpan& out) const;
  // Appends the names of the children of the entry at `key`, in file order (also for an
  // entry without a value). CONF_NOT_FOUND when there is no such entry.
  ConfResult getSubObjects(const std::string& key, std::vector<std::string>& names) const;

  // The vault getFileName consults; empty (knows no file) until the owner fills it.
  Vault& vault() { return *vault_; }

 private:
  void logDebug(int level, const std::string& text) const;
  void logError(int number, const QuorinCorelib::ParamStream& params) const;
  ConfResult resolveReferences(const std::string& key, std::string& text) const;
  // The value at `key` of type `typeName` with its references resolved, nothing else.
  ConfResult getResolved(const std::string& key, const std::string& typeName,
                         std::string& out) const;

  // `path` from the configuration file's folder when it is relative; else unchanged.
  std::string anchored(std::string path) const;

  std::unique_ptr<DOMNode> root_;
  BuildProblem problem_;
  std::string baseDirectory_;  // the configuration file's folder, with its separator
  std::unique_ptr<LoggerUnit> log_;
  std::unique_ptr<Monopoly> lock_;
  std::unique_ptr<Vault> vault_;
  // While a secret is read, look-ups log no values.
  mutable bool hideValues_ = false;
};

// The same look-ups through a pointer that may be null: CONF_NO_READER when it is.
ConfResult getString(const ConfReader* reader, const std::string& key, std::string& out,
                     bool trim = false, bool lowerCase = false);
ConfResult getBool(const ConfReader* reader, const std::string& key, bool& out);
ConfResult getInteger(const ConfReader* reader, const std::string& key, long& out);
ConfResult getDirName(const ConfReader* reader, const std::string& key, std::string& out);
ConfResult getFileName(const ConfReader* reader, const std::string& key, std::string& out,
                       bool verifySignature = false);
ConfResult getTimeSpan(const ConfReader* reader, const std::string& key, TimeSpan& out);

}  // namespace Quorin
