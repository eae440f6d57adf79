// The PC's IPv4 addresses on the local network, in the order the pages hand them out (real adapters before virtual,
// tunnel and mobile-data ones; the one on the default route first), the address a given peer reaches, and the LAN
// page's state with its link and QR code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/types.h"
#include "lan_page/lan_server.h"
#include "status/lan_info.h"

namespace lan_page {

using Ipv4 = std::array<std::uint8_t, 4>;

struct LocalAddress {
  std::string name;  // the adapter's name as the system shows it
  Ipv4 address{};
  std::uint8_t prefix = 0;
  bool operator==(const LocalAddress&) const = default;
};

std::string to_dotted(const Ipv4& a);
std::optional<Ipv4> parse_ipv4(std::string_view text);

// Whether an adapter name is that of a virtual, tunnel, VPN or mobile-data adapter.
bool is_virtual_adapter(std::string_view name);

namespace cmp {
// The key (virtual adapter, off the route), false before true in each.
struct addresses {
  std::optional<Ipv4> route;
  bool operator()(const LocalAddress& a, const LocalAddress& b) const;
};
}  // namespace cmp

// Stable: real adapters first, then within each kind the entry holding the route address first.
void sort_addresses(std::vector<LocalAddress>& list, const std::optional<Ipv4>& route);

// The private addresses (or, without any, the link-local ones), sorted, each address once.
std::vector<LocalAddress> rank_addresses(std::vector<LocalAddress> list, const std::optional<Ipv4>& route);

// The PC's own address on the route toward `target` (no packet is sent); nothing when it cannot be told.
std::optional<Ipv4> route_source_address(const Ipv4& target);

// Where the system's interface list and the route come from; tests may point them elsewhere.
struct AddressSource {
  std::vector<LocalAddress> (*interfaces)() = nullptr;             // the system's, without loopback addresses
  std::optional<Ipv4> (*route_source)(const Ipv4&) = route_source_address;
};
std::vector<LocalAddress> system_interfaces();

std::vector<LocalAddress> local_addresses(const AddressSource& src = {});
std::optional<std::string> primary_address(const AddressSource& src = {});
// `peer` is an IPv4 address, with or without ":port"; anything else gives the primary address.
std::optional<std::string> local_address_for(std::string_view peer, const AddressSource& src = {});

// The QR code of `text` at level M as an SVG picture: black modules on white, a quiet zone of 4 modules, each module
// max(1, ceil(180 / (modules + 8))) pixels, so the picture is at least 180 pixels wide; nothing when it cannot be made.
std::optional<std::string> qr_svg(std::string_view text);

// The LAN page's state: link and QR code while on and listening, the bind error while on and not listening. The
// caller holds the settings lock.
LanInfo info(const config::Config& c, const LanServerState& state, const AddressSource& src = {});

}  // namespace lan_page
