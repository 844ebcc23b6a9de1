// Computer name, local address and proxy setting from the host system.
#include "common/host_query.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace qirn {

std::string ComputerName() {
  char buf[256] = {0};
  // One byte is kept spare, so the zero-filled buffer always ends in a NUL even when the name
  // fills it.
  if (::gethostname(buf, sizeof(buf) - 1) != 0) return "";
  std::string name(buf);
  // Longer names are cut, so a 20-byte name keeps its first 15 bytes.
  if (name.size() > 15) name.resize(15);
  return name;
}

namespace {

// The first IPv4 address of an interface that is up and not the loopback, with its netmask
// (host order); false when there is none.
bool FirstLanAddress(uint32_t& address, uint32_t& mask) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  // The !found test stops the walk at the first match, so address and mask come from the same
  // entry, in the order the system lists them.
  for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    address = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    // An entry without a netmask gets all ones, so LocalNetwork then gives the address itself with
    // "/32".
    mask = a->ifa_netmask == nullptr
               ? 0xFFFFFFFFu
               : ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
    found = true;
  }
  ::freeifaddrs(list);
  return found;
}

std::string AddressText(uint32_t address) {
  // Converted back to network order for inet_ntop. A failed conversion gives "".
  in_addr in{htonl(address)};
  char text[INET_ADDRSTRLEN] = {0};
  return ::inet_ntop(AF_INET, &in, text, sizeof(text)) != nullptr ? text : "";
}

}  // namespace

std::string LocalIpAddress() {
  uint32_t address = 0, mask = 0;
  const std::string found = FirstLanAddress(address, mask) ? AddressText(address) : "";
  return found.empty() ? "127.0.0.1" : found;
}

std::string LocalNetwork() {
  uint32_t address = 0, mask = 0;
  if (!FirstLanAddress(address, mask)) return "";
  return AddressText(address & mask) + "/" + std::to_string(__builtin_popcount(mask));
}

ProxySetting ParseProxyList(std::string_view list, std::string_view scheme) {
  ProxySetting out;
  std::string text(list);
  std::string key = std::string(scheme) + "=";
  // "http=a:80;https=b:443" with scheme "https" leaves "b:443". Text with no "<scheme>=" entry is
  // read whole as one "host:port".
  size_t at = text.find(key);
  if (at != std::string::npos) {
    text = text.substr(at + key.size());
    size_t semi = text.find(';');
    if (semi != std::string::npos) text.resize(semi);
  }
  size_t colon = text.find(':');
  if (colon == std::string::npos) return out;
  out.host = text.substr(0, colon);
  // atoi reads the digits after the first colon. When there are none the port is 0 while the host
  // is still set.
  out.port = std::atoi(text.c_str() + colon + 1);
  return out;
}

namespace {

// The environment is read and changed under one lock, so that the proxy is never read while
// it is being cleared.
std::mutex& EnvironmentLock() {
  // A function-local static shared by EnvironmentValue and ClearSystemProxy.
  static std::mutex mu;
  return mu;
}

// The value of a name in lower case, else in upper case; "" when neither is set.
std::string EnvironmentValue(std::string_view lower_name) {
  std::string upper(lower_name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::lock_guard<std::mutex> lock(EnvironmentLock());
  const char* value = std::getenv(std::string(lower_name).c_str());
  // A lower-case name that is set but empty falls back to the upper-case name.
  if (value == nullptr || *value == 0) value = std::getenv(upper.c_str());
  // The string is built before the lock is released, so a concurrent unsetenv cannot drop the
  // value while it is being copied.
  return value == nullptr ? "" : value;
}

}  // namespace

ProxySetting GetSystemProxy(std::string_view scheme) {
  std::string lower(scheme);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string text = EnvironmentValue(lower + "_proxy");
  if (text.empty()) return {};
  if (text.find('=') != std::string::npos) return ParseProxyList(text, scheme);  // a list
  const size_t scheme_end = text.find("://");
  if (scheme_end != std::string::npos) text = text.substr(scheme_end + 3);
  text = text.substr(0, text.find('/'));
  const size_t at = text.rfind('@');
  if (at != std::string::npos) text = text.substr(at + 1);
  ProxySetting out;
  if (!text.empty() && text[0] == '[') {  // an IPv6 address
    const size_t close = text.find(']');
    // "[::1]:8080" gives host "::1" and port 8080. A closing bracket not followed by ":" gives no
    // proxy.
    if (close == std::string::npos || text.compare(close + 1, 1, ":") != 0) return {};
    out.host = text.substr(1, close - 1);
    out.port = std::atoi(text.c_str() + close + 2);
  } else {
    out = ParseProxyList(text, scheme);
  }
  // An empty host, or a port outside 1 to 65535, gives no proxy. "proxy.local" with no port is one
  // such case.
  if (out.port <= 0 || out.port > 65535 || out.host.empty()) return {};
  return out;
}

ProxySetting ProxyForHost(std::string_view scheme, std::string_view host) {
  std::string name(host);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string list = EnvironmentValue("no_proxy");
  // Starts with one empty entry, and each comma or space opens a new one, so "a, b" gives "a", ""
  // and "b". Entries are lower-cased as they are read.
  std::vector<std::string> entries(1);
  for (char c : list) {
    if (c == ',' || c == ' ') {
      entries.emplace_back();
    } else {
      entries.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  for (std::string& entry : entries) {
    if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
    if (entry == "*" || entry == name) return {};
    // A domain entry must be preceded by a dot in the host: "example.com" matches
    // "api.example.com" but not "badexample.com".
    if (!entry.empty() && name.size() > entry.size() &&
        name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
        name[name.size() - entry.size() - 1] == '.') {
      return {};
    }
  }
  return GetSystemProxy(scheme);
}

bool ClearSystemProxy() {
  std::lock_guard<std::mutex> lock(EnvironmentLock());
  bool was_set = false;
  // These names are unset under the same lock that EnvironmentValue reads under.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
    if (std::getenv(name) != nullptr) {
      was_set = true;
      ::unsetenv(name);
    }
  }
  return was_set;
}

}  // namespace qirn
