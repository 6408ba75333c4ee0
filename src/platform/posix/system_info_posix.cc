#include <netdb.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/strings.h"
#include "platform/environment.h"
#include "platform/system_info.h"

namespace Quorin {

namespace {

constexpr size_t kMaxHostName = 64;
constexpr char kNoDomain[] = "N/A";

std::atomic<bool> dnsDomain{false};

// PRETTY_NAME of /etc/os-release, without its quotes; empty when absent.
std::string prettyName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    std::string v = trim(line.substr(12));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    return v;
  }
  return {};
}

std::string fullHostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// The domain part of the host's canonical name, empty when the resolver has none.
std::string dnsDomainName(const std::string& host) {
  if (host.empty()) return {};
  std::string canonical = host;
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0 && result) {
    if (result->ai_canonname) canonical = result->ai_canonname;
    freeaddrinfo(result);
  }
  size_t dot = canonical.find('.');
  return dot == std::string::npos ? std::string() : canonical.substr(dot + 1);
}

std::string nisDomain() {
  char buf[256] = {};
  if (getdomainname(buf, sizeof buf - 1) != 0) return {};
  std::string d = buf;
  return d == "(none)" ? std::string() : d;
}

}  // namespace

void getSystemInfo(std::string& domain, std::string& hostName, std::string& architecture,
                   std::string& osName) {
  // The Windows build reads the product name under this root, which leaves it selected;
  // the same root is selected here so later registry reads behave alike.
  selectRootKey("HKEY_LOCAL_MACHINE");

  utsname u{};
  bool haveUname = uname(&u) == 0;
  architecture = haveUname ? architectureFromMachine(u.machine) : "error";

  std::string product = prettyName();
  if (product.empty() && haveUname) product = std::string(u.sysname) + " " + u.release;
  osName = osNameFromProductName(product);

  std::string full = fullHostName();
  // Set to an empty text the variable counts as unset, as on Windows, where setting a
  // variable to nothing removes it: the machine's own name is used.
  if (const char* env = std::getenv("quorin_hostname"); env && *env) {
    hostName = env;
  } else {
    hostName = full.substr(0, full.find('.')).substr(0, kMaxHostName);
  }

  std::string dns = dnsDomainName(full);
  if (!dns.empty() && dns != hostName) {
    domain = dns;
    dnsDomain = true;
    return;
  }
  dnsDomain = false;
  std::string group = nisDomain();
  domain = group.empty() ? kNoDomain : group;
}

bool hasDnsDomain() { return dnsDomain; }

bool isWow64() { return false; }

}  // namespace Quorin
