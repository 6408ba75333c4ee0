// The system's registry. Keys are opened for each call and closed again, as another
// process may change them at any time. When this 32-bit program runs on 64-bit Windows,
// keys are opened in the 32-bit view, where the program's own settings live.
#include <windows.h>

#include <vector>

#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/win32/win32_util.h"

namespace Quorin {

namespace {

using platform::win32Message;

// Closes its key on destruction.
class UniqueKey {
 public:
  // Holds one HKEY, null until out() is handed to an open or create call; copying is deleted so
  // that the key is closed exactly once, by the destructor.
  UniqueKey() = default;
  ~UniqueKey() {
    if (key_) ::RegCloseKey(key_);
  }
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Matches the five root names exactly and with case, so "hkey_local_machine" gives nullptr; every
// caller treats nullptr as failure before touching the registry.
HKEY rootKey(std::string_view name) {
  if (name == "HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
  if (name == "HKEY_CURRENT_CONFIG") return HKEY_CURRENT_CONFIG;
  if (name == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
  if (name == "HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
  if (name == "HKEY_USERS") return HKEY_USERS;
  return nullptr;
}

// Added to the access mask of every open and create below, so each key opened by this file lands
// in the same view.
REGSAM viewFlag() { return isWow64() ? KEY_WOW64_32KEY : 0; }

// Paths and names reach the ANSI calls as C strings, where an embedded NUL would silently cut them
// short, so callers refuse such input instead.
bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A type outside this list keeps its number in the name, for example type 12 gives "REG_TYPE_12".
std::string typeName(DWORD type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
      return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK:
      return "REG_LINK";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return "REG_TYPE_" + std::to_string(type);
  }
}

}  // namespace

bool registryPresent() { return true; }

// Opened only with the right to list subkeys, which is enough to prove the key exists; the key is
// closed when `key` leaves scope.
bool registryKeyExists(std::string_view rootName, std::string_view keyPath) {
  HKEY root = rootKey(rootName);
  if (!root || hasNul(keyPath)) return false;
  UniqueKey key;
  return ::RegOpenKeyExA(root, std::string(keyPath).c_str(), 0, KEY_ENUMERATE_SUB_KEYS | viewFlag(),
                         key.out()) == ERROR_SUCCESS;
}

// A bad root name, an embedded NUL, a key that cannot be opened or a failed query all give
// kRegistryMissing; only a failed buffer growth gives kRegistryOutOfMemory, and `out` is left
// untouched unless the result is kRegistryOk.
RegistryResult registryQueryValue(std::string_view rootName, std::string_view keyPath,
                                  std::string_view valueName, RegistryValue& out) {
  HKEY root = rootKey(rootName);
  if (!root || hasNul(keyPath) || hasNul(valueName)) return kRegistryMissing;
  UniqueKey key;
  if (::RegOpenKeyExA(root, std::string(keyPath).c_str(), 0, KEY_READ | viewFlag(), key.out()) !=
      ERROR_SUCCESS) {
    return kRegistryMissing;
  }
  const std::string name(valueName);
  // Values are usually short: start small and grow to the size the system reports.
  std::vector<BYTE> data(100);
  DWORD type = 0;
  LONG rc;
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    rc = ::RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, data.data(), &size);
    // Here `size` holds the needed byte count; the buffer grows to the larger of that and double
    // its size, so 150 needed bytes take it from 100 to 200, and the query is simply repeated,
    // which also copes with a value that grew in the meantime.
    if (rc == ERROR_MORE_DATA) {
      try {
        data.resize(std::max<std::size_t>(size, data.size() * 2));
      } catch (const std::bad_alloc&) {
        return kRegistryOutOfMemory;
      }
      continue;
    }
    // Shrinks the buffer to the bytes the system actually wrote.
    if (rc == ERROR_SUCCESS) data.resize(size);
    break;
  }
  if (rc != ERROR_SUCCESS) return kRegistryMissing;

  RegistryValue v;
  v.typeName = typeName(type);
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
      v.type = type == REG_SZ          ? RegistryType::kString
               : type == REG_EXPAND_SZ ? RegistryType::kExpandString
                                       : RegistryType::kMultiString;
      // All trailing NULs are dropped, so a multi-string keeps the NUL separators between its
      // items but loses its final terminators.
      std::string text(reinterpret_cast<const char*>(data.data()), data.size());
      while (!text.empty() && text.back() == '\0') text.pop_back();
      v.text = std::move(text);
      break;
    }
    case REG_DWORD:
      v.type = RegistryType::kDword;
      // A value stored with fewer than four bytes does not hold a number.
      if (data.size() < sizeof(DWORD))
        v.type = RegistryType::kOther;
      else
        v.number = *reinterpret_cast<const DWORD*>(data.data());
      break;
    default:
      v.type = RegistryType::kOther;
      break;
  }
  out = std::move(v);
  return kRegistryOk;
}

