// The start-up's advice on reaching the server from other computers, for this system.
#include "server/window/reach_advice.h"

#include <arpa/inet.h>
#include <unistd.h>

#include "common/cp936.h"
#include "common/host_query.h"

namespace qirn {
namespace {

const std::string kOnlyHere = G("只在本机地址");
const std::string kOnlyHereEnd =
    G("上服务，其他电脑不能访问（要让局域网访问，启动时不用 --bind，或用 --bind 0.0.0.0）");
const std::string kLetThrough = G("其他电脑访问本服务器，要在防火墙中放行TCP端口");
const std::string kTrustedOnly = G("，只对可信的局域网开放");
const std::string kFirewallLine = G("本机防火墙");
const std::string kNoFirewall =
    G("本机没有防火墙程序（ufw、firewalld、nftables、iptables），不用在本机放行；"
      "云服务器还要在其安全组中放行这些端口");

// Any address starting with "127." counts, as does "localhost"; "::1" matches only in exactly that
// spelling.
bool IsLoopback(std::string_view address) {
  return address.rfind("127.", 0) == 0 || address == "localhost" || address == "::1";
}

// Example: {80, 8008, 8009, 8010} with "," gives "80,8008,8009,8010", with no separator before the
// first port.
std::string Joined(const std::array<int, 4>& ports, std::string_view separator) {
  std::string out;
  for (int port : ports) {
    if (!out.empty()) out += separator;
    out += std::to_string(port);
  }
  return out;
}

}  // namespace

std::string ServedAddress(std::string_view bind_address) {
  // inet_pton needs a NUL-terminated string, hence the copy.
  const std::string bound(bind_address);
  in_addr v4{};
  in6_addr v6{};
  const bool any = bound.empty() ||
                   (::inet_pton(AF_INET, bound.c_str(), &v4) == 1 && v4.s_addr == INADDR_ANY) ||
                   (::inet_pton(AF_INET6, bound.c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6));
  return any ? LocalIpAddress() : bound;
}

std::string LinkHost(std::string_view address) {
  // Any colon marks IPv6, so "fe80::1" becomes "[fe80::1]" and a following ":port" can be told
  // apart from it.
  if (address.find(':') == std::string_view::npos) return std::string(address);
  return "[" + std::string(address) + "]";
}

Firewall InstalledFirewall() {
  // Looks only in these four folders for an executable file (access with X_OK), not along PATH.
  auto installed = [](const char* program) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
      if (::access((std::string(folder) + program).c_str(), X_OK) == 0) return true;
    }
    return false;
  };
  // The order decides when several are installed: ufw first, then firewall-cmd, nft and iptables.
  if (installed("ufw")) return Firewall::kUfw;
  if (installed("firewall-cmd")) return Firewall::kFirewalld;
  if (installed("nft")) return Firewall::kNftables;
  if (installed("iptables")) return Firewall::kIptables;
  return Firewall::kNone;
}

TextList ReachAdvice(const std::array<int, 4>& ports, std::string_view bind_address,
                     Firewall firewall, std::string_view network) {
  // Loopback is tested on the raw bind address, so an empty or wildcard bind goes on to the port
  // advice.
  if (IsLoopback(bind_address)) return {kOnlyHere + std::string(bind_address) + kOnlyHereEnd};
  const std::string list = Joined(ports, ",");
  const std::string net(network);
  std::string how;
  // Each case builds one shell line; ufw, nftables and iptables limit the source to `network` when
  // it is known, while firewalld opens the ports to every source.
  switch (firewall) {
    case Firewall::kUfw:
      how = "ufw: sudo ufw allow proto tcp" + (net.empty() ? "" : " from " + net) +
            " to any port " + list;
      break;
    case Firewall::kFirewalld: {
      std::string adds;
      // firewalld takes one --add-port per port, and --permanent rules apply only after --reload,
      // hence the chained second command.
      for (int port : ports) adds += " --add-port=" + std::to_string(port) + "/tcp";
      how = "firewalld: sudo firewall-cmd --permanent" + adds + " && sudo firewall-cmd --reload";
      break;
    }
    case Firewall::kNftables:
      how = "nftables: sudo nft add rule inet filter input" +
            (net.empty() ? "" : " ip saddr " + net) + " tcp dport { " + Joined(ports, ", ") +
            " } accept";
      break;
    case Firewall::kIptables:
      how = "iptables: sudo iptables -A INPUT -p tcp" + (net.empty() ? "" : " -s " + net) +
            " -m multiport --dports " + list + " -j ACCEPT";
      break;
    case Firewall::kNone:
      break;
  }
  // Always two lines here: the ports to open, then either the command or the no-firewall note when
  // no command was built.
  return {kLetThrough + list + kTrustedOnly, how.empty() ? kNoFirewall : kFirewallLine + how};
}

}  // namespace qirn
