/*
 * Finds the IPv4 address under which other devices on the local network can reach this machine,
 * and builds the page's URL and QR code from it. Interface entries and the route's source address
 * come from AddressSource, then are filtered, ordered and stripped of duplicates, so the front of
 * the list is the best candidate. With a known peer, an address on the peer's own subnet is looked
 * for first, and the general choice is the fallback. An Ipv4 holds its octets in written order;
 * subnet tests first turn it into a host-order integer.
 */
#include "lan_page/addresses.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <qrencode.h>
#include <sys/socket.h>
#include <unistd.h>

#include "text/text.h"

namespace lan_page {

namespace {

std::uint32_t as_u32(const Ipv4& a) {
  // The first octet lands in the top byte, so 10, 0, 0, 5 becomes 0x0A000005 and a prefix mask
  // covers the leading bits.
  return (std::uint32_t(a[0]) << 24) | (std::uint32_t(a[1]) << 16) | (std::uint32_t(a[2]) << 8) | a[3];
}

bool is_private(const Ipv4& a) {
  // The 172 block spans second octets 16 to 31: 20 & 0xF0 is 16 and matches, 32 & 0xF0 is 32 and
  // does not.
  return a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168);
}

bool is_link_local(const Ipv4& a) { return a[0] == 169 && a[1] == 254; }

Ipv4 from_in_addr(const in_addr& in) {
  Ipv4 a;
  // s_addr is in network byte order, so its bytes in memory already run from first to last octet
  // and need no swap.
  std::memcpy(a.data(), &in.s_addr, 4);
  return a;
}

constexpr Ipv4 kPublicProbe{8, 8, 8, 8};

}  // namespace

std::string to_dotted(const Ipv4& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string s(text);
  in_addr in{};
  if (inet_pton(AF_INET, s.c_str(), &in) != 1) return std::nullopt;
  return from_in_addr(in);
}

bool is_virtual_adapter(std::string_view name) {
  std::string lower(name);
  // Lower-cases ASCII letters only, independent of the locale, to match the lower-case tables
  // below.
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  // Matched at the start only: "br-" catches a name like "br-lan" but not "br0". The second table
  // matches anywhere in the name.
  static constexpr std::string_view kStarts[] = {"rmnet", "ccmni", "pdp_ip", "v4-",  "clat",   "utun",
                                                 "tun",   "tap",   "ipsec",  "ppp",  "wg",     "docker",
                                                 "br-",   "veth",  "virbr",  "vboxnet", "vmnet"};
  static constexpr std::string_view kContains[] = {"vethernet", "virtualbox", "vmware", "hyper-v",
                                                   "wsl",       "tailscale",  "zerotier", "vpn"};
  for (auto s : kStarts) {
    if (lower.starts_with(s)) return true;
  }
  for (auto s : kContains) {
    if (lower.find(s) != std::string::npos) return true;
  }
  return false;
}

bool cmp::addresses::operator()(const LocalAddress& a, const LocalAddress& b) const {
  auto key = [this](const LocalAddress& e) {
    // false sorts before true, so physical adapters lead and the route's address comes first
    // within each group. A virtual adapter that carries the route, (true, false), still ranks
    // behind a physical one that does not, (false, true).
    return std::pair{is_virtual_adapter(e.name), !(route && *route == e.address)};
  };
  return key(a) < key(b);
}

void sort_addresses(std::vector<LocalAddress>& list, const std::optional<Ipv4>& route) {
  // Stable, so entries with equal keys keep the order in which the interfaces were listed.
  std::stable_sort(list.begin(), list.end(), cmp::addresses{route});
}

std::vector<LocalAddress> rank_addresses(std::vector<LocalAddress> list, const std::optional<Ipv4>& route) {
  std::vector<LocalAddress> kept;
  for (const auto& e : list) {
    if (is_private(e.address)) kept.push_back(e);
  }
  // Link-local addresses count only when there is no private one. Public addresses are dropped in
  // either case, so the result can be empty for a non-empty input.
  if (kept.empty()) {
    for (const auto& e : list) {
      if (is_link_local(e.address)) kept.push_back(e);
    }
  }
  // Sorting before removing duplicates makes the best-ranked entry survive when two adapters share
  // an address.
  sort_addresses(kept, route);
  std::vector<LocalAddress> out;
  for (auto& e : kept) {
    bool seen = std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.address == e.address; });
    if (!seen) out.push_back(std::move(e));
  }
  return out;
}

// Connecting a UDP socket sends no packet; it only makes the kernel choose a route and a source
// address, which getsockname then reads. Any failing step gives no value, and the socket is closed
// on both outcomes.
std::optional<Ipv4> route_source_address(const Ipv4& target) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<Ipv4> out;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(80);
  std::memcpy(&to.sin_addr.s_addr, target.data(), 4);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
      local.sin_addr.s_addr != 0) {
    out = from_in_addr(local.sin_addr);
  }
  ::close(fd);
  return out;
}