// Every failure goes through failWith, which fills `error` only when a pointer is given and
// returns false.
bool registryWriteValue(std::string_view rootName, std::string_view keyPath,
                        std::string_view valueName, const RegistryValue& value,
                        std::string* error) {
  const std::string where = std::string(rootName) + "\\" + std::string(keyPath);
  auto failWith = [&](const std::string& message) {
    if (error) *error = "registry key \"" + where + "\": " + message;
    return false;
  };
  HKEY root = rootKey(rootName);
  if (!root) return failWith("unknown root key \"" + std::string(rootName) + "\"");
  const bool multi = value.type == RegistryType::kMultiString;
  // Binary data travels as kOther with the type name "REG_BINARY", its raw bytes held in `text`.
  const bool binary = value.type == RegistryType::kOther && value.typeName == "REG_BINARY";
  // Refuses an empty value name, a NUL in the name or path, a NUL in plain string text, and any
  // kOther value that is not binary.
  if (valueName.empty() || hasNul(valueName) || hasNul(keyPath) ||
      (!multi && !binary && hasNul(value.text)) ||
      (value.type == RegistryType::kOther && !binary)) {
    return failWith("value \"" + std::string(valueName) + "\" cannot be stored in the registry");
  }
  UniqueKey key;
  // Opens the key or creates every missing part of its path.
  LONG rc =
      ::RegCreateKeyExA(root, std::string(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE | viewFlag(), nullptr, key.out(), nullptr);
  if (rc != ERROR_SUCCESS) return failWith(win32Message(static_cast<DWORD>(rc)));
  const std::string name(valueName);
  if (value.type == RegistryType::kDword) {
    // Stored as a four-byte DWORD value.
    const DWORD number = value.number;
    rc = ::RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&number), sizeof number);
  } else if (binary) {
    rc = ::RegSetValueExA(key.get(), name.c_str(), 0, REG_BINARY,
                          reinterpret_cast<const BYTE*>(value.text.data()),
                          static_cast<DWORD>(value.text.size()));
  } else {
    // Strings end with a NUL byte; a multi-string list ends with a second one.
    std::string data = value.text + '\0';
    if (multi) data += '\0';
    const DWORD type = value.type == RegistryType::kString         ? REG_SZ
                       : value.type == RegistryType::kExpandString ? REG_EXPAND_SZ
                                                                   : REG_MULTI_SZ;
    rc = ::RegSetValueExA(key.get(), name.c_str(), 0, type,
                          reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
  }
  if (rc != ERROR_SUCCESS) {
    return failWith("value \"" + name + "\": " + win32Message(static_cast<DWORD>(rc)));
  }
  return true;
}

bool registryCreateKey(std::string_view rootName, std::string_view keyPath, std::string* error) {
  HKEY root = rootKey(rootName);
  if (!root || hasNul(keyPath)) {
    if (error) *error = "registry key \"" + std::string(keyPath) + "\" cannot be created";
    return false;
  }
  UniqueKey key;
  LONG rc =
      ::RegCreateKeyExA(root, std::string(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE | viewFlag(), nullptr, key.out(), nullptr);
  if (rc != ERROR_SUCCESS) {
    if (error) {
      *error = "registry key \"" + std::string(rootName) + "\\" + std::string(keyPath) +
               "\": " + win32Message(static_cast<DWORD>(rc));
    }
    return false;
  }
  return true;
}

// An empty path is refused, so the delete always names a subkey below the root.
bool registryDeleteTree(std::string_view rootName, std::string_view keyPath, std::string* error) {
  HKEY root = rootKey(rootName);
  if (!root || keyPath.empty() || hasNul(keyPath)) {
    if (error) *error = "registry key \"" + std::string(rootName) + "\": cannot be removed";
    return false;
  }
  LONG rc = ::RegDeleteTreeA(root, std::string(keyPath).c_str());
  // A key that is already gone counts as success; the result of the second delete is ignored.
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
    // RegDeleteTree leaves the key itself when it is empty on some systems.
    ::RegDeleteKeyA(root, std::string(keyPath).c_str());
    return true;
  }
  if (error) {
    *error = "registry key \"" + std::string(rootName) + "\\" + std::string(keyPath) +
             "\": " + win32Message(static_cast<DWORD>(rc));
  }
  return false;
}

}  // namespace Quorin
