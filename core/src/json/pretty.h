// Generic field writers of pretty settings text (config.json, tvs.json).
//
// Each appends one member to the object being written by `w`, by the member rule of json::Writer: "\n" before the
// first member and ",\n" before every later one, the indent unit once per open level, the key as a JSON string, ": "
// and the value. The order of the members is the caller's. Writing to a string cannot fail.
//
//   std::string out;
//   json::Writer w = json::Writer::pretty(out);
//   w.begin_object();
//   json::write_string_field(w, "window_title", "Game");
//   json::write_u16_field(w, "lan_port", 8791);
//   json::write_f64_field(w, "font_size", 26.0);
//   w.end_object();
//   // {\n  "window_title": "Game",\n  "lan_port": 8791,\n  "font_size": 26.0\n}
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/writer.h"

namespace json {

void write_string_field(json::Writer& w, std::string_view key, std::string_view value);
void write_bool_field(json::Writer& w, std::string_view key, bool value);
void write_opt_bool_field(json::Writer& w, std::string_view key, std::optional<bool> value);  // null when unset
void write_u16_field(json::Writer& w, std::string_view key, std::uint16_t value);
void write_u32_field(json::Writer& w, std::string_view key, std::uint32_t value);
void write_u64_field(json::Writer& w, std::string_view key, std::uint64_t value);
void write_f64_field(json::Writer& w, std::string_view key, double value);  // null when not finite

}  // namespace json
