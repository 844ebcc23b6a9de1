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
#include <string>

namespace qirn {

std::string ComputerName() {
  char buf[256] = {0};
  if (::gethostname(buf, sizeof(buf) - 1) != 0) return "";
  std::string name(buf);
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
  for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    address = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    mask = a->ifa_netmask == nullptr
               ? 0xFFFFFFFFu
               : ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
    found = true;
  }
  ::freeifaddrs(list);
  return found;
}

std::string AddressText(uint32_t address) {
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
  size_t at = text.find(key);
  if (at != std::string::npos) {
    text = text.substr(at + key.size());
    size_t semi = text.find(';');
    if (semi != std::string::npos) text.resize(semi);
  }
  size_t colon = text.find(':');
  if (colon == std::string::npos) return out;
  out.host = text.substr(0, colon);
  out.port = std::atoi(text.c_str() + colon + 1);
  return out;
}

ProxySetting GetSystemProxy(std::string_view scheme) {
  std::string lower(scheme), upper(scheme);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* value = std::getenv((lower + "_proxy").c_str());
  if (value == nullptr || *value == 0) value = std::getenv((upper + "_PROXY").c_str());
  if (value == nullptr || *value == 0) return {};
  std::string list(value);
  for (std::string_view prefix : {"http://", "https://"}) {
    if (list.rfind(prefix, 0) == 0) list = list.substr(prefix.size());
  }
  while (!list.empty() && list.back() == '/') list.pop_back();
  return ParseProxyList(list, scheme);
}

}  // namespace qirn
