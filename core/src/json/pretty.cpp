#include "json/pretty.h"

namespace json {

void write_string_field(json::Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void write_bool_field(json::Writer& w, std::string_view key, bool value) {
  w.key(key);
  w.boolean(value);
}

void write_opt_bool_field(json::Writer& w, std::string_view key, std::optional<bool> value) {
  w.key(key);
  if (value) w.boolean(*value);
  else w.null();
}

void write_u16_field(json::Writer& w, std::string_view key, std::uint16_t value) {
  w.key(key);
  w.u64(value);
}

void write_u32_field(json::Writer& w, std::string_view key, std::uint32_t value) {
  w.key(key);
  w.u64(value);
}

void write_u64_field(json::Writer& w, std::string_view key, std::uint64_t value) {
  w.key(key);
  w.u64(value);
}

void write_f64_field(json::Writer& w, std::string_view key, double value) {
  w.key(key);
  w.f64(value);
}

}  // namespace json
