#include "ps5/records/found.h"

#include <algorithm>
#include <tuple>

namespace ps5 {

FoundPs5 found_ps5(std::string host, std::string name, FoundState state) {
  return FoundPs5{std::move(host), std::move(name), state == FoundState::Ready, state == FoundState::Standby};
}

const json::Record<FoundPs5>& json_record(const FoundPs5*) {
  static const json::Record<FoundPs5> r = json::Record<FoundPs5>("FoundPs5")
                                              .field("host", &FoundPs5::host)
                                              .field("name", &FoundPs5::name)
                                              .field("on", &FoundPs5::on)
                                              .field("standby", &FoundPs5::standby);
  return r;
}

std::optional<FoundPs5> find_console_match(std::vector<FoundPs5> found, std::string_view host,
                                           std::string_view nickname) {
  for (FoundPs5& c : found) {
    if (c.host == host || c.name == nickname) return std::move(c);
  }
  return std::nullopt;
}

std::vector<std::uint32_t> collect_state_items(std::optional<std::vector<AddressBytes>> first,
                                               const std::optional<std::vector<AddressBytes>>& second) {
  std::vector<std::uint32_t> out;
  auto add = [&](const std::vector<AddressBytes>& items) {
    for (const AddressBytes& b : items) {
      out.push_back((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3]);
    }
  };
  if (first) add(*first);
  if (second) add(*second);
  return out;
}

std::vector<DiscoveryRow> collect_discovery_rows(std::span<const DiscoveryRow> rows) {
  return std::vector<DiscoveryRow>(rows.begin(), rows.end());
}

}  // namespace ps5
