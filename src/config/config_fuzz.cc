// Feeds arbitrary bytes to the configuration reader as a file, then asks every getter
// about the keys of the tree it built, so references, separators and conversions are all
// exercised on whatever the parser accepted.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "config/conf_reader.h"
#include "logging/log_settings.h"
#include "time/time_span.h"

namespace {

const std::string& scratchFile() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/config_fuzz." + std::to_string(getpid());
  }();
  return path;
}

void probe(const Quorin::ConfReader& reader, const std::string& key) {
  std::string s;
  bool b = false;
  long n = 0;
  Quorin::TimeSpan span;
  std::vector<std::string> names;
  reader.getString(key, s, true, true);
  reader.getBool(key, b);
  reader.getInteger(key, n);
  reader.getDirName(key, s);
  reader.getFileName(key, s);
  reader.getFileName(key, s, true);
  reader.getTimeSpan(key, span);
  reader.getSubObjects(key, names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quorin::LogSettings::setDebugLevel(0);
  Quorin::LogSettings::setSeverityThreshold(Quorin::kSeverityNone);
  const std::string& path = scratchFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  // One reader for the whole run: buildTree replaces the tree, and the reader's lock
  // takes a short pause when destroyed.
  static Quorin::ConfReader reader(nullptr);
  reader.buildTree(path);
  if (!reader.root()) return 0;

  // Depth first over the tree, probing each entry's key; capped so a huge tree stays quick.
  std::vector<std::pair<const Quorin::DOMNode*, std::string>> pending;
  for (const auto* c = reader.root()->firstChild(); c; c = c->nextSibling()) {
    pending.emplace_back(c, c->name());
  }
  for (int visited = 0; !pending.empty() && visited < 512; ++visited) {
    auto [node, key] = std::move(pending.back());
    pending.pop_back();
    probe(reader, key);
    int children = 0;
    for (const auto* c = node->firstChild(); c && children < 16; c = c->nextSibling(), ++children) {
      pending.emplace_back(c, key + "." + c->name());
    }
  }
  return 0;
}
