// The message catalogue: the texts of catalogue messages, read from "*.mess" files of a
// "LogMessages" directory. Each file is named after a module and holds lines
// "number : text"; texts use "%" placeholders filled from the message's parameters.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quorin {

template <typename T>
using SmartPointer = std::shared_ptr<T>;

class LogCommons {
 public:
  // What a load did: per loaded file its module name and the number of messages it
  // defined; the names of files refused (unknown module or not in the filter); and, when
  // the load stopped early, an error text naming the file and the problem.
  struct LoadResult {
    bool ok = true;
    std::string error;
    std::vector<std::pair<std::string, int>> loaded;
    std::vector<std::string> rejected;
  };

  // The process-wide catalogue: the one every messenger made without a catalogue of its
  // own looks messages up in, at each lookup. Never null. Thread-safe.
  static SmartPointer<LogCommons> shared();
  // Makes `catalogue` the process-wide one (a program registers the catalogue it loaded);
  // null is ignored. Thread-safe.
  static void setShared(SmartPointer<LogCommons> catalogue);

  // Loads every plain "*.mess" file of `confDir` + "LogMessages/" (`confDir` with or
  // without a trailing separator). A file's name without extension, lower-cased, is its
  // module; unknown modules are rejected, and known ones are loaded when `filter` is "all"
  // or contains the name. A missing directory loads nothing and is no error. Thread-safe.
  LoadResult load(const std::string& confDir, const std::string& filter);

  // Reads one catalogue file into `module`; returns the number of messages defined, or
  // nothing (with `error` set) when the file cannot be read. Empty lines, lines starting
  // with "//" and lines without ":" are skipped; the key is read like atol; an existing
  // key keeps its earlier text. Thread-safe.
  std::optional<int> loadFile(const std::string& path, int module, std::string& error);

  // Adds one text; an existing key keeps its text. Returns whether it was added.
  bool add(int module, long number, std::string text);

  // The text of message `number` of `module`, or nothing. Thread-safe.
  std::optional<std::string> find(int module, long number) const;

  size_t size() const;
  void clear();

 private:
  static std::string key(int module, long number);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> texts_;
};

}  // namespace Quorin
