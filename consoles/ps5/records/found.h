// The PS5 consoles that answered the LAN search, as the PS5 page's list and the console match read them. Each is
// written as a compact JSON object with every key, in the order of its declaration; a list reply is the compact array
// of them in list order, "[]" when empty: json::to_text(list).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

// In namespace ps5: the PS5 search's list, named as the PS5 side of the program (ps5/ps5_native) names it.
namespace ps5 {

// The state in which a console answered the LAN search.
enum class FoundState { Ready, Standby, Other };

// One PS5 console that answered the LAN search.
struct FoundPs5 {
  std::string host;
  std::string name;
  bool on = false;       // answered ready (switched on)
  bool standby = false;  // answered in standby (rest mode)
  friend bool operator==(const FoundPs5&, const FoundPs5&) = default;
};

FoundPs5 found_ps5(std::string host, std::string name, FoundState state);

const json::Record<FoundPs5>& json_record(const FoundPs5*);

// The first console whose host equals `host` or whose name equals `nickname` (exact bytes), or none. The list is used
// up: the consoles passed over are dropped with it.
std::optional<FoundPs5> find_console_match(std::vector<FoundPs5> found, std::string_view host,
                                           std::string_view nickname);

// The 4-byte items of the first list, then those of the second, each read with its first byte as the most
// significant (an IPv4 address to its number); either list may be absent.
using AddressBytes = std::array<std::uint8_t, 4>;
std::vector<std::uint32_t> collect_state_items(std::optional<std::vector<AddressBytes>> first,
                                               const std::optional<std::vector<AddressBytes>>& second);

// One row that the discovery service reports: three texts, the port and the state byte.
struct DiscoveryRow {
  std::string host;
  std::string name;
  std::string id;
  std::uint16_t port = 0;
  std::uint8_t state = 0;
  friend bool operator==(const DiscoveryRow&, const DiscoveryRow&) = default;
};
// A copy of the rows, in order.
std::vector<DiscoveryRow> collect_discovery_rows(std::span<const DiscoveryRow> rows);

}  // namespace ps5
