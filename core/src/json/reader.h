// json::Reader — the strict streaming reader of JSON text that every record reader is built on, and json::parse.
//
// Rules:
//  * White space between tokens is space, tab, line feed and carriage return, nothing else.
//  * Arrays and objects nest at most 127 levels deep (the budget is 128 and opening a level that would use it up
//    fails with "recursion limit exceeded"). This holds for values that are read and for values that are skipped.
//  * Strings must be valid UTF-8; \u escapes must not leave a lone surrogate; control characters below U+0020 must be
//    escaped.
//  * Numbers: a non-negative integer is an unsigned 64-bit value, a negative one a signed 64-bit value; "-0", a number
//    with a fraction or an exponent, and an integer too large for 64 bits are 64-bit floats. A float too large for a
//    double fails with "number out of range".
//  * Every error carries " at line L column C": the 1-based line, and the column in bytes of the last byte the
//    reader consumed (or of the byte it looked at, for errors about what comes next).
//
// Every reading function returns false on failure and leaves exactly one error in the reader (error()); after a
// failure the reader must not be used further except to take the error.
//
//   json::Reader r(text);
//   json::Reader::Seq s;
//   if (!r.begin_array("a sequence")) return r.take_error();
//   for (int k; (k = r.next_element(s)) != 0;) {
//     if (k < 0) return r.take_error();
//     std::uint32_t n;
//     if (!r.read_u32(n)) return r.take_error();
//   }
//   if (!r.end_array() || !r.finish()) return r.take_error();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/error.h"
#include "json/value.h"

namespace json {

// Parses a whole text into a value: white space may follow the value, nothing else ("trailing characters").
// A key repeated inside one object keeps its last value.
Result<Value> parse(std::string_view text);

class Reader {
 public:
  static constexpr unsigned kDepthBudget = 128;

  explicit Reader(std::string_view text, unsigned depth_budget = kDepthBudget) noexcept
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), depth_(depth_budget) {}

  std::string_view text() const noexcept { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }
  std::size_t offset() const noexcept { return static_cast<std::size_t>(p_ - begin_); }

  // ---- Low level ----
  // Skips white space and gives the next byte (0..255), or -1 at the end of the text.
  int peek() noexcept {
    while (p_ != end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c > ' ' || (c != ' ' && c != '\n' && c != '\t' && c != '\r')) return c;
      ++p_;
    }
    return -1;
  }
  // Consumes the byte that peek() gave.
  void bump() noexcept { ++p_; }

  // ---- Errors ----
  // Each sets the error and returns false.
  bool fail(std::string message);       // positioned at the last consumed byte
  bool fail_next(std::string message);  // positioned at the next byte
  // An error without a position yet (record-level errors: missing/duplicate field, invalid length, and errors a
  // custom field reader builds). The record reader that raised it positions it after its own end check, where
  // reading stopped. position_error() does that.
  bool fail_here(Error e);
  void position_error();
  bool failed() const noexcept { return failed_; }
  const Error& error() const noexcept { return err_; }
  Error take_error() noexcept;
  void clear_error() noexcept;

  // ---- Scalars ----
  // Each skips white space first. A value of another kind fails with the invalid-type form naming the kind
  // ("a string", "a boolean", "u8" .. "u64", "i32", "i64", "f64"); an integer outside the width fails with the
  // invalid-value form; the end of the text fails with "EOF while parsing a value".
  bool read_string(std::string& out);
  bool read_bool(bool& out);
  bool read_u8(std::uint8_t& out);
  bool read_u16(std::uint16_t& out);
  bool read_u32(std::uint32_t& out);
  bool read_u64(std::uint64_t& out);
  bool read_i32(std::int32_t& out);
  bool read_i64(std::int64_t& out);
  bool read_f64(double& out);  // any number; integers converted
  // For optional values: when null comes next it is consumed and is_null is set; otherwise nothing is consumed.
  bool read_null_if_next(bool& is_null);

  // Any value, as a json::Value (nesting counts against the budget).
  bool read_value(Value& out);
  // Reads over any well-formed value without keeping it. Works without recursion; nesting still counts against the
  // budget, so a value nested deeper than the limit fails with "recursion limit exceeded" (a skipped value follows
  // the same nesting rule as a value that is read).
  bool skip_value();
  // Fails with "invalid type: <found>, expected <expected>" describing the value that comes next (it is read to be
  // described; an array or object is not entered), or with the syntax error found while reading it.
  bool invalid_type(std::string_view expected);

  // ---- Containers ----
  // Iteration state of one array or object.
  struct Seq {
    bool first = true;
  };
  // When the next byte is "[" (resp. "{"), takes one nesting level and consumes it; at the end of the text fails with
  // "EOF while parsing a value"; on anything else fails with invalid_type(expected).
  bool begin_array(std::string_view expected);
  bool begin_object(std::string_view expected);
  // Takes one nesting level and consumes the "[" or "{" that peek() gave ("recursion limit exceeded" when none is
  // left).
  bool enter();
  // 1: an element follows (a separating "," is consumed); 0: "]" is next (not consumed); -1: error
  // ("EOF while parsing a list", "trailing comma", "expected `,` or `]`", "EOF while parsing a value").
  int next_element(Seq& s);
  // 1: a key was read into `key` (valid until the next call on the reader; the ":" is not consumed yet);
  // 0: "}" is next (not consumed); -1: error ("EOF while parsing an object", "key must be a string",
  // "trailing comma", "expected `,` or `}`", "EOF while parsing a value").
  int next_key(Seq& s, std::string_view& key);
  // Consumes the ":" after a key ("expected `:`", "EOF while parsing an object").
  bool colon();
  // Consumes the closing "]" and gives the nesting level back. "," then "]" fails with "trailing comma", anything
  // else with "trailing characters", the end of the text with "EOF while parsing a list".
  bool end_array();
  // Consumes the closing "}" and gives the level back ("trailing comma", "trailing characters",
  // "EOF while parsing an object").
  bool end_object();
  // Only white space may remain: anything else fails with "trailing characters".
  bool finish();

  // Number as it was written (used by the scalar readers).
  struct Number {
    Kind kind;  // U64, I64 or F64
    union {
      std::uint64_t u;
      std::int64_t i;
      double d;
    };
  };
  // Reads a number whose first byte ("-" or a digit) is next.
  bool read_number(Number& out);

 private:
  // After the opening quote: appends the decoded text to out (Keep) or only checks it.
  template <bool Keep>
  bool string_body(std::string& out);
  template <bool Keep>
  bool read_escape(std::string& out);
  bool read_key(std::string_view& key);
  bool read_ident(const char* rest, std::size_t n);
  bool read_value_rec(Value& out);
  bool unsigned_from(const Number& n, std::uint64_t max, std::string_view name, std::uint64_t& out);
  bool signed_from(const Number& n, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out);
  bool number_for(std::string_view name, Number& n);
  void set_error(std::string message, const char* at, bool positioned);

  const char* p_;
  const char* begin_;
  const char* end_;
  unsigned depth_;
  bool failed_ = false;
  Error err_;
  std::string scratch_;
};

}  // namespace json
