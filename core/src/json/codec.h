// json::Codec<M> — how one C++ type travels as JSON: read from text, read from a parsed value, made into a value,
// written as text (compact or pretty). Records declared with json::Record (json/record.h) get theirs
// automatically; the built-in kinds are:
//
//   kind                          reads                                          refuses, naming
//   std::string                   a JSON string                                  "a string"
//   bool                          true / false                                   "a boolean"
//   uint8/16/32/64_t              an integer without fraction or exponent        "u8" .. "u64" (invalid type), and
//                                 within the width                               invalid value when out of range
//   int32_t / int64_t             the same, signed                               "i32" / "i64"
//   double                        any number, integers converted                 "f64"
//   std::optional<X>              null (absent) or what X reads                  what X refuses
//   std::vector<X>                an array, elements read in order               "a sequence"
//   std::array<X, N>              an array of exactly N elements                 "an array of length N"
//   std::map<std::string, X>      an object (last of a repeated key wins)        "a map"
//   std::unordered_map<...>       the same, kept and written in no set order     "a map"
//   json::Value                   any value
//
// Specialize json::Codec<M> for an own type by giving the same four static functions.
//
//   auto r = json::from_text<std::vector<std::uint32_t>>("[1, 2]");      // Result<std::vector<uint32_t>>
//   json::Value v = json::to_value(std::map<std::string, bool>{{"a", true}});
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace json {

template <class M>
struct Codec;  // specialize for own types

namespace detail {
bool string_from_value(const Value& v, std::string& out, Error& e);
bool bool_from_value(const Value& v, bool& out, Error& e);
bool unsigned_from_value(const Value& v, std::uint64_t max, std::string_view name, std::uint64_t& out, Error& e);
bool signed_from_value(const Value& v, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out,
                       Error& e);
bool f64_from_value(const Value& v, double& out, Error& e);
std::string array_of_length(std::size_t n);  // "an array of length N"

// Closes the array/object opened by the caller. When the body failed, the end check still runs (its result is
// dropped) so that an error without a position gets the position where reading stopped.
bool close_array(Reader& r, bool body_ok);
bool close_object(Reader& r, bool body_ok);

template <class I>
struct UnsignedCodec {
  static constexpr std::string_view name() {
    if constexpr (sizeof(I) == 1) return "u8";
    else if constexpr (sizeof(I) == 2) return "u16";
    else if constexpr (sizeof(I) == 4) return "u32";
    else return "u64";
  }
  static bool read(Reader& r, I& m) {
    if constexpr (sizeof(I) == 1) return r.read_u8(m);
    else if constexpr (sizeof(I) == 2) return r.read_u16(m);
    else if constexpr (sizeof(I) == 4) return r.read_u32(m);
    else return r.read_u64(m);
  }
  static bool from_value(const Value& v, I& m, Error& e) {
    std::uint64_t x;
    if (!unsigned_from_value(v, static_cast<I>(~I{0}), name(), x, e)) return false;
    m = static_cast<I>(x);
    return true;
  }
  static Value to_value(const I& m) { return Value(m); }
  static void write(Writer& w, const I& m) { w.u64(m); }
};
}  // namespace detail

template <>
struct Codec<std::string> {
  static bool read(Reader& r, std::string& m) { return r.read_string(m); }
  static bool from_value(const Value& v, std::string& m, Error& e) { return detail::string_from_value(v, m, e); }
  static Value to_value(const std::string& m) { return Value(m); }
  static void write(Writer& w, const std::string& m) { w.string(m); }
};

template <>
struct Codec<bool> {
  static bool read(Reader& r, bool& m) { return r.read_bool(m); }
  static bool from_value(const Value& v, bool& m, Error& e) { return detail::bool_from_value(v, m, e); }
  static Value to_value(const bool& m) { return Value(m); }
  static void write(Writer& w, const bool& m) { w.boolean(m); }
};

template <>
struct Codec<std::uint8_t> : detail::UnsignedCodec<std::uint8_t> {};
template <>
struct Codec<std::uint16_t> : detail::UnsignedCodec<std::uint16_t> {};
template <>
struct Codec<std::uint32_t> : detail::UnsignedCodec<std::uint32_t> {};
template <>
struct Codec<std::uint64_t> : detail::UnsignedCodec<std::uint64_t> {};

template <>
struct Codec<std::int32_t> {
  static bool read(Reader& r, std::int32_t& m) { return r.read_i32(m); }
  static bool from_value(const Value& v, std::int32_t& m, Error& e) {
    std::int64_t x;
    if (!detail::signed_from_value(v, INT32_MIN, INT32_MAX, "i32", x, e)) return false;
    m = static_cast<std::int32_t>(x);
    return true;
  }
  static Value to_value(const std::int32_t& m) { return Value(m); }
  static void write(Writer& w, const std::int32_t& m) { w.i64(m); }
};

template <>
struct Codec<std::int64_t> {
  static bool read(Reader& r, std::int64_t& m) { return r.read_i64(m); }
  static bool from_value(const Value& v, std::int64_t& m, Error& e) {
    return detail::signed_from_value(v, INT64_MIN, INT64_MAX, "i64", m, e);
  }
  static Value to_value(const std::int64_t& m) { return Value(m); }
  static void write(Writer& w, const std::int64_t& m) { w.i64(m); }
};

template <>
struct Codec<double> {
  static bool read(Reader& r, double& m) { return r.read_f64(m); }
  static bool from_value(const Value& v, double& m, Error& e) { return detail::f64_from_value(v, m, e); }
  static Value to_value(const double& m) { return Value(m); }
  static void write(Writer& w, const double& m) { w.f64(m); }
};

template <>
struct Codec<Value> {
  static bool read(Reader& r, Value& m) { return r.read_value(m); }
  static bool from_value(const Value& v, Value& m, Error&) {
    m = v;
    return true;
  }
  static Value to_value(const Value& m) { return m; }
  static void write(Writer& w, const Value& m) { w.value(m); }
};

template <class X>
struct Codec<std::optional<X>> {
  static bool read(Reader& r, std::optional<X>& m) {
    bool is_null = false;
    if (!r.read_null_if_next(is_null)) return false;
    if (is_null) {
      m.reset();
      return true;
    }
    if (!m) m.emplace();
    return Codec<X>::read(r, *m);
  }
  static bool from_value(const Value& v, std::optional<X>& m, Error& e) {
    if (v.is_null()) {
      m.reset();
      return true;
    }
    if (!m) m.emplace();
    return Codec<X>::from_value(v, *m, e);
  }
  static Value to_value(const std::optional<X>& m) { return m ? Codec<X>::to_value(*m) : Value(); }
  static void write(Writer& w, const std::optional<X>& m) {
    if (m) Codec<X>::write(w, *m);
    else w.null();
  }
};

template <class X, class A>
struct Codec<std::vector<X, A>> {
  using V = std::vector<X, A>;
  static bool read(Reader& r, V& m) {
    if (!r.begin_array("a sequence")) return false;
    m.clear();
    Reader::Seq s;
    bool ok = true;
    for (;;) {
      int k = r.next_element(s);
      if (k <= 0) {
        ok = k == 0;
        break;
      }
      m.emplace_back();
      if (!Codec<X>::read(r, m.back())) {
        ok = false;
        break;
      }
    }
    return detail::close_array(r, ok);
  }
  static bool from_value(const Value& v, V& m, Error& e) {
    const Array* a = v.as_array();
    if (!a) {
      e = invalid_type(v, "a sequence");
      return false;
    }
    m.clear();
    m.reserve(a->size());
    for (const Value& x : *a) {
      m.emplace_back();
      if (!Codec<X>::from_value(x, m.back(), e)) return false;
    }
    return true;
  }
  static Value to_value(const V& m) {
    Array a;
    a.reserve(m.size());
    for (const X& x : m) a.push_back(Codec<X>::to_value(x));
    return Value(std::move(a));
  }
  static void write(Writer& w, const V& m) {
    w.begin_array();
    for (const X& x : m) {
      w.element();
      Codec<X>::write(w, x);
    }
    w.end_array();
  }
};

template <class X, std::size_t N>
struct Codec<std::array<X, N>> {
  using V = std::array<X, N>;
  static const std::string& expected() {
    static const std::string s = detail::array_of_length(N);
    return s;
  }
  static bool read(Reader& r, V& m) {
    if (!r.begin_array(expected())) return false;
    Reader::Seq s;
    bool ok = true;
    for (std::size_t i = 0; i < N && ok; ++i) {
      int k = r.next_element(s);
      if (k < 0) ok = false;
      else if (k == 0) ok = r.fail_here(invalid_length(i, expected()));
      else ok = Codec<X>::read(r, m[i]);
    }
    return detail::close_array(r, ok);
  }
  static bool from_value(const Value& v, V& m, Error& e) {
    const Array* a = v.as_array();
    if (!a) {
      e = invalid_type(v, expected());
      return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= a->size()) {
        e = invalid_length(i, expected());
        return false;
      }
      if (!Codec<X>::from_value((*a)[i], m[i], e)) return false;
    }
    if (a->size() > N) {
      e = invalid_length(a->size(), "fewer elements in array");
      return false;
    }
    return true;
  }
  static Value to_value(const V& m) {
    Array a;
    a.reserve(N);
    for (const X& x : m) a.push_back(Codec<X>::to_value(x));
    return Value(std::move(a));
  }
  static void write(Writer& w, const V& m) {
    w.begin_array();
    for (const X& x : m) {
      w.element();
      Codec<X>::write(w, x);
    }
    w.end_array();
  }
};

