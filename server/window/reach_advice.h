// What the start-up tells the operator about reaching the server from other computers on this
// system: the TCP ports to let through, in the terms of the firewall program installed here.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "common/text.h"

namespace qirn {

enum class Firewall { kNone, kUfw, kFirewalld, kNftables, kIptables };

// The firewall program that manages this computer's rules: ufw or firewalld when installed
// (they are the front ends), else nft or iptables.
Firewall InstalledFirewall();

// The address other computers are told to reach the servers at: with a wildcard bind
// ("0.0.0.0", "::", none) this computer's LAN address; with any other the address bound, the
// only one the servers answer on.
std::string ServedAddress(std::string_view bind_address);
// An address as the host of a link: an IPv6 address in square brackets.
std::string LinkHost(std::string_view address);

// The advice lines (system text): with the servers bound to a loopback address, that no other
// computer reaches them; else the ports (80, 8008, 8009, 8010 as bound) to let through for the
// trusted local network `network` ("a.b.c.d/n"; "" when unknown), and how, with `firewall`.
TextList ReachAdvice(const std::array<int, 4>& ports, std::string_view bind_address,
                     Firewall firewall, std::string_view network);

}  // namespace qirn
