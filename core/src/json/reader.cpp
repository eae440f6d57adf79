#include "json/reader.h"

#include "json/codec.h"
#include "text/text.h"
#include "text/utf8.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace json {

namespace {

constexpr const char* kControl = "control character (\\u0000-\\u001F) found while parsing a string";

inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

inline int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end a plain run inside a string: '"', '\\', control characters and non-ASCII bytes.
struct StopTable {
  bool t[256];
  constexpr StopTable() : t() {
    for (int i = 0; i < 256; ++i) t[i] = i < 0x20 || i == '"' || i == '\\' || i >= 0x80;
  }
};
constexpr StopTable kStop;

// First byte at or after q that ends a plain run.
inline const char* scan_plain(const char* q, const char* end) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  while (end - q >= 8) {
    std::uint64_t w;
    std::memcpy(&w, q, 8);
    std::uint64_t quote = w ^ (ones * '"');
    std::uint64_t slash = w ^ (ones * '\\');
    std::uint64_t m = (w & highs) | ((w - ones * 0x20) & ~w & highs) | ((quote - ones) & ~quote & highs) |
                      ((slash - ones) & ~slash & highs);
    if (m) return q + (__builtin_ctzll(m) >> 3);
    q += 8;
  }
  while (q != end && !kStop.t[static_cast<unsigned char>(*q)]) ++q;
  return q;
}

}  // namespace

Result<Value> parse(std::string_view text) {
  Reader r(text);
  Value v;
  if (!r.read_value(v) || !r.finish()) return r.take_error();
  return v;
}

// ---- Errors ----

void Reader::set_error(std::string message, const char* at, bool positioned) {
  failed_ = true;
  err_.message = std::move(message);
  err_.line = 0;
  err_.column = 0;
  if (!positioned) return;
  std::size_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q < at;) {
    const void* nl = std::memchr(q, '\n', static_cast<std::size_t>(at - q));
    if (!nl) break;
    q = static_cast<const char*>(nl) + 1;
    ++line;
    line_start = q;
  }
  err_.line = line;
  err_.column = static_cast<std::size_t>(at - line_start);
}

bool Reader::fail(std::string message) {
  set_error(std::move(message), p_, true);
  return false;
}

bool Reader::fail_next(std::string message) {
  set_error(std::move(message), p_ == end_ ? end_ : p_ + 1, true);
  return false;
}

bool Reader::fail_here(Error e) {
  failed_ = true;
  err_ = std::move(e);
  return false;
}

void Reader::position_error() {
  if (failed_ && err_.line == 0) {
    std::string m = std::move(err_.message);
    set_error(std::move(m), p_, true);
  }
}

Error Reader::take_error() noexcept {
  failed_ = false;
  return std::move(err_);
}

void Reader::clear_error() noexcept {
  failed_ = false;
  err_ = Error{};
}

// ---- Strings ----

template <bool Keep>
bool Reader::read_escape(std::string& out) {
  if (p_ == end_) return fail("EOF while parsing a string");
  char c = *p_++;
  char plain;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      auto hex4 = [&](std::uint32_t& v) {
        if (end_ - p_ < 4) {
          p_ = end_;
          return fail("EOF while parsing a string");
        }
        int a = hex_value(p_[0]), b = hex_value(p_[1]), c2 = hex_value(p_[2]), d = hex_value(p_[3]);
        p_ += 4;
        if ((a | b | c2 | d) < 0) return fail("invalid escape");
        v = static_cast<std::uint32_t>((a << 12) | (b << 8) | (c2 << 4) | d);
        return true;
      };
      std::uint32_t n = 0;
      if (!hex4(n)) return false;
      if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
      if (n >= 0xD800 && n <= 0xDBFF) {
        if (p_ == end_) return fail("EOF while parsing a string");
        if (*p_ != '\\') {
          ++p_;
          return fail("unexpected end of hex escape");
        }
        ++p_;
        if (p_ == end_) return fail("EOF while parsing a string");
        if (*p_ != 'u') {
          ++p_;
          return fail("unexpected end of hex escape");
        }
        ++p_;
        std::uint32_t n2 = 0;
        if (!hex4(n2)) return false;
        if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
        n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
      }
      if constexpr (Keep) text::append_utf8(out, n);
      return true;
    }
    default: return fail("invalid escape");
  }
  if constexpr (Keep) out.push_back(plain);
  return true;
}

