// Small questions to the host system: the computer's name, its local IP address and the proxy
// setting for a scheme.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

// The computer's network name, at most 15 bytes.
std::string ComputerName();
// The first IPv4 address of an interface that is up and not the loopback; "127.0.0.1" when none.
std::string LocalIpAddress();
// The network of that address by its interface's netmask, as "a.b.c.d/n"; "" when none.
std::string LocalNetwork();

struct ProxySetting {
  std::string host;  // empty when there is none
  int port = 0;
};
// Reads a proxy list of "scheme=host:port" entries separated by ";", or one "host:port".
ProxySetting ParseProxyList(std::string_view list, std::string_view scheme);
// The system's proxy for the scheme: the environment's "<scheme>_proxy" (or upper case), an
// address "[<scheme>://][<user>[:<password>]@]<host>:<port>[/]" or a list of the form above;
// none when unset or without a port.
ProxySetting GetSystemProxy(std::string_view scheme);
// The proxy a request to the host goes through: GetSystemProxy of the scheme, unless the
// environment's "no_proxy" (or upper case) names the host ("*", the host itself, or a domain
// it lies in, with or without a leading dot).
ProxySetting ProxyForHost(std::string_view scheme, std::string_view host);
// Drops "http_proxy", "https_proxy" and their upper-case forms from this process's
// environment; true when one of them was set.
bool ClearSystemProxy();

// The server has no windows: no component of any class is ever open.
inline bool HasComponentOfClass(std::string_view) { return false; }

}  // namespace qirn