std::vector<LocalAddress> system_interfaces() {
  std::vector<LocalAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may have no address at all, and ifa_addr is null then.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    Ipv4 a = from_in_addr(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
    if (a[0] == 127) continue;
    std::uint8_t prefix = 0;
    if (i->ifa_netmask) {
      std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
      prefix = static_cast<std::uint8_t>(__builtin_popcount(mask));
    }
    out.push_back({i->ifa_name ? i->ifa_name : "", a, prefix});
  }
  ::freeifaddrs(list);
  return out;
}

std::vector<LocalAddress> local_addresses(const AddressSource& src) {
  auto list = src.interfaces ? src.interfaces() : system_interfaces();
  // Unlike interfaces, an unset route_source has no system fallback here; the ranking then goes by
  // adapter kind alone.
  auto route = src.route_source ? src.route_source(kPublicProbe) : std::nullopt;
  return rank_addresses(std::move(list), route);
}

std::optional<std::string> primary_address(const AddressSource& src) {
  auto list = local_addresses(src);
  if (!list.empty()) return to_dotted(list.front().address);
  // Reached only when ranking kept nothing. The route's address is not filtered, so it may be a
  // public one.
  auto route = src.route_source ? src.route_source(kPublicProbe) : std::nullopt;
  if (route) return to_dotted(*route);
  return std::nullopt;
}

std::optional<std::string> local_address_for(std::string_view peer, const AddressSource& src) {
  std::string_view t = text::trim(peer);
  auto addr = parse_ipv4(t);
  // The whole text is tried first, then the part before a final colon if only digits follow it.
  // Host names and IPv6 peers fail both attempts and get the primary address.
  if (!addr) {
    auto colon = t.rfind(':');
    if (colon != std::string_view::npos) {
      std::string_view port = t.substr(colon + 1);
      bool digits = !port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (digits) addr = parse_ipv4(t.substr(0, colon));
    }
  }
  if (!addr) return primary_address(src);
  std::uint32_t p = as_u32(*addr);
  for (const auto& e : local_addresses(src)) {
    if (e.prefix == 0) return to_dotted(e.address);
    // Prefix 24 gives ~0x000000FF, that is 0xFFFFFF00. Prefix 32 is handled apart because shifting
    // a 32-bit value by 32 is undefined.
    std::uint32_t mask = e.prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> e.prefix);
    if ((p & mask) == (as_u32(e.address) & mask)) return to_dotted(e.address);
  }
  // The peer is on none of the listed subnets, so the route towards it decides, but only if its
  // source address is private or link-local.
  auto route = src.route_source ? src.route_source(*addr) : std::nullopt;
  if (route && (is_private(*route) || is_link_local(*route))) return to_dotted(*route);
  return primary_address(src);
}

std::optional<std::string> qr_svg(std::string_view text) {
  std::string data(text);
  // Version 0 lets the library pick the smallest symbol that fits. A failed encoding returns null,
  // which the check below turns into no value.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  const int modules = code->width;
  // Rounds 180 / (modules + 8) up to whole pixels per module; the 8 is a margin of four modules on
  // each side. For 25 modules, 212 / 33 gives 6 and an image of 198 pixels.
  const int s = std::max(1, (180 + modules + 8 - 1) / (modules + 8));
  const int size = (modules + 8) * s;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(size) + "\" height=\"" +
                    std::to_string(size) + "\" viewBox=\"0 0 " + std::to_string(size) + " " + std::to_string(size) +
                    "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>"
                    "<path fill=\"#000\" d=\"";
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // Only the lowest bit tells dark from light; the other bits describe the module's role in
      // the symbol.
      if (code->data[y * modules + x] & 1) {
        // Each dark module becomes a closed square, shifted by the margin: at scale 6 the top left
        // one is "M24 24h6v6h-6z".
        svg += "M" + std::to_string((x + 4) * s) + " " + std::to_string((y + 4) * s) + "h" + std::to_string(s) + "v" +
               std::to_string(s) + "h-" + std::to_string(s) + "z";
      }
    }
  }
  svg += "\"/></svg>";
  return svg;
}

LanInfo info(const config::Config& c, const LanServerState& state, const AddressSource& src) {
  LanInfo out;
  out.enabled = c.lan_page;
  // Loaded once, so that both branches below act on the same state even if the server starts or
  // stops meanwhile.
  out.running = state.running.load(std::memory_order_relaxed);
  if (out.enabled && out.running) {
    if (auto address = primary_address(src)) {
      out.url = "http://" + *address + ":" + std::to_string(c.lan_port) + "/";
      // The QR code can be absent while the URL is set, as encoding may fail on its own.
      out.qr = qr_svg(*out.url);
    }
  }
  if (out.enabled && !out.running) out.error = state.error.get();
  return out;
}

}  // namespace lan_page
