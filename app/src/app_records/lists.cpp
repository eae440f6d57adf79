/*
 * Prepares the lists behind the interface's pickers. Search results are converted to the client's
 * console entries, and the static records fix the key names and their order for the JSON writer.
 */
#include "app_records/lists.h"

#include <algorithm>
#include <tuple>

#include "json/codec.h"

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
    // The texts are moved out, which is why the loop takes a non-const reference to a list passed
    // by value.
    out.push_back({std::move(c.host), std::move(c.name), c.on ? "on" : "standby", ""});
  }
  return out;
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // Leading zeros are kept, so 0x0F gives "0f" and the result is exactly twice as long as the
    // input.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace tesmir_ps5

namespace app {

// Uses the record of FoundPs5 itself, so its keys differ from those of FoundConsole.
std::string ps5_found_to_string(const std::vector<ps5::FoundPs5>& found) { return json::to_text(found); }

const json::Record<FontInfo>& json_record(const FontInfo*) {
  static const json::Record<FontInfo> r =
      json::Record<FontInfo>("FontInfo").field("name", &FontInfo::name).field("covers", &FontInfo::covers);
  return r;
}

}  // namespace app