template <bool Keep>
bool Reader::string_body(std::string& out) {
  const char* q = p_;
  const char* seg = q;  // start of the text not yet appended to out
  for (;;) {
    q = scan_plain(q, end_);
    if (q == end_) {
      p_ = end_;
      return fail("EOF while parsing a string");
    }
    const unsigned char c = static_cast<unsigned char>(*q);
    if (c == '"') {
      if constexpr (Keep) out.append(seg, q);
      p_ = q + 1;
      return true;
    }
    if (c == '\\') {
      if constexpr (Keep) out.append(seg, q);
      p_ = q + 1;
      if (!read_escape<Keep>(out)) return false;
      q = seg = p_;
      continue;
    }
    if (c < 0x20) {
      p_ = q + 1;
      return fail(kControl);
    }
    // Non-ASCII: check the run of sequences (two-byte ones inline).
    do {
      const unsigned char b = static_cast<unsigned char>(*q);
      if (b >= 0xC2 && b <= 0xDF && end_ - q >= 2 && (static_cast<unsigned char>(q[1]) & 0xC0) == 0x80) {
        q += 2;
        continue;
      }
      const std::size_t n =
          text::utf8_length(reinterpret_cast<const unsigned char*>(q), reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) {
        p_ = q + 1;
        return fail("invalid unicode code point");
      }
      q += n;
    } while (q != end_ && static_cast<unsigned char>(*q) >= 0x80);
  }
}

template bool Reader::string_body<true>(std::string&);
template bool Reader::string_body<false>(std::string&);

// Just past the opening quote of a key: a key without escapes is viewed in place.
bool Reader::read_key(std::string_view& key) {
  const char* start = p_;
  const char* q = scan_plain(p_, end_);
  if (q != end_ && *q == '"') {
    key = std::string_view(start, static_cast<std::size_t>(q - start));
    p_ = q + 1;
    return true;
  }
  scratch_.clear();
  if (!string_body<true>(scratch_)) return false;
  key = scratch_;
  return true;
}

bool Reader::read_ident(const char* rest, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p_ == end_) return fail("EOF while parsing a value");
    if (*p_++ != rest[i]) return fail("expected ident");
  }
  return true;
}

// ---- Numbers ----

