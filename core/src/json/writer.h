// JSON writers: compact text (event payloads, replies, memory lines) and pretty text (config.json, tvs.json).
//
// Forms written:
//  * strings: "\"" and "\\" escaped, U+0008/09/0A/0C/0D as \b \t \n \f \r, other bytes below 0x20 as \u00xx
//    (lower-case hex); everything else, U+007F and non-ASCII included, unchanged as UTF-8;
//  * integers as plain decimal digits;
//  * floats in the shortest form that reads back to the same double: plain decimal with ".0" on whole numbers
//    ("26.0", "0.65", "1000000000000000.0", "0.0001") when the decimal exponent e of the leading digit is within
//    -5 <= e < 16, otherwise with an exponent and no "+" or leading zeros ("1e16", "1.5e20", "1e-7", "-2.5e-300");
//    a float that is not finite is written as null.
//
// Pretty text follows the member rule: the first member of an object (or element of an array) is preceded by a line
// feed, every later one by "," and a line feed; then the indent unit once per open level, the key, ": " and the value.
// An object or array that received members closes on its own line at the indent of the level that opened it; an
// empty one is written "{}" / "[]".
//
//   std::string out;
//   json::Writer w = json::Writer::pretty(out);
//   w.begin_object();
//   json::write_string_field(w, "window_title", cfg.window_title);   // json/pretty.h
//   w.key("style"); config::write_style_object(w, cfg.style);
//   w.end_object();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

namespace json {

// Compact text of a value: no white space between tokens.
std::string to_string(const Value& v);
void write_compact(std::string& out, const Value& v);
// Pretty text of a value with an indent unit of two spaces.
std::string to_pretty_string(const Value& v);

// Appends a JSON string (quotes and escapes).
void append_string(std::string& out, std::string_view s);
// Appends the shortest form of a finite double (see above); "null" when not finite.
void append_f64(std::string& out, double v);
std::string format_f64(double v);

class Writer {
 public:
  // Empty indent: compact. Otherwise pretty with that indent unit.
  explicit Writer(std::string& out, std::string_view indent = {}) noexcept : out(out), indent(indent) {}
  static Writer compact(std::string& out) noexcept { return Writer(out); }
  static Writer pretty(std::string& out, std::string_view indent = "  ") noexcept { return Writer(out, indent); }

  // ---- Structure ----
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Starts the next member of the open object: separator, indent, the key as a JSON string and ": " (":" compact).
  void key(std::string_view k);
  // Starts the next element of the open array: separator and indent.
  void element();

  // ---- Values (after key() or element(), or at the top) ----
  void null();
  void boolean(bool b);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);
  void string(std::string_view s);
  void value(const Value& v);  // a whole value, in this writer's form

  bool is_pretty() const noexcept { return !indent.empty(); }

  // The writer's state: output text, indent unit, current depth, and whether the object or array being written
  // already has a member.
  std::string& out;
  std::string_view indent;
  std::size_t depth = 0;
  bool has_value = false;

 private:
  void separator();
};

}  // namespace json
