#include "json/error.h"

#include <charconv>

#include "json/value.h"
#include "json/writer.h"

namespace json {

std::string Error::text() const {
  if (line == 0) return message;
  std::string s = message;
  s += " at line ";
  s += std::to_string(line);
  s += " column ";
  s += std::to_string(column);
  return s;
}

std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string describe_u64(std::uint64_t v) { return "integer `" + std::to_string(v) + "`"; }

std::string describe_i64(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }

std::string describe_f64(double v) {
  std::string s = "floating point `";
  append_f64(s, v);
  s += '`';
  return s;
}

// The text in double quotes with debug-style escapes: \" \\ \n \r \t \0, and other control characters (C0, DEL and
// C1) as \u{hex}.
std::string describe_string(std::string_view text) {
  std::string s = "string \"";
  static constexpr char hex[] = "0123456789abcdef";
  auto code = [&](unsigned cp) {
    s += "\\u{";
    char buf[8];
    int n = 0;
    do {
      buf[n++] = hex[cp & 15];
      cp >>= 4;
    } while (cp);
    while (n) s += buf[--n];
    s += '}';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      case 0: s += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          code(c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0 &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80) {
          code((static_cast<unsigned char>(text[i + 1]) & 0x3f) | 0x80);  // U+0080..U+009F
          ++i;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  s += '"';
  return s;
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return describe_bool(v.get_bool());
    case Kind::U64: return describe_u64(v.get_u64());
    case Kind::I64: return describe_i64(v.get_i64());
    case Kind::F64: return describe_f64(v.get_f64());
    case Kind::String: return describe_string(v.str());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

Error invalid_type_found(std::string_view found, std::string_view expected) {
  std::string m = "invalid type: ";
  m += found;
  m += ", expected ";
  m += expected;
  return Error{std::move(m)};
}

Error invalid_type(const Value& found, std::string_view expected) { return invalid_type_found(describe(found), expected); }

Error invalid_value(std::string_view found, std::string_view expected) {
  std::string m = "invalid value: ";
  m += found;
  m += ", expected ";
  m += expected;
  return Error{std::move(m)};
}

Error invalid_length(std::size_t n, std::string_view expected) {
  std::string m = "invalid length ";
  m += std::to_string(n);
  m += ", expected ";
  m += expected;
  return Error{std::move(m)};
}

Error missing_field(std::string_view key) {
  std::string m = "missing field `";
  m += key;
  m += '`';
  return Error{std::move(m)};
}

Error duplicate_field(std::string_view key) {
  std::string m = "duplicate field `";
  m += key;
  m += '`';
  return Error{std::move(m)};
}

}  // namespace json