namespace detail {
template <class Map>
struct MapCodec {
  using X = typename Map::mapped_type;
  static bool read(Reader& r, Map& m) {
    if (!r.begin_object("a map")) return false;
    m.clear();
    Reader::Seq s;
    bool ok = true;
    for (;;) {
      std::string_view key;
      int k = r.next_key(s, key);
      if (k <= 0) {
        ok = k == 0;
        break;
      }
      std::string name(key);
      X x{};
      if (!r.colon() || !Codec<X>::read(r, x)) {
        ok = false;
        break;
      }
      m.insert_or_assign(std::move(name), std::move(x));
    }
    return close_object(r, ok);
  }
  static bool from_value(const Value& v, Map& m, Error& e) {
    const Object* o = v.as_object();
    if (!o) {
      e = invalid_type(v, "a map");
      return false;
    }
    m.clear();
    for (const auto& [k, x] : *o) {
      X y{};
      if (!Codec<X>::from_value(x, y, e)) return false;
      m.insert_or_assign(k, std::move(y));
    }
    return true;
  }
  static Value to_value(const Map& m) {
    Object o;
    for (const auto& [k, x] : m) o.insert_or_assign(k, Codec<X>::to_value(x));
    return Value(std::move(o));
  }
  static void write(Writer& w, const Map& m) {
    w.begin_object();
    for (const auto& [k, x] : m) {
      w.key(k);
      Codec<X>::write(w, x);
    }
    w.end_object();
  }
};
}  // namespace detail

