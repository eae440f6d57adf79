// json::Record<T> — a record's JSON form, declared once.
//
// A record is declared as a list of fields in declaration order: key, member, and options. From that one declaration
// it is read from JSON text (object or array form), read from a parsed json::Value (object or array form), made into a
// json::Value (keys then sorted by the value's object), and written as compact or pretty text in declaration order.
//
// Declaring a record (in the record's .cpp; the header declares the hook so that nested use finds it):
//
//   // style.h
//   struct Style { std::string font_family; double font_size = 0; bool bold = false; ... };
//   Style default_style();
//   const json::Record<Style>& json_record(const Style*);   // found by argument-dependent lookup
//
//   // style.cpp
//   const json::Record<Style>& json_record(const Style*) {
//     static const json::Record<Style> r = json::Record<Style>("Style", &default_style)
//         .field("font_family", &Style::font_family)
//         .field("font_size", &Style::font_size)
//         .field("bold", &Style::bold);
//     return r;
//   }
//   json::Result<Style> read_style(json::Reader& r) { return json::record_of<Style>().read(r); }
//
// After that, Style works as a field kind anywhere (std::optional<Style>, std::vector<Style>,
// std::map<std::string, Style>, a Style member of another record), and json::from_text<Style>(text),
// json::from_value<Style>(v), json::to_value(style), json::to_pretty_text(style) work.
//
// Field options (any number, any order):
//   json::required                 missing key fails with "missing field `key`"
//   json::missing_empty            missing key gives the value-initialised member (absent optional, empty list, 0, false)
//   json::missing_from_default     missing key keeps the default record's value (the usual rule when the record has
//                                  a defaults function)
//   json::missing(v)               missing key gives v
//   json::alias("name")            a second key name for the field (object form only; errors name the main key)
//   json::write_only               written but never read: no array position, its key is skipped when read, and the
//                                  field keeps the default record's value
//   json::write_if_true            written only when the bool is true
//   json::write_if_present         written only when the optional holds a value
//   json::write_if_not_empty       written only when the text/list/map is not empty
//   json::FieldCodec<M>{...}       own readers/writers for this field (null entries fall back to Codec<M>)
// Without a missing-option, a missing key keeps the default record's value when the record has a defaults function;
// otherwise an optional field is absent and any other field is required.
//
// Reading, object form: keys compare byte for byte; a key that names no field is read over (iteratively) and dropped;
// a key naming a field already read fails with "duplicate field `key`"; after "}" the missing fields are settled in
// declaration order. Array form: elements are the fields in declaration order (write-only fields have no position); a
// short array settles the rest like missing keys and fails with "invalid length i, expected struct X with N elements"
// where a required field is left; a long array fails with "trailing characters" (text) or "invalid length n, expected
// fewer elements in array" (value). Every read starts from one default record made for that read (the defaults
// function, or T{}); fields of T that are not declared keep its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/codec.h"

