// The short LAN search that comes before a client start: for a moment the discovery request goes to the broadcast
// address and to the console's last known address, and every PS5 that answers is listed once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesmir_ps5 {

struct DiscoveredConsole {
  std::string host;    // the sender's IPv4 address
  std::string name;    // "host-name", "PS5" when absent or empty
  std::string status;  // "on" (" 200") or "standby" (" 620")
  std::string id;      // "host-id", or empty
  friend bool operator==(const DiscoveredConsole&, const DiscoveredConsole&) = default;
};

// The discovery request, 59 bytes, lines ended by LF.
inline constexpr std::string_view kSearchRequest =
    "SRCH * HTTP/1.1\ndevice-discovery-protocol-version:00030010\n";

struct SearchLimits {
  std::chrono::milliseconds span{1500};    // the whole search
  std::chrono::milliseconds resend{600};   // between sends of the request
  std::chrono::milliseconds read{200};     // the longest wait for one answer
  std::uint16_t port = 9302;
  std::string broadcast = "255.255.255.255";
};

// One answer from `host`: none when its status line holds neither " 200" nor " 620", or its "host-type" is not
// "ps5" in any letter case.
std::optional<DiscoveredConsole> parse_answer(std::string_view datagram, std::string host);

// The PS5s that answered, in the order of their first answers. `known` gets the request too when it is a dotted IPv4
// address. Blocks for about the search span; a socket that cannot be opened gives an empty list.
std::vector<DiscoveredConsole> search_consoles(std::string_view known, const SearchLimits& limits = {});

}  // namespace tesmir_ps5
