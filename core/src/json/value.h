// json::Value — the one JSON value type of the program.
//
// A value is null, a bool, an unsigned 64-bit integer, a signed 64-bit integer (negative values only: a
// non-negative signed integer is stored as unsigned, so equal numbers compare equal), a 64-bit float (kept apart
// from the integers: 30 and 30.0 are different values), a string (UTF-8 bytes), an array, or an object.
// An object is an ordered map in ascending byte order of the key and holds each key once; printing an object lists
// its keys in that order, whatever order they were put in.
//
//   json::Value v = json::Object{{"name", "Area"}, {"x", 0.1}};
//   v["list"].push_back(1);              // a null member becomes an array on push_back
//   if (const json::Value* x = v.find("x")) double d = *x->as_f64();
//   std::string text = json::to_string(v);   // {"list":[1],"name":"Area","x":0.1}   (json/writer.h)
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

class Value {
 public:
  Value() noexcept : kind_(Kind::Null), u_(0) {}
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : kind_(Kind::Bool), b_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  Value(I i) noexcept {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        kind_ = Kind::I64;
        i_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    kind_ = Kind::U64;
    u_ = static_cast<std::uint64_t>(i);
  }
  // A float that is not finite becomes null.
  Value(double d) noexcept;
  Value(float f) noexcept : Value(static_cast<double>(f)) {}
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(std::string_view s);
  Value(std::string s);
  Value(Array a);
  Value(Object o);

  Value(const Value& o);
  Value(Value&& o) noexcept;
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value();

  // Explicit makers for an integer of a given kind.
  static Value u64(std::uint64_t v) noexcept { return Value(v); }
  static Value i64(std::int64_t v) noexcept { return Value(v); }
  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Bool; }
  bool is_number() const noexcept { return kind_ == Kind::U64 || kind_ == Kind::I64 || kind_ == Kind::F64; }
  bool is_integer() const noexcept { return kind_ == Kind::U64 || kind_ == Kind::I64; }
  bool is_u64() const noexcept { return kind_ == Kind::U64; }
  bool is_i64() const noexcept { return kind_ == Kind::I64; }
  bool is_f64() const noexcept { return kind_ == Kind::F64; }
  bool is_string() const noexcept { return kind_ == Kind::String; }
  bool is_array() const noexcept { return kind_ == Kind::Array; }
  bool is_object() const noexcept { return kind_ == Kind::Object; }

  // Checked reads: nothing when the value is of another kind.
  std::optional<bool> as_bool() const noexcept;
  std::optional<std::uint64_t> as_u64() const noexcept;  // a non-negative integer
  std::optional<std::int64_t> as_i64() const noexcept;   // an integer within the signed range
  std::optional<double> as_f64() const noexcept;         // any number, integers converted
  const std::string* as_string() const noexcept { return kind_ == Kind::String ? &s_ : nullptr; }
  std::string* as_string() noexcept { return kind_ == Kind::String ? &s_ : nullptr; }
  const Array* as_array() const noexcept { return kind_ == Kind::Array ? &a_ : nullptr; }
  Array* as_array() noexcept { return kind_ == Kind::Array ? &a_ : nullptr; }
  const Object* as_object() const noexcept { return kind_ == Kind::Object ? &o_ : nullptr; }
  Object* as_object() noexcept { return kind_ == Kind::Object ? &o_ : nullptr; }

  // Unchecked reads: the caller has checked the kind.
  bool get_bool() const noexcept { return b_; }
  std::uint64_t get_u64() const noexcept { return u_; }
  std::int64_t get_i64() const noexcept { return i_; }
  double get_f64() const noexcept { return d_; }
  const std::string& str() const noexcept { return s_; }
  std::string& str() noexcept { return s_; }
  const Array& arr() const noexcept { return a_; }
  Array& arr() noexcept { return a_; }
  const Object& obj() const noexcept { return o_; }
  Object& obj() noexcept { return o_; }

  // Object member lookup: nullptr when this is no object or has no such key.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Member access that creates: a null value becomes an empty object first; a missing key is inserted as null.
  // On any other kind this throws std::logic_error.
  Value& operator[](std::string_view key);
  Value& operator[](const char* key) { return (*this)[std::string_view(key)]; }
  // Read-only member access: a shared null value when absent.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
  // Array element access; the const form gives null past the end, the other one throws std::out_of_range.
  template <std::integral I>
  Value& operator[](I i) {
    return at_index(static_cast<std::size_t>(i));
  }
  template <std::integral I>
  const Value& operator[](I i) const {
    return at_index(static_cast<std::size_t>(i));
  }
  Value& at_index(std::size_t i);
  const Value& at_index(std::size_t i) const;
  // Appends to an array; a null value becomes an empty array first. Throws std::logic_error on other kinds.
  void push_back(Value v);
  // Inserts or replaces an object member (null becomes an object first).
  Value& set(std::string_view key, Value v);
  // Number of elements or members; 0 for every other kind.
  std::size_t size() const noexcept;

  friend bool operator==(const Value& a, const Value& b);

 private:
  void destroy() noexcept;
  void copy_from(const Value& o);
  void move_from(Value&& o) noexcept;

  Kind kind_;
  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double d_;
    std::string s_;
    Array a_;
    Object o_;
  };
};

// The shared null value.
const Value& null_value() noexcept;

}  // namespace json