namespace json {

struct FieldDesc;
class RecordDesc;

// Per-field readers/writers that replace the field kind's own (for odd fields). Null entries use Codec<M>.
template <class M>
struct FieldCodec {
  bool (*read)(Reader& r, M& out) = nullptr;
  bool (*from_value)(const Value& v, M& out, Error& e) = nullptr;
  Value (*to_value)(const M& in) = nullptr;
  void (*write)(Writer& w, const M& in) = nullptr;
};

enum class Missing : std::uint8_t { Auto, FromDefault, Empty, Given, Required };
enum class WriteWhen : std::uint8_t { Always, IfTrue, IfPresent, IfNotEmpty };

// ---- Field options ----
struct RequiredOpt {};
struct MissingEmptyOpt {};
struct MissingFromDefaultOpt {};
struct WriteOnlyOpt {};
struct WriteWhenOpt {
  WriteWhen when;
};
struct AliasOpt {
  std::string_view name;
};
template <class V>
struct MissingValueOpt {
  V value;
};
inline constexpr RequiredOpt required{};
inline constexpr MissingEmptyOpt missing_empty{};
inline constexpr MissingFromDefaultOpt missing_from_default{};
inline constexpr WriteOnlyOpt write_only{};
inline constexpr WriteWhenOpt write_if_true{WriteWhen::IfTrue};
inline constexpr WriteWhenOpt write_if_present{WriteWhen::IfPresent};
inline constexpr WriteWhenOpt write_if_not_empty{WriteWhen::IfNotEmpty};
constexpr AliasOpt alias(std::string_view name) { return AliasOpt{name}; }
template <class V>
MissingValueOpt<std::decay_t<V>> missing(V&& v) {
  return {std::forward<V>(v)};
}

// ---- Type-erased field machinery (one table per member type) ----
struct FieldOps {
  bool (*read)(const FieldDesc& f, Reader& r, void* m);
  bool (*from_value)(const FieldDesc& f, const Value& v, void* m, Error& e);
  Value (*to_value)(const FieldDesc& f, const void* m);
  void (*write)(const FieldDesc& f, Writer& w, const void* m);
  bool (*truthy)(const void* m);  // a true bool, a present optional, a non-empty text/list/map; true otherwise
  void (*assign)(void* dst, const void* src);
  void (*clear)(void* m);
  bool optional;
};

struct FieldDesc {
  std::string key;
  std::string alias;
  const FieldOps* ops = nullptr;
  void* (*member)(const FieldDesc& f, void* record) = nullptr;
  alignas(std::max_align_t) unsigned char mp[2 * sizeof(void*)] = {};  // the member pointer
  Missing missing = Missing::Auto;
  WriteWhen when = WriteWhen::Always;
  bool write_only = false;
  std::shared_ptr<const void> missing_value;  // an M, for Missing::Given
  std::shared_ptr<const void> codec;          // a FieldCodec<M>, for own readers/writers

  void* at(void* record) const { return member(*this, record); }
  const void* at(const void* record) const { return member(*this, const_cast<void*>(record)); }
};

// What one .field(...) call declares, before it is stored (kept trivial so that declaring a record of a hundred
// fields stays cheap to compile).
struct FieldDecl {
  std::string_view key;
  std::string_view alias;
  const FieldOps* ops = nullptr;
  void* (*member)(const FieldDesc& f, void* record) = nullptr;
  const void* mp = nullptr;
  std::size_t mp_size = 0;
  Missing missing = Missing::Auto;
  WriteWhen when = WriteWhen::Always;
  bool write_only = false;
  std::shared_ptr<const void> (*make_missing)(const void* opt) = nullptr;
  const void* missing_opt = nullptr;
  std::shared_ptr<const void> (*make_codec)(const void* opt) = nullptr;
  const void* codec_opt = nullptr;
};

class RecordDesc {
 public:
  // "struct X"
  const std::string& expected() const noexcept { return expected_; }
  // "struct X with N elements"
  std::string length_text() const;
  std::size_t size() const noexcept { return fields_.size(); }
  const FieldDesc& field(std::size_t i) const { return fields_[i]; }
  // Number of array positions (fields that are not write-only).
  std::size_t positions() const noexcept { return positions_.size(); }
  // Index of the field a key names (main key or alias; write-only fields name none), or -1 ("ignore").
  int match(std::string_view key) const noexcept;

 protected:
  RecordDesc(std::string_view name, void (*init)(const RecordDesc&, void*), bool has_defaults);
  void add(const FieldDecl& decl);

