#include "platform/runtime_dir.h"

#include <cstdint>
#include <cstdio>

namespace Quorin {

namespace {

constexpr std::size_t kMaxNameBytes = 200;

bool keptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// FNV-1a: stable across builds and runs, unlike std::hash, so every process derives the
// same file name.
std::uint64_t stableHash(const std::string& s) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string safeFileName(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (keptAsIs(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.empty()) return "%";
  if (out.size() > kMaxNameBytes) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "~%016llx",
                  static_cast<unsigned long long>(stableHash(name)));
    out.resize(kMaxNameBytes - 17);
    // Do not leave half of a "%XX" escape before the hash.
    std::size_t pct = out.find('%', out.size() - 2);
    if (pct != std::string::npos) out.resize(pct);
    out += suffix;
  }
  return out;
}

}  // namespace Quorin
