#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copy unchanged; otherwise the letter of the two-character escape, or 'u' for \u00xx.
constexpr unsigned char escape_of(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return c < 0x20 ? 'u' : 0;
  }
}

struct EscapeTable {
  unsigned char t[256];
  constexpr EscapeTable() : t() {
    for (int i = 0; i < 256; ++i) t[i] = escape_of(static_cast<unsigned char>(i));
  }
};
constexpr EscapeTable kEscape;

void write_value(Writer& w, const Value& v);

}  // namespace

namespace {

// Output straight into the string's own buffer: the string is grown ahead of the writing (doubling), the bytes are
// stored through a pointer, and the string is cut back to what was written when the sink goes out of scope. This
// spares the size and capacity bookkeeping of one push_back or append per token.
class Sink {
 public:
  Sink(std::string& s, std::size_t hint) : s_(s) {
    const std::size_t off = s.size();
    s.resize(off + hint);
    p = s.data() + off;
    end_ = s.data() + s.size();
  }
  ~Sink() { s_.resize(static_cast<std::size_t>(p - s_.data())); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Room for n more bytes.
  void need(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p) < n) grow(n);
  }
  void put(char c) { *p++ = c; }
  void put(const char* d, std::size_t n) {
    if (n == 0) return;  // d may be null then
    std::memcpy(p, d, n);
    p += n;
  }

  char* p;

 private:
  void grow(std::size_t n) {
    const std::size_t off = static_cast<std::size_t>(p - s_.data());
    s_.resize(std::max(s_.size() * 2, off + n));
    p = s_.data() + off;
    end_ = s_.data() + s_.size();
  }

  std::string& s_;
  char* end_;
};

// Whether any of the eight bytes needs an escape (a control byte, '"' or '\\').
inline bool needs_escape8(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const std::uint64_t below_space = (w - ones * 0x20) & ~w;
  const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
  const std::uint64_t quote = (q - ones) & ~q, slash = (b - ones) & ~b;
  return ((below_space | quote | slash) & highs) != 0;
}

// The first byte from p on that needs an escape, or end: eight bytes at a time while none of them does.
const char* next_escape(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (needs_escape8(w)) break;
    p += 8;
  }
  while (p != end && kEscape.t[static_cast<unsigned char>(*p)] == 0) ++p;
  return p;
}

// Writes the escape of a byte that needs one into o (room for 6) and returns its length.
std::size_t escape_into(char* o, unsigned char c) {
  const unsigned char e = kEscape.t[c];
  o[0] = '\\';
  if (e != 'u') {
    o[1] = static_cast<char>(e);
    return 2;
  }
  const char rest[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
  std::memcpy(o + 1, rest, 5);
  return 6;
}

void put_string(Sink& k, std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  // Room for every byte unchanged and the two quotes; each escape asks for its extra room when it comes.
  k.need(s.size() + 2);
  k.put('"');
  while (true) {
    const char* q = next_escape(p, end);
    k.put(p, static_cast<std::size_t>(q - p));
    if (q == end) break;
    // this byte as six, the rest of the string and the closing quote
    k.need(static_cast<std::size_t>(end - q) + 6);
    k.p += escape_into(k.p, static_cast<unsigned char>(*q));
    p = q + 1;
  }
  k.put('"');
}

// Writes the shortest form of v into o (room for 48 bytes) and returns the end.
char* put_f64(char* o, double v);

void put_value(Sink& k, const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      k.need(4);
      k.put("null", 4);
      break;
    case Kind::Bool:
      k.need(5);
      if (v.get_bool()) k.put("true", 4);
      else k.put("false", 5);
      break;
    case Kind::U64:
      k.need(24);
      k.p = std::to_chars(k.p, k.p + 24, v.get_u64()).ptr;
      break;
    case Kind::I64:
      k.need(24);
      k.p = std::to_chars(k.p, k.p + 24, v.get_i64()).ptr;
      break;
    case Kind::F64:
      k.need(48);
      k.p = put_f64(k.p, v.get_f64());
      break;
    case Kind::String: put_string(k, v.str()); break;
    case Kind::Array: {
      k.need(2);
      k.put('[');
      bool first = true;
      for (const Value& x : v.arr()) {
        if (!first) {
          k.need(1);
          k.put(',');
        }
        first = false;
        put_value(k, x);
      }
      k.need(1);
      k.put(']');
      break;
    }
    case Kind::Object: {
      k.need(2);
      k.put('{');
      bool first = true;
      for (const auto& [key, x] : v.obj()) {
        if (!first) {
          k.need(1);
          k.put(',');
        }
        first = false;
        put_string(k, key);
        k.need(1);
        k.put(':');
        put_value(k, x);
      }
      k.need(1);
      k.put('}');
      break;
    }
  }
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  out.push_back('"');
  while (true) {
    const char* q = next_escape(p, end);
    out.append(p, q);
    if (q == end) break;
    char buf[6];
    out.append(buf, escape_into(buf, static_cast<unsigned char>(*q)));
    p = q + 1;
  }
  out.push_back('"');
}

void append_f64(std::string& out, double v) {
  char buf[48];
  out.append(buf, put_f64(buf, v));
}