 private:
  friend struct RecordCore;
  std::string expected_;
  std::vector<FieldDesc> fields_;
  std::vector<std::uint16_t> positions_;  // field index of each array position
  std::vector<std::int32_t> table_;       // open-addressing key table: 2 * field index (+1 for the alias), or -1
  void (*init_)(const RecordDesc&, void*);  // sets the record to the default record
  bool has_defaults_;
};

// Untyped core of every record (record.cpp).
struct RecordCore {
  static bool read(const RecordDesc& d, Reader& r, void* out);
  static bool read_object_body(const RecordDesc& d, Reader& r, void* out);
  static bool read_array_body(const RecordDesc& d, Reader& r, void* out);
  static bool from_value(const RecordDesc& d, const Value& v, void* out, Error& e);
  static Value to_value(const RecordDesc& d, const void* in);
  static void write(const RecordDesc& d, Writer& w, const void* in);
};

namespace detail {
template <class M>
constexpr bool is_optional_v = false;
template <class X>
constexpr bool is_optional_v<std::optional<X>> = true;

template <class M>
bool truthy(const void* p) {
  const M& m = *static_cast<const M*>(p);
  if constexpr (std::is_same_v<M, bool>) return m;
  else if constexpr (is_optional_v<M>) return m.has_value();
  else if constexpr (requires { m.empty(); }) return !m.empty();
  else return true;
}

template <class M>
struct FieldOpsOf {
  static bool read(const FieldDesc&, Reader& r, void* m) { return Codec<M>::read(r, *static_cast<M*>(m)); }
  static bool from_value(const FieldDesc&, const Value& v, void* m, Error& e) {
    return Codec<M>::from_value(v, *static_cast<M*>(m), e);
  }
  static Value to_value(const FieldDesc&, const void* m) { return Codec<M>::to_value(*static_cast<const M*>(m)); }
  static void write(const FieldDesc&, Writer& w, const void* m) { Codec<M>::write(w, *static_cast<const M*>(m)); }
  static void assign(void* d, const void* s) { *static_cast<M*>(d) = *static_cast<const M*>(s); }
  static void clear(void* m) { *static_cast<M*>(m) = M{}; }
  static constexpr FieldOps ops{&read, &from_value, &to_value, &write, &truthy<M>, &assign, &clear, is_optional_v<M>};
};

template <class M>
constexpr bool has_codec_v = requires(Reader& r, M& m) { Codec<M>::read(r, m); };

template <class M>
struct CustomFieldOps {
  static const FieldCodec<M>& c(const FieldDesc& f) { return *static_cast<const FieldCodec<M>*>(f.codec.get()); }
  static bool read(const FieldDesc& f, Reader& r, void* m) {
    if (c(f).read) return c(f).read(r, *static_cast<M*>(m));
    if constexpr (has_codec_v<M>) return Codec<M>::read(r, *static_cast<M*>(m));
    return false;
  }
  static bool from_value(const FieldDesc& f, const Value& v, void* m, Error& e) {
    if (c(f).from_value) return c(f).from_value(v, *static_cast<M*>(m), e);
    if constexpr (has_codec_v<M>) return Codec<M>::from_value(v, *static_cast<M*>(m), e);
    return false;
  }
  static Value to_value(const FieldDesc& f, const void* m) {
    if (c(f).to_value) return c(f).to_value(*static_cast<const M*>(m));
    if constexpr (has_codec_v<M>) return Codec<M>::to_value(*static_cast<const M*>(m));
    return Value();
  }
  static void write(const FieldDesc& f, Writer& w, const void* m) {
    if (c(f).write) return c(f).write(w, *static_cast<const M*>(m));
    if constexpr (has_codec_v<M>) Codec<M>::write(w, *static_cast<const M*>(m));
    else w.null();
  }
  static constexpr FieldOps ops{&read,           &from_value, &to_value, &write, &truthy<M>, &FieldOpsOf<M>::assign,
                                &FieldOpsOf<M>::clear, is_optional_v<M>};
};

template <class T, class M>
void* member_of(const FieldDesc& f, void* record) {
  M T::*mp;
  std::memcpy(&mp, f.mp, sizeof mp);
  return &(static_cast<T*>(record)->*mp);
}

inline void apply_opt(FieldDecl& f, RequiredOpt) { f.missing = Missing::Required; }
inline void apply_opt(FieldDecl& f, MissingEmptyOpt) { f.missing = Missing::Empty; }
inline void apply_opt(FieldDecl& f, MissingFromDefaultOpt) { f.missing = Missing::FromDefault; }
inline void apply_opt(FieldDecl& f, WriteOnlyOpt) { f.write_only = true; }
inline void apply_opt(FieldDecl& f, WriteWhenOpt o) { f.when = o.when; }
inline void apply_opt(FieldDecl& f, AliasOpt o) { f.alias = o.name; }

template <class M, class V>
std::shared_ptr<const void> make_missing_value(const void* opt) {
  return std::make_shared<const M>(M(static_cast<const MissingValueOpt<V>*>(opt)->value));
}
template <class M, class V>
void apply_opt(FieldDecl& f, const MissingValueOpt<V>& o) {
  f.missing = Missing::Given;
  f.make_missing = &make_missing_value<M, V>;
  f.missing_opt = &o;
}
template <class M>
std::shared_ptr<const void> make_field_codec(const void* opt) {
  return std::make_shared<const FieldCodec<M>>(*static_cast<const FieldCodec<M>*>(opt));
}
template <class M>
void apply_opt(FieldDecl& f, const FieldCodec<M>& c) {
  f.make_codec = &make_field_codec<M>;
  f.codec_opt = &c;
  f.ops = &CustomFieldOps<M>::ops;
}
template <class M, class O>
void apply(FieldDecl& f, const O& o) {
  if constexpr (requires { apply_opt(f, o); }) apply_opt(f, o);
  else apply_opt<M>(f, o);
}
}  // namespace detail

template <class T>
class Record : public RecordDesc {
 public:
  using Defaults = T (*)();

