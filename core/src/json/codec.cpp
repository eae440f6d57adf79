/*
 * Converts parsed JSON values to C++ scalars and closes arrays and objects for the codec
 * templates. Each scalar reader writes its output only on success and otherwise fills the error,
 * so a caller must check the returned bool first.
 */
#include "json/codec.h"

namespace json::detail {

bool string_from_value(const Value& v, std::string& out, Error& e) {
  if (const std::string* s = v.as_string()) {
    out = *s;
    return true;
  }
  e = invalid_type(v, "a string");
  return false;
}

bool bool_from_value(const Value& v, bool& out, Error& e) {
  if (v.is_bool()) {
    out = v.get_bool();
    return true;
  }
  e = invalid_type(v, "a boolean");
  return false;
}

bool unsigned_from_value(const Value& v, std::uint64_t max, std::string_view name, std::uint64_t& out, Error& e) {
  switch (v.kind()) {
    case Kind::U64:
      // The range is checked at full width, before the caller narrows: for u8, 256 is refused
      // rather than wrapping to 0.
      if (v.get_u64() > max) {
        e = invalid_value(describe_u64(v.get_u64()), name);
        return false;
      }
      out = v.get_u64();
      return true;
    // No I64 passes here, whatever its number, so a non-negative integer must arrive as U64.
    case Kind::I64: e = invalid_value(describe_i64(v.get_i64()), name); return false;
    default: e = invalid_type(v, name); return false;
  }
}

bool signed_from_value(const Value& v, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out,
                       Error& e) {
  switch (v.kind()) {
    case Kind::U64:
      // The cast needs a max of zero or more; with the i32 limit 2147483647, the value 3000000000
      // is refused.
      if (v.get_u64() > static_cast<std::uint64_t>(max)) {
        e = invalid_value(describe_u64(v.get_u64()), name);
        return false;
      }
      out = static_cast<std::int64_t>(v.get_u64());
      return true;
    case Kind::I64:
      if (v.get_i64() < min) {
        e = invalid_value(describe_i64(v.get_i64()), name);
        return false;
      }
      out = v.get_i64();
      return true;
    default: e = invalid_type(v, name); return false;
  }
}

bool f64_from_value(const Value& v, double& out, Error& e) {
  if (auto d = v.as_f64()) {
    out = *d;
    return true;
  }
  e = invalid_type(v, "f64");
  return false;
}

std::string array_of_length(std::size_t n) { return "an array of length " + std::to_string(n); }

namespace {
bool close_after_failure(Reader& r, bool (Reader::*end)()) {
  // The body's error is taken out first because the end check can record one of its own, which is
  // cleared before the body's error is put back.
  Error e = r.take_error();
  (r.*end)();
  r.clear_error();
  r.fail_here(std::move(e));
  r.position_error();
  return false;
}
}  // namespace

bool close_array(Reader& r, bool body_ok) {
  if (body_ok) return r.end_array();
  return close_after_failure(r, &Reader::end_array);
}

bool close_object(Reader& r, bool body_ok) {
  if (body_ok) return r.end_object();
  return close_after_failure(r, &Reader::end_object);
}

}  // namespace json::detail
