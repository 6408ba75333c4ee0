// The registry as a text file. Readers parse the whole file on every call: it is small,
// and another process may have changed it. Writers serialise on an flock of a lock file
// beside it, re-read it under the lock, and rename a complete new copy over it, so a
// reader sees either the old or the new file and no writer's value is lost.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "core/strings.h"
#include "platform/posix/unique_fd.h"
#include "platform/registry.h"

namespace Quorin {

namespace {

constexpr char kDefaultRegistry[] = "/etc/quorin/registry";

std::string registryPath() {
  const char* env = std::getenv("QUORIN_REGISTRY");
  return env && *env ? env : kDefaultRegistry;
}

// Reads the whole file; nullopt when it cannot be opened (a missing registry).
std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> splitLines(const std::string& content) {
  std::vector<std::string> lines = split(content, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view withoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool sameName(std::string_view a, std::string_view b) { return toLower(a) == toLower(b); }

// The key a section line names, or nullopt for any other line.
std::optional<std::string> sectionName(std::string_view line) {
  std::string t = trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  return t.substr(1, t.size() - 2);
}

bool isIgnorable(std::string_view line) {
  std::string t = trim(line);
  return t.empty() || t[0] == ';' || t[0] == '#';
}

// The value name of a value line (well-formed or not), or nullopt when the line has no "=".
std::optional<std::string> valueLineName(std::string_view line) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(line.substr(0, eq));
}

std::string fullKey(std::string_view root, std::string_view key) {
  std::string k(root);
  if (!key.empty()) {
    k += '\\';
    k.append(key);
  }
  return k;
}

std::string systemError(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}

using Fd = platform::UniqueFd;

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Returns the new file content with the value set.
std::string withValue(const std::string& content, const std::string& key, std::string_view name,
                      std::string_view typeAndData) {
  std::vector<std::string> lines = splitLines(content);
  const std::string newLine = std::string(name) + "=" + std::string(typeAndData);

  // The last section of the key receives the value; within it the last line of that name
  // is replaced, so the new line is the one that counts.
  std::optional<size_t> sectionStart, lastOfName, lastContent;
  std::optional<std::string> current;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = withoutCr(lines[i]);
    if (auto s = sectionName(line)) {
      current = *s;
      if (sameName(*s, key)) {
        sectionStart = i;
        lastOfName.reset();
        lastContent = i;
      }
      continue;
    }
    if (!current || !sameName(*current, key)) continue;
    if (isIgnorable(line)) continue;
    lastContent = i;
    if (auto n = valueLineName(line); n && sameName(*n, name)) lastOfName = i;
  }

  if (lastOfName) {
    bool crlf = !lines[*lastOfName].empty() && lines[*lastOfName].back() == '\r';
    lines[*lastOfName] = newLine + (crlf ? "\r" : "");
  } else if (sectionStart) {
    lines.insert(lines.begin() + static_cast<long>(*lastContent) + 1, newLine);
  } else {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + key + "]");
    lines.push_back(newLine);
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

bool hasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Returns the file content without the sections of `key` and of every key below it.
std::string withoutTree(const std::string& content, const std::string& key) {
  const std::string lowerKey = toLower(key);
  std::string out;
  bool dropping = false;
  for (const auto& line : splitLines(content)) {
    if (auto s = sectionName(withoutCr(line))) {
      std::string lower = toLower(*s);
      dropping = lower == lowerKey || lower.starts_with(lowerKey + "\\");
    }
    if (!dropping) out += line + "\n";
  }
  return out;
}

// Replaces the registry file by `update` applied to its current content, under the
// writers' lock: a reader sees the old or the new file, and no writer's change is lost.
bool updateRegistry(const std::function<std::string(const std::string&)>& update,
                    std::string* error);

bool validValueLine(std::string_view keyPath, std::string_view valueName, std::string_view text) {
  std::string_view name = trim(valueName) == valueName ? valueName : std::string_view();
  return !(name.empty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(text) ||
           hasLineBreakOrNul(keyPath) || name.find('=') != std::string_view::npos ||
           name[0] == '[' || name[0] == ';' || name[0] == '#' ||
           keyPath.find(']') != std::string_view::npos);
}

}  // namespace

bool registryPresent() {
  struct stat info {};
  return ::stat(registryPath().c_str(), &info) == 0;
}

bool registryKeyExists(std::string_view rootName, std::string_view keyPath) {
  if (!isRegistryRootName(rootName)) return false;
  auto content = readWhole(registryPath());
  if (!content) return false;
  const std::string key = toLower(fullKey(rootName, keyPath));
  for (const auto& raw : splitLines(*content)) {
    auto s = sectionName(withoutCr(raw));
    if (!s) continue;
    std::string lower = toLower(*s);
    if (lower == key || lower.starts_with(key + "\\")) return true;
  }
  return false;
}

RegistryResult registryQueryValue(std::string_view rootName, std::string_view keyPath,
                                  std::string_view valueName, RegistryValue& out) {
  if (!isRegistryRootName(rootName)) return kRegistryMissing;
  auto content = readWhole(registryPath());
  if (!content) return kRegistryMissing;
  const std::string key = fullKey(rootName, keyPath);
  bool inKey = false;
  std::optional<RegistryValue> found;
  for (const auto& raw : splitLines(*content)) {
    std::string_view line = withoutCr(raw);
    if (auto s = sectionName(line)) {
      inKey = sameName(*s, key);
      continue;
    }
    if (!inKey || isIgnorable(line)) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos || !sameName(trim(line.substr(0, eq)), valueName)) continue;
    RegistryValue v;
    if (parseRegistryFileValue(line.substr(eq + 1), v)) found = std::move(v);
  }
  if (!found) return kRegistryMissing;
  out = std::move(*found);
  return kRegistryOk;
}

bool registryWriteValue(std::string_view rootName, std::string_view keyPath,
                        std::string_view valueName, const RegistryValue& value,
                        std::string* error) {
  const std::string path = registryPath();
  auto failWith = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (!isRegistryRootName(rootName)) {
    return failWith("registry \"" + path + "\": unknown root key \"" + std::string(rootName) +
                    "\"");
  }
  std::string typeAndData;
  switch (value.type) {
    case RegistryType::kString:
      typeAndData = "REG_SZ:" + value.text;
      break;
    case RegistryType::kExpandString:
      typeAndData = "REG_EXPAND_SZ:" + value.text;
      break;
    case RegistryType::kMultiString:
      typeAndData = "REG_MULTI_SZ:" + value.text;
      break;
    case RegistryType::kDword:
      typeAndData = "REG_DWORD:" + std::to_string(value.number);
      break;
    case RegistryType::kOther:
      if (value.typeName == "REG_BINARY") {
        typeAndData = "REG_BINARY:" + value.text;
        break;
      }
      return failWith("registry \"" + path + "\": value \"" + std::string(valueName) +
                      "\" has a type that cannot be stored");
  }
  if (!validValueLine(keyPath, valueName, typeAndData)) {
    return failWith("registry \"" + path + "\": value \"" + std::string(valueName) +
                    "\" cannot be stored in the registry file");
  }
  const std::string key = fullKey(rootName, keyPath);
  return updateRegistry(
      [&](const std::string& content) { return withValue(content, key, valueName, typeAndData); },
      error);
}

bool registryCreateKey(std::string_view rootName, std::string_view keyPath, std::string* error) {
  if (registryKeyExists(rootName, keyPath)) return true;
  if (!isRegistryRootName(rootName) || !validValueLine(keyPath, "x", "")) {
    if (error) *error = "registry key \"" + std::string(keyPath) + "\" cannot be created";
    return false;
  }
  const std::string key = fullKey(rootName, keyPath);
  return updateRegistry(
      [&](const std::string& content) {
        std::string out = content;
        if (!out.empty() && out.back() != '\n') out += '\n';
        return out + "[" + key + "]\n";
      },
      error);
}

bool registryDeleteTree(std::string_view rootName, std::string_view keyPath, std::string* error) {
  if (!isRegistryRootName(rootName)) {
    if (error) *error = "unknown root key \"" + std::string(rootName) + "\"";
    return false;
  }
  if (!readWhole(registryPath())) return true;  // no registry: nothing to remove
  const std::string key = fullKey(rootName, keyPath);
  return updateRegistry([&](const std::string& content) { return withoutTree(content, key); },
                        error);
}

namespace {

bool updateRegistry(const std::function<std::string(const std::string&)>& update,
                    std::string* error) {
  const std::string path = registryPath();
  auto failWith = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  const std::string lockPath = path + ".lock";
  Fd lock(::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (lock.get() < 0) return failWith(systemError("cannot open the registry lock", lockPath));
  int rc;
  do {
    rc = ::flock(lock.get(), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failWith(systemError("cannot lock the registry lock", lockPath));

  // Re-read under the lock, so a value another process stored meanwhile is kept.
  std::string content = readWhole(path).value_or("");
  std::string updated = update(content);

  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  std::string tmpPath = path + ".XXXXXX";
  Fd tmp(::mkostemp(tmpPath.data(), O_CLOEXEC));
  if (tmp.get() < 0) return failWith(systemError("cannot create a temporary registry", tmpPath));
  bool ok =
      ::fchmod(tmp.get(), mode) == 0 && writeAll(tmp.get(), updated) && ::fsync(tmp.get()) == 0;
  int closeRc = ::close(tmp.release());
  if (!ok || closeRc != 0 || ::rename(tmpPath.c_str(), path.c_str()) != 0) {
    std::string message = systemError("cannot replace the registry", path);
    ::unlink(tmpPath.c_str());
    return failWith(message);
  }
  // The rename itself must reach the disk before the lock goes to the next writer.
  std::string dir =
      path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  Fd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return true;
}

}  // namespace

}  // namespace Quorin
