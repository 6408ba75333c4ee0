/*
 * Turns value text of the POSIX registry file into typed RegistryValue records, recognises the
 * five root-key names, and sends string writes through registryWriteValue as REG_SZ.
 * parseRegistryFileValue takes the type from the text before the first colon and hands REG_DWORD
 * data to parseDword.
 */
#include "platform/registry.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/strings.h"

namespace Quorin {

namespace {

// Accepts decimal, or hex after "0x", with surrounding blanks trimmed. Every remaining character
// must be a digit of that base, so signs, inner blanks and suffixes fail: "12x" fails, and so does
// "4294967296", which exceeds 0xFFFFFFFF.
bool parseDword(std::string_view text, std::uint32_t& out) {
  std::string t = trim(text);
  int base = 10;
  // The size test needs a digit after "0x": a bare "0x" stays base 10 and then fails on the x.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.erase(0, 2);
  }
  if (t.empty()) return false;
  for (char c : t) {
    if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                     : std::isdigit(static_cast<unsigned char>(c)))) {
      return false;
    }
  }
  errno = 0;
  unsigned long long v = std::strtoull(t.c_str(), nullptr, base);
  if (errno != 0 || v > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

bool parseRegistryFileValue(std::string_view rest, RegistryValue& out) {
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view type = rest.substr(0, colon);
  // A type must be longer than "REG_" and use only upper-case letters, digits and underscores, so
  // "reg_sz" is malformed.
  if (type.size() <= 4 || !type.starts_with("REG_")) return false;
  for (char c : type) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  std::string_view data = rest.substr(colon + 1);
  RegistryValue v;
  v.typeName = std::string(type);
  if (type == "REG_DWORD") {
    if (!parseDword(data, v.number)) return false;
    v.type = RegistryType::kDword;
  } else {
    if (type == "REG_SZ") {
      v.type = RegistryType::kString;
    } else if (type == "REG_EXPAND_SZ") {
      v.type = RegistryType::kExpandString;
    } else if (type == "REG_MULTI_SZ") {
      v.type = RegistryType::kMultiString;
    } else {
      v.type = RegistryType::kOther;
    }
    while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
    v.text = std::string(data);
  }
  out = std::move(v);
  return true;
}

bool isRegistryRootName(std::string_view rootName) {
  static constexpr std::string_view kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG",
                                                "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                                "HKEY_USERS"};
  for (auto root : kRoots) {
    if (rootName == root) return true;
  }
  return false;
}

// Both systems store a string as a value of type REG_SZ.
bool registryWriteString(std::string_view rootName, std::string_view keyPath,
                         std::string_view valueName, std::string_view text, std::string* error) {
  RegistryValue value;
  value.type = RegistryType::kString;
  value.text = std::string(text);
  return registryWriteValue(rootName, keyPath, valueName, value, error);
}

}  // namespace Quorin
