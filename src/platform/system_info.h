// Which machine produced the data: host name, domain, processor architecture and
// operating-system name, as the collector records them in its data logs and product names.
#pragma once

#include <string>

namespace Quorin {

// Fills the four texts. Host name: $quorin_hostname when set, else the computer's short
// name (up to 64 characters), else empty. Domain: the DNS domain when it is known and
// differs from the host name (then hasDnsDomain() becomes true), else the workgroup (NIS
// domain on POSIX) when the system reports one, else "N/A". Architecture: "i386",
// "mips", "alpha", "powerpc", "ia64", "amd64", "ia32_on_win64", "unknown" or "error".
// Operating system: the product name with "Microsoft " removed, blanks as "_", lower-cased
// (on POSIX the PRETTY_NAME of /etc/os-release, else the kernel's name and release).
// Selects the registry root "HKEY_LOCAL_MACHINE" as a side effect. Never throws.
void getSystemInfo(std::string& domain, std::string& hostName, std::string& architecture,
                   std::string& osName);

// True after getSystemInfo when the domain came from the DNS domain name.
bool hasDnsDomain();

// True when this 32-bit program runs on 64-bit Windows; computed once. Always false on
// POSIX.
bool isWow64();

// The architecture text for a processor-architecture code of the Windows system
// information (0 "i386" ... 9 "amd64", 10 "ia32_on_win64", 0xFFFF "unknown", else "error").
std::string architectureFromCode(int code);
// The architecture text for a POSIX machine name (uname's "machine").
std::string architectureFromMachine(const std::string& machine);
// A product name as the operating-system name: every "Microsoft " removed, every blank
// replaced by "_", lower-cased.
std::string osNameFromProductName(const std::string& productName);

}  // namespace Quorin
