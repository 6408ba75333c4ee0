// Which machine this is, from the system: the native processor architecture (also for a
// 32-bit program on 64-bit Windows), the product name from the registry or, failing that,
// a name made from the version numbers, the NetBIOS computer name, and the DNS domain or
// workgroup. Functions that older systems lack are looked up at run time.
#include <windows.h>
// After windows.h, which it needs.
#include <lm.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/system_info.h"

namespace Quorin {

namespace {

constexpr char kNoDomain[] = "N/A";
constexpr std::size_t kMaxHostName = 64;
// The exit code of a program started on a system outside the NT family.
constexpr int kNotNtExitCode = 1005;

std::atomic<bool> dnsDomain{false};

template <typename Function>
Function kernelFunction(const char* name) {
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (!kernel) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel, name)));
}

std::string architecture() {
  using NativeInfo = void(WINAPI*)(LPSYSTEM_INFO);
  SYSTEM_INFO info{};
  if (auto native = kernelFunction<NativeInfo>("GetNativeSystemInfo")) {
    native(&info);
  } else {
    ::GetSystemInfo(&info);
  }
  return architectureFromCode(info.wProcessorArchitecture);
}

// The name made from the version numbers, for a system whose registry has no product
// name.
std::string versionName(const std::string& arch) {
  OSVERSIONINFOEXA v{};
  v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const BOOL ok = ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v));
#pragma GCC diagnostic pop
  if (ok && v.dwPlatformId != VER_PLATFORM_WIN32_NT) std::exit(kNotNtExitCode);
  if (!ok) return "Windows";
  const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
  const bool workstation = v.wProductType == VER_NT_WORKSTATION;
  const std::string m = std::to_string(minor);
  std::string name = "Windows ";
  if (major == 3 || major == 4) return name + "NT " + std::to_string(major) + m;
  if (major == 5 && minor <= 2) {
    if (minor == 0) return name + "2000";
    if (minor == 1) return name + "XP";
    if (::GetSystemMetrics(SM_SERVERR2) != 0) {
      name += "Server 2003 R2";
    } else if (v.wSuiteMask & VER_SUITE_STORAGE_SERVER) {
      name += "Storage Server 2003";
    } else if (workstation && arch == "amd64") {
      name += "XP x64";
    } else {
      name += "Server 2003";
    }
    if (!workstation && arch == "ia64") name += " ia64";
    if (!workstation && arch == "amd64") name += " x64";
    return name;
  }
  if (major == 6 && minor <= 2) {
    static constexpr const char* kWorkstation[] = {"Vista", "7", "8"};
    static constexpr const char* kServer[] = {"Server 2008", "Server 2008 R2", "Server 2012"};
    name += workstation ? kWorkstation[minor] : kServer[minor];
    if (arch == "amd64") name += " x64";
    if (arch == "ia64") name += " ia64";
    return name;
  }
  return name + std::to_string(major) + " " + m;
}

std::string computerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameA(name, &size)) return {};
  return std::string(name, size).substr(0, kMaxHostName);
}

std::string dnsDomainName() {
  DWORD size = 0;
  ::GetComputerNameExA(ComputerNameDnsDomain, nullptr, &size);
  if (size == 0) return {};
  std::string buffer(size, '\0');
  if (!::GetComputerNameExA(ComputerNameDnsDomain, buffer.data(), &size)) return {};
  buffer.resize(size);
  return buffer;
}

// The workgroup or NetBIOS domain the workstation belongs to, empty when unknown.
std::string lanGroup() {
  LPBYTE buffer = nullptr;
  if (::NetWkstaGetInfo(nullptr, 100, &buffer) != NERR_Success || !buffer) return {};
  std::string group;
  const wchar_t* wide = reinterpret_cast<WKSTA_INFO_100*>(buffer)->wki100_langroup;
  if (wide) {
    int n = ::WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
      group.resize(static_cast<std::size_t>(n));
      ::WideCharToMultiByte(CP_ACP, 0, wide, -1, group.data(), n, nullptr, nullptr);
      group.resize(static_cast<std::size_t>(n - 1));
    }
  }
  ::NetApiBufferFree(buffer);
  return group;
}

}  // namespace

void getSystemInfo(std::string& domain, std::string& hostName, std::string& arch,
                   std::string& osName) {
  selectRootKey("HKEY_LOCAL_MACHINE");
  arch = architecture();

  RegistryValue product;
  if (registryQueryValue("HKEY_LOCAL_MACHINE", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         "ProductName", product) == kRegistryOk &&
      product.type != RegistryType::kDword && product.type != RegistryType::kOther &&
      !product.text.empty()) {
    osName = osNameFromProductName(product.text);
  } else {
    osName = versionName(arch);
  }

  // Set to an empty text the variable counts as unset.
  if (const char* env = std::getenv("quorin_hostname"); env && *env) {
    hostName = env;
  } else {
    hostName = computerName();
  }

  std::string dns = dnsDomainName();
  if (!dns.empty() && dns != hostName) {
    domain = dns;
    dnsDomain = true;
    return;
  }
  dnsDomain = false;
  std::string group = lanGroup();
  domain = group.empty() ? kNoDomain : group;
}

bool hasDnsDomain() { return dnsDomain; }

bool isWow64() {
  static const bool wow64 = [] {
    using IsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto query = kernelFunction<IsWow64>("IsWow64Process");
    BOOL result = FALSE;
    return query && query(::GetCurrentProcess(), &result) && result;
  }();
  return wow64;
}

}  // namespace Quorin
