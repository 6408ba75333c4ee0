/*
 * Maps processor codes, machine names and product names to the architecture and operating-system
 * texts that the collector records.
 */
#include "platform/system_info.h"

#include "core/strings.h"

namespace Quorin {

// Codes with no case here, such as 4 or 8, fall through to "error".
std::string architectureFromCode(int code) {
  switch (code) {
    case 0:
      return "i386";
    case 1:
      return "mips";
    case 2:
      return "alpha";
    case 3:
      return "powerpc";
    case 6:
      return "ia64";
    case 9:
      return "amd64";
    case 10:
      return "ia32_on_win64";
    case 0xFFFF:
      return "unknown";
    default:
      return "error";
  }
}

std::string architectureFromMachine(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return "amd64";
  // Accepts "i386" to "i686": 'i', a digit from 3 to 6, then "86"; "i786" gives "unknown".
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86" && machine[1] >= '3' &&
      machine[1] <= '6') {
    return "i386";
  }
  if (machine == "ia64") return "ia64";
  if (machine.starts_with("mips")) return "mips";
  if (machine.starts_with("alpha")) return "alpha";
  if (machine.starts_with("ppc") || machine.starts_with("powerpc")) return "powerpc";
  return "unknown";
}

std::string osNameFromProductName(const std::string& productName) {
  // "Microsoft " goes before blanks become "_"; "Microsoft Windows XP" gives "windows_xp".
  return toLower(replaceAll(replaceAll(productName, "Microsoft ", ""), " ", "_"));
}

}  // namespace Quorin
