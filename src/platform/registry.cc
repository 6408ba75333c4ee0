#include "platform/registry.h"

namespace Quorin {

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