  // name: the record's name ("Style" gives "struct Style"). defaults: makes the default record of a read.
  explicit Record(std::string_view name, Defaults defaults = nullptr)
      : RecordDesc(name, &init, defaults != nullptr), defaults_(defaults) {}

  template <class M, class... Opts>
  Record& field(std::string_view key, M T::*mp, const Opts&... opts) {
    static_assert(sizeof(mp) <= sizeof(FieldDesc::mp));
    FieldDecl f;
    f.key = key;
    f.ops = &detail::FieldOpsOf<M>::ops;
    f.member = &detail::member_of<T, M>;
    f.mp = &mp;
    f.mp_size = sizeof mp;
    (detail::apply<M>(f, opts), ...);
    add(f);
    return *this;
  }

  // ---- Reading JSON text at the reader's position ----
  // Object or array form, with the end check of the form; the error stays in the reader.
  bool read_into(Reader& r, T& out) const { return RecordCore::read(*this, r, &out); }
  Result<T> read(Reader& r) const {
    T out{};
    if (!RecordCore::read(*this, r, &out)) return r.take_error();
    return out;
  }
  // Just past the "{": reads the members and settles the missing fields; stops in front of the "}".
  bool read_object_body(Reader& r, T& out) const { return RecordCore::read_object_body(*this, r, &out); }
  // Just past the "[": reads the positions; stops in front of the "]" or at the first element past the last position.
  bool read_array_body(Reader& r, T& out) const { return RecordCore::read_array_body(*this, r, &out); }
  // The whole text is one record, white space around it.
  Result<T> read_text(std::string_view text) const {
    Reader r(text);
    T out{};
    if (!RecordCore::read(*this, r, &out) || !r.finish()) return r.take_error();
    return out;
  }

  // ---- Reading a parsed value (errors without position) ----
  bool from_value_into(const Value& v, T& out, Error& e) const { return RecordCore::from_value(*this, v, &out, e); }
  Result<T> from_value(const Value& v) const {
    T out{};
    Error e;
    if (!RecordCore::from_value(*this, v, &out, e)) return e;
    return out;
  }

  // ---- Writing ----
  Value to_value(const T& in) const { return RecordCore::to_value(*this, &in); }
  // The record as an object in declaration order (compact or pretty after the writer's form).
  void write(Writer& w, const T& in) const { RecordCore::write(*this, w, &in); }
  // key + the record's object, as the next member of the object being written.
  void write_field(Writer& w, std::string_view key, const T& in) const {
    w.key(key);
    RecordCore::write(*this, w, &in);
  }

  T make_default() const { return defaults_ ? defaults_() : T{}; }

 private:
  static void init(const RecordDesc& d, void* out) {
    *static_cast<T*>(out) = static_cast<const Record&>(d).make_default();
  }
  Defaults defaults_;
};

template <class T>
concept HasRecord = requires(const T* p) {
  { json_record(p) } -> std::convertible_to<const Record<T>&>;
};

// The record declared for T (its json_record hook, found by argument-dependent lookup).
template <class T>
  requires HasRecord<T>
const Record<T>& record_of() {
  return json_record(static_cast<const T*>(nullptr));
}

template <class T>
  requires HasRecord<T>
struct Codec<T> {
  static const Record<T>& rec() { return record_of<T>(); }
  static bool read(Reader& r, T& m) { return RecordCore::read(rec(), r, &m); }
  static bool from_value(const Value& v, T& m, Error& e) { return RecordCore::from_value(rec(), v, &m, e); }
  static Value to_value(const T& m) { return RecordCore::to_value(rec(), &m); }
  static void write(Writer& w, const T& m) { RecordCore::write(rec(), w, &m); }
};

}  // namespace json