namespace {

// Shortest digits from std::to_chars (scientific, no precision: the shortest form that reads back exactly), laid out
// as plain decimal when the decimal exponent of the leading digit is in [-5, 16), else as d[.ddd]e[-]x.
char* put_f64(char* o, double v) {
  if (!std::isfinite(v)) {
    std::memcpy(o, "null", 4);
    return o + 4;
  }
  char sci[40];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* end = res.ptr;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[24];
  int nd = 0;
  while (p != end && *p != 'e') {
    if (*p != '.') digits[nd++] = *p;
    ++p;
  }
  int exp = 0;
  if (p != end) {
    ++p;  // 'e'
    bool neg = *p == '-';
    ++p;  // sign
    for (; p != end; ++p) exp = exp * 10 + (*p - '0');
    if (neg) exp = -exp;
  }
  // Trailing zeros are never part of the shortest form except the single digit "0".
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  if (nd == 1 && digits[0] == '0') {
    std::memcpy(o, "0.0", 3);
    return o + 3;
  }
  int kk = exp + 1;  // value = 0.d1d2d3... * 10^kk
  if (nd <= kk && kk <= 16) {
    // 1234e7 -> 12340000000.0
    std::memcpy(o, digits, nd);
    o += nd;
    for (int i = nd; i < kk; ++i) *o++ = '0';
    *o++ = '.';
    *o++ = '0';
  } else if (0 < kk && kk <= 16) {
    // 1234e-2 -> 12.34
    std::memcpy(o, digits, kk);
    o += kk;
    *o++ = '.';
    std::memcpy(o, digits + kk, nd - kk);
    o += nd - kk;
  } else if (-5 < kk && kk <= 0) {
    // 1234e-6 -> 0.001234
    *o++ = '0';
    *o++ = '.';
    for (int i = kk; i < 0; ++i) *o++ = '0';
    std::memcpy(o, digits, nd);
    o += nd;
  } else {
    // 1e30, 1234e30 -> 1.234e33
    *o++ = digits[0];
    if (nd > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, nd - 1);
      o += nd - 1;
    }
    *o++ = 'e';
    o = std::to_chars(o, o + 8, kk - 1).ptr;
  }
  return o;
}

}  // namespace

std::string format_f64(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}

void Writer::separator() {
  if (has_value) out.push_back(',');
  if (!indent.empty()) {
    out.push_back('\n');
    for (std::size_t i = 0; i < depth; ++i) out.append(indent);
  }
}

void Writer::begin_object() {
  out.push_back('{');
  ++depth;
  has_value = false;
}

void Writer::end_object() {
  --depth;
  if (has_value && !indent.empty()) {
    out.push_back('\n');
    for (std::size_t i = 0; i < depth; ++i) out.append(indent);
  }
  out.push_back('}');
  has_value = true;
}

void Writer::begin_array() {
  out.push_back('[');
  ++depth;
  has_value = false;
}

void Writer::end_array() {
  --depth;
  if (has_value && !indent.empty()) {
    out.push_back('\n');
    for (std::size_t i = 0; i < depth; ++i) out.append(indent);
  }
  out.push_back(']');
  has_value = true;
}

void Writer::key(std::string_view k) {
  separator();
  append_string(out, k);
  if (indent.empty()) out.push_back(':');
  else out.append(": ", 2);
}

void Writer::element() { separator(); }

void Writer::null() {
  out.append("null", 4);
  has_value = true;
}

void Writer::boolean(bool b) {
  if (b) out.append("true", 4);
  else out.append("false", 5);
  has_value = true;
}

void Writer::u64(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  has_value = true;
}

void Writer::i64(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  has_value = true;
}

void Writer::f64(double v) {
  append_f64(out, v);
  has_value = true;
}

void Writer::string(std::string_view s) {
  append_string(out, s);
  has_value = true;
}

void Writer::value(const Value& v) {
  if (indent.empty()) {
    Sink k(out, 64);
    put_value(k, v);
    has_value = true;
  } else {
    write_value(*this, v);
  }
}

namespace {

// Values that were read are at most 128 levels deep; values built in code are written recursively too.
void write_value(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: w.null(); break;
    case Kind::Bool: w.boolean(v.get_bool()); break;
    case Kind::U64: w.u64(v.get_u64()); break;
    case Kind::I64: w.i64(v.get_i64()); break;
    case Kind::F64: w.f64(v.get_f64()); break;
    case Kind::String: w.string(v.str()); break;
    case Kind::Array:
      w.begin_array();
      for (const Value& x : v.arr()) {
        w.element();
        write_value(w, x);
      }
      w.end_array();
      break;
    case Kind::Object:
      w.begin_object();
      for (const auto& [k, x] : v.obj()) {
        w.key(k);
        write_value(w, x);
      }
      w.end_object();
      break;
  }
}

}  // namespace

void write_compact(std::string& out, const Value& v) {
  Sink k(out, 256);
  put_value(k, v);
}

std::string to_string(const Value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

std::string to_pretty_string(const Value& v) {
  std::string out;
  Writer w = Writer::pretty(out);
  w.value(v);
  return out;
}

}  // namespace json
