#include "support/test_registry.h"

#include <fstream>
#include <sstream>

#include "core/strings.h"
#include "platform/registry.h"

namespace Quorin::testing {

namespace {

#ifdef _WIN32
constexpr bool kSystemRegistry = true;
#else
constexpr bool kSystemRegistry = false;
#endif

// The product's own keys, removed before and after each test on Windows.
const std::pair<const char*, const char*> kProductKeys[] = {
    {"HKEY_LOCAL_MACHINE", "SOFTWARE\\Quorin"},
    {"HKEY_LOCAL_MACHINE", "SOFTWARE\\Wow6432Node\\Quorin"},
};

}  // namespace

TestRegistry::TestRegistry(std::string file) : file_(std::move(file)) {
  env_.set("QUORIN_REGISTRY", file_);
  clear();
}

TestRegistry::~TestRegistry() { clear(); }

void TestRegistry::clear() {
  if (!kSystemRegistry) return;
  for (const auto& [root, key] : kProductKeys) registryDeleteTree(root, key);
  for (const auto& [root, key] : createdKeys_) registryDeleteTree(root, key);
  createdKeys_.clear();
}

void TestRegistry::rememberCreated(const std::string& root, const std::string& key) {
  if (registryKeyExists(root, key)) return;
  // The highest key of the path that is not there yet is the one that gets created; it is
  // removed again afterwards, and a key that was there before is left alone.
  std::size_t end = 0;
  do {
    end = key.find('\\', end + 1);
  } while (end != std::string::npos && registryKeyExists(root, key.substr(0, end)));
  createdKeys_.emplace_back(root, key.substr(0, end));
}

void TestRegistry::set(const std::string& text) {
  if (!kSystemRegistry) {
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out << text;
    return;
  }
  clear();
  std::istringstream in(text);
  std::string root, key;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      std::string full = t.substr(1, t.size() - 2);
      auto cut = full.find('\\');
      root = full.substr(0, cut);
      key = cut == std::string::npos ? "" : full.substr(cut + 1);
      // A section names a key even when it holds no value.
      if (!key.empty() && isRegistryRootName(root)) {
        rememberCreated(root, key);
        registryCreateKey(root, key);
      }
      continue;
    }
    auto eq = line.find('=');
    if (root.empty() || eq == std::string::npos) continue;
    // A malformed value, or one of a type the registry functions do not store, stores
    // nothing: it reads as missing, as in the file.
    RegistryValue value;
    if (!parseRegistryFileValue(line.substr(eq + 1), value)) continue;
    registryWriteValue(root, key, trim(line.substr(0, eq)), value);
  }
}

}  // namespace Quorin::testing
