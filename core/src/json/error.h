// Errors of the JSON reader and of the record readers, and the "found ..." descriptions they use.
//
// An error is one text. Errors found while reading JSON text carry the 1-based line and the column (in bytes) where
// reading stopped and print as "<message> at line L column C"; errors found while reading a parsed json::Value carry
// no position and print as the bare message.
//
//   json::Result<config::Style> r = json::from_text<config::Style>(text);
//   if (!r) log(r.error().text());      // e.g. "invalid type: null, expected f64 at line 1 column 18"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.h"

namespace json {

class Value;

struct Error {
  std::string message;
  std::size_t line = 0;  // 1-based; 0 when the error has no position
  std::size_t column = 0;

  bool has_position() const noexcept { return line != 0; }
  // The message, with " at line L column C" when the error has a position.
  std::string text() const;
  friend bool operator==(const Error&, const Error&) = default;
};

// "found" descriptions: null, boolean `true`, integer `5`, floating point `16.0`, string "abc", sequence, map.
std::string describe(const Value& v);
std::string describe_u64(std::uint64_t v);
std::string describe_i64(std::int64_t v);
std::string describe_f64(double v);
std::string describe_string(std::string_view text);
std::string describe_bool(bool b);

// Message forms of the record readers (no position).
Error invalid_type_found(std::string_view found, std::string_view expected);  // "invalid type: {}, expected {}"
Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);  // "invalid value: {}, expected {}"
Error invalid_length(std::size_t n, std::string_view expected);          // "invalid length {}, expected {}"
Error missing_field(std::string_view key);                               // "missing field `{}`"
Error duplicate_field(std::string_view key);                             // "duplicate field `{}`"

// A value or an error (the program's result template with the JSON reader's error).
template <class T>
using Result = base::Result<T, Error>;

}  // namespace json
