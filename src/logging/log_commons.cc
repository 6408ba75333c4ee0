/*
 * Keeps catalogue texts in one string-keyed map guarded by a per-instance mutex, plus a
 * process-wide instance held in a slot that is never freed and sits behind its own mutex. load
 * lists the matching files of the LogMessages directory, sorts them, maps each stem to a module
 * and hands the wanted ones to loadFile. loadFile parses lines and feeds them through add, while
 * find and size read the same map.
 */
#include "logging/log_commons.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/strings.h"
#include "logging/log_settings.h"

namespace Quorin {

namespace fs = std::filesystem;

namespace {
constexpr const char* kCatalogueDir = "LogMessages";
constexpr const char* kCatalogueExtension = ".mess";
constexpr const char* kFilterAll = "all";
}  // namespace

namespace {
std::mutex sharedMutex;
// Never destroyed, so a line logged during static destruction still finds a catalogue.
SmartPointer<LogCommons>& sharedSlot() {
  static auto* slot = new SmartPointer<LogCommons>(std::make_shared<LogCommons>());
  return *slot;
}
}  // namespace

SmartPointer<LogCommons> LogCommons::shared() {
  // Returns a copy of the pointer taken under the lock, so the caller keeps that catalogue even if
  // setShared replaces it right after.
  std::lock_guard lock(sharedMutex);
  return sharedSlot();
}

void LogCommons::setShared(SmartPointer<LogCommons> catalogue) {
  if (!catalogue) return;
  std::lock_guard lock(sharedMutex);
  sharedSlot() = std::move(catalogue);
}

// Module 20, number 12 gives "20.12"; the dot keeps 1.12 and 11.2 apart.
std::string LogCommons::key(int module, long number) {
  return std::to_string(module) + "." + std::to_string(number);
}

bool LogCommons::add(int module, long number, std::string text) {
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry untouched, and its .second is false then.
  return texts_.emplace(key(module, number), std::move(text)).second;
}

std::optional<std::string> LogCommons::find(int module, long number) const {
  std::lock_guard lock(mutex_);
  auto it = texts_.find(key(module, number));
  if (it == texts_.end()) return std::nullopt;
  return it->second;
}

size_t LogCommons::size() const {
  std::lock_guard lock(mutex_);
  return texts_.size();
}

void LogCommons::clear() {
  std::lock_guard lock(mutex_);
  texts_.clear();
}

std::optional<int> LogCommons::loadFile(const std::string& path, int module, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Cannot open message file \"" + path + "\".";
    return std::nullopt;
  }
  int count = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with("//")) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    long number = parseLong(trim(std::string_view(line).substr(0, colon)));
    if (add(module, number, trim(std::string_view(line).substr(colon + 1)))) ++count;
  }
  // A getline that stops at end of file sets only eof and fail; bad marks a real read error.
  if (in.bad()) {
    error = "Error while reading message file \"" + path + "\".";
    return std::nullopt;
  }
  return count;
}

LogCommons::LoadResult LogCommons::load(const std::string& confDir, const std::string& filter) {
  LoadResult result;
  fs::path dir = fs::path(confDir) / kCatalogueDir;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->path().extension() == kCatalogueExtension && it->is_regular_file(typeError)) {
      files.push_back(it->path());
    }
  }
  // Sorting by full path fixes the load order. Byte order puts "Configuration" before "loggleaner"
  // because upper-case letters sort first.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::string name = toLower(file.stem().string());
    int module = moduleNumber(name);
    // A plain substring search, so "loggleaner,configuration" wants both names.
    bool wanted = filter == kFilterAll || filter.find(name) != std::string::npos;
    if (module == kModuleUnknown || !wanted) {
      result.rejected.push_back(name);
      continue;
    }
    // The first unreadable file stops the load; texts of earlier files stay in the catalogue and
    // in loaded.
    std::optional<int> count = loadFile(file.string(), module, result.error);
    if (!count) {
      result.ok = false;
      return result;
    }
    result.loaded.emplace_back(name, *count);
  }
  return result;
}

}  // namespace Quorin