template <class X, class C, class A>
struct Codec<std::map<std::string, X, C, A>> : detail::MapCodec<std::map<std::string, X, C, A>> {};
template <class X, class H, class E, class A>
struct Codec<std::unordered_map<std::string, X, H, E, A>>
    : detail::MapCodec<std::unordered_map<std::string, X, H, E, A>> {};

// ---- Convenience entries for any type with a codec ----

// Reads one value of type T from the whole text: white space may follow, nothing else.
template <class T>
Result<T> from_text(std::string_view text) {
  Reader r(text);
  T out{};
  if (!Codec<T>::read(r, out) || !r.finish()) return r.take_error();
  return out;
}
// Reads one value of type T at the reader's position.
template <class T>
Result<T> read(Reader& r) {
  T out{};
  if (!Codec<T>::read(r, out)) return r.take_error();
  return out;
}
template <class T>
Result<T> from_value(const Value& v) {
  T out{};
  Error e;
  if (!Codec<T>::from_value(v, out, e)) return e;
  return out;
}
template <class T>
Value to_value(const T& x) {
  return Codec<T>::to_value(x);
}
// Compact text of x (records keep their declaration order here; a json::Value lists keys sorted).
template <class T>
std::string to_text(const T& x) {
  std::string out;
  Writer w(out);
  Codec<T>::write(w, x);
  return out;
}
template <class T>
std::string to_pretty_text(const T& x) {
  std::string out;
  Writer w = Writer::pretty(out);
  Codec<T>::write(w, x);
  return out;
}

}  // namespace json
