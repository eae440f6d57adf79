#include "app_records/lists.h"

#include <algorithm>
#include <tuple>

#include "json/codec.h"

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

namespace tesmir_ps5 {

const json::Record<FoundConsole>& json_record(const FoundConsole*) {
  static const json::Record<FoundConsole> r = json::Record<FoundConsole>("FoundConsole")
                                                  .field("host", &FoundConsole::host)
                                                  .field("name", &FoundConsole::name)
                                                  .field("status", &FoundConsole::status)
                                                  .field("id", &FoundConsole::id);
  return r;
}

std::vector<FoundConsole> found_to_json(std::vector<ps5::FoundPs5> found) {
  std::vector<FoundConsole> out;
  out.reserve(found.size());
  for (ps5::FoundPs5& c : found) {
    out.push_back({std::move(c.host), std::move(c.name), c.on ? "on" : "standby", ""});
  }
  return out;
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace tesmir_ps5

namespace app {

std::string ps5_found_to_string(const std::vector<ps5::FoundPs5>& found) { return json::to_text(found); }

const json::Record<FontInfo>& json_record(const FontInfo*) {
  static const json::Record<FontInfo> r =
      json::Record<FontInfo>("FontInfo").field("name", &FontInfo::name).field("covers", &FontInfo::covers);
  return r;
}

}  // namespace app
