// The list records that answer the web interface's pickers: the client program's console list and the fonts (the PS5
// search's entries are ps5/records/found.h, the monitor and window entries capture's, capture/windows.h; the TV
// entries tv/records.h). Each is written as a compact JSON object with every key, in the order of its declaration; a
// list reply is the compact array of them in list order, "[]" when empty: json::to_text(list).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "ps5/records/found.h"

// In namespace tesmir_ps5: the client's console list, named as its owner app/src/tesmir_ps5 names it.
namespace tesmir_ps5 {

// A PS5 found for the remote-play client program: {host, name, status, id}.
struct FoundConsole {
  std::string host;
  std::string name;
  std::string status;  // "on" when the console answered as awake, else "standby"
  std::string id;      // always empty
  friend bool operator==(const FoundConsole&, const FoundConsole&) = default;
};
const json::Record<FoundConsole>& json_record(const FoundConsole*);

// One FoundConsole per console, in order; the list is used up.
std::vector<FoundConsole> found_to_json(std::vector<ps5::FoundPs5> found);

// Each byte as two lower-case hexadecimal digits.
std::string hex_bytes(std::span<const std::uint8_t> bytes);

}  // namespace tesmir_ps5

// In namespace app: the pickers' lists, named as its owner app/src/app names it.
namespace app {

// The reply of ps5_find: the consoles as {"host", "name", "on", "standby"}, "[]" when none answered.
std::string ps5_found_to_string(const std::vector<ps5::FoundPs5>& found);

// One entry of list_fonts: the family and the language codes whose sample text it can show.
struct FontInfo {
  std::string name;
  std::vector<std::string> covers;
  friend bool operator==(const FontInfo&, const FontInfo&) = default;
};
const json::Record<FontInfo>& json_record(const FontInfo*);

}  // namespace app