bool Reader::read_number(Number& out) {
  const char* start = p_;
  bool neg = false;
  if (*p_ == '-') {
    neg = true;
    ++p_;
  }
  if (p_ == end_) return fail("EOF while parsing a value");
  std::uint64_t sig = 0;
  bool overflow = false;
  if (*p_ == '0') {
    ++p_;
    if (p_ != end_ && is_digit(*p_)) return fail_next("invalid number");
  } else if (is_digit(*p_)) {
    while (p_ != end_ && is_digit(*p_)) {
      unsigned d = static_cast<unsigned>(*p_ - '0');
      if (sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      else sig = sig * 10 + d;
      ++p_;
    }
  } else {
    ++p_;
    return fail("invalid number");
  }
  bool is_float = false;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    is_float = true;
    if (p_ == end_) return fail_next("EOF while parsing a value");
    if (!is_digit(*p_)) return fail_next("invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    is_float = true;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail("EOF while parsing a value");
    if (!is_digit(*p_)) {
      ++p_;
      return fail("invalid number");
    }
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  if (!is_float && !overflow) {
    if (!neg) {
      out.kind = Kind::U64;
      out.u = sig;
    } else if (sig == 0) {
      out.kind = Kind::F64;
      out.d = -0.0;
    } else if (sig <= (std::uint64_t{1} << 63)) {
      out.kind = Kind::I64;
      out.i = static_cast<std::int64_t>(0 - sig);
    } else {
      out.kind = Kind::F64;
      out.d = -static_cast<double>(sig);
    }
    return true;
  }
  double d = 0;
  auto res = std::from_chars(start, p_, d);
  if (res.ec == std::errc::result_out_of_range) {
    // Decide between overflow (an error) and underflow (zero) from the decimal exponent of the leading digit.
    const char* q = start + (neg ? 1 : 0);
    long magnitude = 0;
    bool found = false;
    const char* int_begin = q;
    while (q != p_ && is_digit(*q)) ++q;
    for (const char* r = int_begin; r != q; ++r) {
      if (*r != '0') {
        magnitude = static_cast<long>(q - r) - 1;
        found = true;
        break;
      }
    }
    if (q != p_ && *q == '.') {
      ++q;
      const char* frac_begin = q;
      while (q != p_ && is_digit(*q)) {
        if (!found && *q != '0') {
          magnitude = -static_cast<long>(q - frac_begin) - 1;
          found = true;
        }
        ++q;
      }
    }
    long e10 = 0;
    if (q != p_) {
      ++q;  // 'e'
      bool eneg = false;
      if (*q == '+' || *q == '-') eneg = *q++ == '-';
      for (; q != p_; ++q) e10 = e10 < 100000000 ? e10 * 10 + (*q - '0') : e10;
      if (eneg) e10 = -e10;
    }
    magnitude += e10;
    if (magnitude > 0) return fail("number out of range");
    d = neg ? -0.0 : 0.0;
  }
  out.kind = Kind::F64;
  out.d = d;
  return true;
}

bool Reader::number_for(std::string_view name, Number& n) {
  int c = peek();
  if (c < 0) return fail_next("EOF while parsing a value");
  if (c == '-' || (c >= '0' && c <= '9')) return read_number(n);
  return invalid_type(name);
}

bool Reader::unsigned_from(const Number& n, std::uint64_t max, std::string_view name, std::uint64_t& out) {
  switch (n.kind) {
    case Kind::U64:
      if (n.u > max) return fail(json::invalid_value(describe_u64(n.u), name).message);
      out = n.u;
      return true;
    case Kind::I64: return fail(json::invalid_value(describe_i64(n.i), name).message);
    default: return fail(json::invalid_type_found(describe_f64(n.d), name).message);
  }
}

bool Reader::signed_from(const Number& n, std::int64_t min, std::int64_t max, std::string_view name,
                         std::int64_t& out) {
  switch (n.kind) {
    case Kind::U64:
      if (n.u > static_cast<std::uint64_t>(max)) return fail(json::invalid_value(describe_u64(n.u), name).message);
      out = static_cast<std::int64_t>(n.u);
      return true;
    case Kind::I64:
      if (n.i < min) return fail(json::invalid_value(describe_i64(n.i), name).message);
      out = n.i;
      return true;
    default: return fail(json::invalid_type_found(describe_f64(n.d), name).message);
  }
}

bool Reader::read_u8(std::uint8_t& out) {
  Number n;
  std::uint64_t v;
  if (!number_for("u8", n) || !unsigned_from(n, UINT8_MAX, "u8", v)) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

bool Reader::read_u16(std::uint16_t& out) {
  Number n;
  std::uint64_t v;
  if (!number_for("u16", n) || !unsigned_from(n, UINT16_MAX, "u16", v)) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

bool Reader::read_u32(std::uint32_t& out) {
  Number n;
  std::uint64_t v;
  if (!number_for("u32", n) || !unsigned_from(n, UINT32_MAX, "u32", v)) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool Reader::read_u64(std::uint64_t& out) {
  Number n;
  return number_for("u64", n) && unsigned_from(n, UINT64_MAX, "u64", out);
}

bool Reader::read_i32(std::int32_t& out) {
  Number n;
  std::int64_t v;
  if (!number_for("i32", n) || !signed_from(n, INT32_MIN, INT32_MAX, "i32", v)) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool Reader::read_i64(std::int64_t& out) {
  Number n;
  return number_for("i64", n) && signed_from(n, INT64_MIN, INT64_MAX, "i64", out);
}

bool Reader::read_f64(double& out) {
  Number n;
  if (!number_for("f64", n)) return false;
  switch (n.kind) {
    case Kind::U64: out = static_cast<double>(n.u); break;
    case Kind::I64: out = static_cast<double>(n.i); break;
    default: out = n.d; break;
  }
  return true;
}

// ---- Other scalars ----

bool Reader::read_string(std::string& out) {
  int c = peek();
  if (c == '"') {
    bump();
    out.clear();
    return string_body<true>(out);
  }
  if (c < 0) return fail_next("EOF while parsing a value");
  return invalid_type("a string");
}

bool Reader::read_bool(bool& out) {
  int c = peek();
  if (c == 't') {
    bump();
    out = true;
    return read_ident("rue", 3);
  }
  if (c == 'f') {
    bump();
    out = false;
    return read_ident("alse", 4);
  }
  if (c < 0) return fail_next("EOF while parsing a value");
  return invalid_type("a boolean");
}

bool Reader::read_null_if_next(bool& is_null) {
  is_null = false;
  if (peek() != 'n') return true;
  bump();
  if (!read_ident("ull", 3)) return false;
  is_null = true;
  return true;
}

bool Reader::invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case 'n':
      bump();
      if (!read_ident("ull", 3)) return false;
      found = "null";
      break;
    case 't':
      bump();
      if (!read_ident("rue", 3)) return false;
      found = describe_bool(true);
      break;
    case 'f':
      bump();
      if (!read_ident("alse", 4)) return false;
      found = describe_bool(false);
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      Number n;
      if (!read_number(n)) return false;
      found = n.kind == Kind::U64 ? describe_u64(n.u) : n.kind == Kind::I64 ? describe_i64(n.i) : describe_f64(n.d);
      break;
    }
    case '"':
      bump();
      scratch_.clear();
      if (!string_body<true>(scratch_)) return false;
      found = describe_string(scratch_);
      break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: return fail_next("expected value");
  }
  return fail(json::invalid_type_found(found, expected).message);
}

// ---- Containers ----

bool Reader::enter() {
  if (depth_ <= 1) return fail_next("recursion limit exceeded");
  --depth_;
  bump();
  return true;
}

bool Reader::begin_array(std::string_view expected) {
  int c = peek();
  if (c == '[') return enter();
  if (c < 0) return fail_next("EOF while parsing a value");
  return invalid_type(expected);
}

bool Reader::begin_object(std::string_view expected) {
  int c = peek();
  if (c == '{') return enter();
  if (c < 0) return fail_next("EOF while parsing a value");
  return invalid_type(expected);
}

int Reader::next_element(Seq& s) {
  int c = peek();
  if (c == ']') return 0;
  if (c < 0) return fail_next("EOF while parsing a list"), -1;
  if (s.first) {
    s.first = false;
    return 1;
  }
  if (c != ',') return fail_next("expected `,` or `]`"), -1;
  bump();
  c = peek();
  if (c == ']') return fail_next("trailing comma"), -1;
  if (c < 0) return fail_next("EOF while parsing a value"), -1;
  return 1;
}

int Reader::next_key(Seq& s, std::string_view& key) {
  int c = peek();
  if (c == '}') return 0;
  if (c < 0) return fail_next("EOF while parsing an object"), -1;
  if (s.first) {
    s.first = false;
    if (c != '"') return fail_next("key must be a string"), -1;
  } else if (c == ',') {
    bump();
    c = peek();
    if (c == '}') return fail_next("trailing comma"), -1;
    if (c < 0) return fail_next("EOF while parsing a value"), -1;
    if (c != '"') return fail_next("key must be a string"), -1;
  } else {
    return fail_next("expected `,` or `}`"), -1;
  }
  bump();
  return read_key(key) ? 1 : -1;
}

bool Reader::colon() {
  int c = peek();
  if (c == ':') {
    bump();
    return true;
  }
  if (c < 0) return fail_next("EOF while parsing an object");
  return fail_next("expected `:`");
}

bool Reader::end_array() {
  int c = peek();
  if (c == ']') {
    bump();
    ++depth_;
    return true;
  }
  if (c == ',') {
    bump();
    if (peek() == ']') return fail_next("trailing comma");
    return fail_next("trailing characters");
  }
  if (c < 0) return fail_next("EOF while parsing a list");
  return fail_next("trailing characters");
}

bool Reader::end_object() {
  int c = peek();
  if (c == '}') {
    bump();
    ++depth_;
    return true;
  }
  if (c == ',') return fail_next("trailing comma");
  if (c < 0) return fail_next("EOF while parsing an object");
  return fail_next("trailing characters");
}

bool Reader::finish() {
  if (peek() >= 0) return fail_next("trailing characters");
  return true;
}

// ---- Whole values ----

bool Reader::read_value(Value& out) { return read_value_rec(out); }

// Recursion is bounded by the nesting budget (128 levels at most).
bool Reader::read_value_rec(Value& out) {
  int c = peek();
  switch (c) {
    case 'n':
      bump();
      if (!read_ident("ull", 3)) return false;
      out = Value();
      return true;
    case 't':
      bump();
      if (!read_ident("rue", 3)) return false;
      out = Value(true);
      return true;
    case 'f':
      bump();
      if (!read_ident("alse", 4)) return false;
      out = Value(false);
      return true;
    case '"': {
      bump();
      out = Value(std::string());
      return string_body<true>(out.str());
    }
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      Number n;
      if (!read_number(n)) return false;
      if (n.kind == Kind::U64) out = Value::u64(n.u);
      else if (n.kind == Kind::I64) out = Value::i64(n.i);
      else out = Value(n.d);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      out = Value(Array{});
      Array& a = out.arr();
      Seq s;
      bool ok = true;
      for (;;) {
        int k = next_element(s);
        if (k <= 0) {
          ok = k == 0;
          break;
        }
        a.emplace_back();
        if (!read_value_rec(a.back())) {
          ok = false;
          break;
        }
      }
      return detail::close_array(*this, ok);
    }
    case '{': {
      if (!enter()) return false;
      out = Value(Object{});
      Object& o = out.obj();
      Seq s;
      bool ok = true;
      for (;;) {
        std::string_view key;
        int k = next_key(s, key);
        if (k <= 0) {
          ok = k == 0;
          break;
        }
        auto it = o.lower_bound(key);
        if (it == o.end() || it->first != key) it = o.emplace_hint(it, std::string(key), Value());
        if (!colon() || !read_value_rec(it->second)) {
          ok = false;
          break;
        }
      }
      return detail::close_object(*this, ok);
    }
    case -1: return fail_next("EOF while parsing a value");
    default: return fail_next("expected value");
  }
}

// Iterative: an explicit stack of the open containers ('[' or '{'), never the C++ stack. Each container takes one
// level of the nesting budget like a container that is read, so nesting past the limit fails with
// "recursion limit exceeded" here too. The syntax errors are the same as when reading.
bool Reader::skip_value() {
  std::string stack;
  std::string none;
  for (;;) {
    // One value, or the opening of a container.
    int c = peek();
    switch (c) {
      case 'n':
        bump();
        if (!read_ident("ull", 3)) return false;
        break;
      case 't':
        bump();
        if (!read_ident("rue", 3)) return false;
        break;
      case 'f':
        bump();
        if (!read_ident("alse", 4)) return false;
        break;
      case '"':
        bump();
        if (!string_body<false>(none)) return false;
        break;
      case '-':
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        Number n;
        if (!read_number(n)) return false;
        break;
      }
      case '[': {
        if (!enter()) return false;
        int d = peek();
        if (d == ']') {
          bump();
          ++depth_;
          break;
        }
        if (d < 0) return fail_next("EOF while parsing a list");
        stack.push_back('[');
        continue;  // the first element
      }
      case '{': {
        if (!enter()) return false;
        int d = peek();
        if (d == '}') {
          bump();
          ++depth_;
          break;
        }
        if (d < 0) return fail_next("EOF while parsing an object");
        if (d != '"') return fail_next("key must be a string");
        bump();
        if (!string_body<false>(none) || !colon()) return false;
        stack.push_back('{');
        continue;  // the first member's value
      }
      case -1: return fail_next("EOF while parsing a value");
      default: return fail_next("expected value");
    }
    // A value is complete: move on to the next element or member, closing containers that end here.
    for (;;) {
      if (stack.empty()) return true;
      int d = peek();
      if (stack.back() == '[') {
        if (d == ',') {
          bump();
          int e = peek();
          if (e == ']') return fail_next("trailing comma");
          if (e < 0) return fail_next("EOF while parsing a value");
          break;
        }
        if (d == ']') {
          bump();
          ++depth_;
          stack.pop_back();
          continue;
        }
        if (d < 0) return fail_next("EOF while parsing a list");
        return fail_next("expected `,` or `]`");
      }
      if (d == ',') {
        bump();
        int e = peek();
        if (e == '"') {
          bump();
          if (!string_body<false>(none) || !colon()) return false;
          break;
        }
        if (e == '}') return fail_next("trailing comma");
        if (e < 0) return fail_next("EOF while parsing a value");
        return fail_next("key must be a string");
      }
      if (d == '}') {
        bump();
        ++depth_;
        stack.pop_back();
        continue;
      }
      if (d < 0) return fail_next("EOF while parsing an object");
      return fail_next("expected `,` or `}`");
    }
  }
}

}  // namespace json
