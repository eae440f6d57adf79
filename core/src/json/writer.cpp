#include "json/writer.h"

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

void append_string(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  while (p != end) {
    // Eight bytes at a time while none of them needs an escape (no control byte, '"' or '\\').
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
      const std::uint64_t below_space = (w - ones * 0x20) & ~w;
      const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
      const std::uint64_t quote = (q - ones) & ~q, slash = (b - ones) & ~b;
      if ((below_space | quote | slash) & highs) break;
      p += 8;
    }
    if (p == end) break;
    unsigned char e = kEscape.t[static_cast<unsigned char>(*p)];
    if (e == 0) {
      ++p;
      continue;
    }
    out.append(run, p);
    if (e == 'u') {
      char buf[6] = {'\\', 'u', '0', '0', kHex[static_cast<unsigned char>(*p) >> 4],
                     kHex[static_cast<unsigned char>(*p) & 15]};
      out.append(buf, 6);
    } else {
      char buf[2] = {'\\', static_cast<char>(e)};
      out.append(buf, 2);
    }
    run = ++p;
  }
  out.append(run, end);
  out.push_back('"');
}

// Shortest digits from std::to_chars (scientific, no precision: the shortest form that reads back exactly), laid out
// as plain decimal when the decimal exponent of the leading digit is in [-5, 16), else as d[.ddd]e[-]x.
void append_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char sci[40];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* end = res.ptr;
  char buf[48];
  char* o = buf;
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
    o += 3;
    out.append(buf, o);
    return;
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
    auto r = std::to_chars(o, buf + sizeof buf, kk - 1);
    o = r.ptr;
  }
  out.append(buf, o);
}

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

void Writer::value(const Value& v) { write_value(*this, v); }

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
  Writer w(out);
  w.value(v);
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
