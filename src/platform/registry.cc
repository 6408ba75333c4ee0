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

}  // namespace Quorin
