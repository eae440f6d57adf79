/*
 * Keeps a JSON value as a kind tag over a union and runs the lifetime of the string, array and
 * object members by hand. kind_ must name the member that is alive, because destroy() picks the
 * destructor by it. copy_from() and move_from() construct into raw storage, so they may run only
 * after destroy() or on a value that starts as Null. Both assignments hold the new content in a
 * temporary while the old one is torn down.
 */
#include "json/value.h"

#include <cmath>
#include <new>
#include <stdexcept>

namespace json {

// NaN and the infinities are turned away here, so a value of kind F64 holds a finite number and
// equals its own copy.
Value::Value(double d) noexcept {
  if (std::isfinite(d)) {
    kind_ = Kind::F64;
    d_ = d;
  } else {
    kind_ = Kind::Null;
    u_ = 0;
  }
}

Value::Value(std::string_view s) : kind_(Kind::String) { new (&s_) std::string(s); }
Value::Value(std::string s) : kind_(Kind::String) { new (&s_) std::string(std::move(s)); }
Value::Value(Array a) : kind_(Kind::Array) { new (&a_) Array(std::move(a)); }
Value::Value(Object o) : kind_(Kind::Object) { new (&o_) Object(std::move(o)); }

Value::Value(const Value& o) : kind_(Kind::Null) { copy_from(o); }
Value::Value(Value&& o) noexcept : kind_(Kind::Null) { move_from(std::move(o)); }

Value& Value::operator=(const Value& o) {
  if (this != &o) {
    // Copying first leaves the old content in place if the copy throws, and lets o be a member of
    // this value.
    Value tmp(o);
    destroy();
    move_from(std::move(tmp));
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    // o may be a member of this value: take it out first.
    Value tmp(std::move(o));
    destroy();
    move_from(std::move(tmp));
  }
  return *this;
}

Value::~Value() { destroy(); }

void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::String: s_.~basic_string(); break;
    case Kind::Array: a_.~Array(); break;
    case Kind::Object: o_.~Object(); break;
    default: break;
  }
  // Back to Null, so that a second destroy(), such as the destructor of a moved-from value, finds
  // nothing to release.
  kind_ = Kind::Null;
  u_ = 0;
}

void Value::copy_from(const Value& o) {
  switch (o.kind_) {
    case Kind::String: new (&s_) std::string(o.s_); break;
    case Kind::Array: new (&a_) Array(o.a_); break;
    case Kind::Object: new (&o_) Object(o.o_); break;
    default: u_ = o.u_; break;
  }
  // Set last: if a copy above throws, kind_ does not name a member that was never built.
  kind_ = o.kind_;
}

void Value::move_from(Value&& o) noexcept {
  switch (o.kind_) {
    case Kind::String: new (&s_) std::string(std::move(o.s_)); break;
    case Kind::Array: new (&a_) Array(std::move(o.a_)); break;
    case Kind::Object: new (&o_) Object(std::move(o.o_)); break;
    default: u_ = o.u_; break;
  }
  kind_ = o.kind_;
  // A moved-from string or container is still alive and needs its destructor. The source ends as
  // null, not as an empty container.
  o.destroy();
}

std::optional<bool> Value::as_bool() const noexcept {
  if (kind_ == Kind::Bool) return b_;
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const noexcept {
  if (kind_ == Kind::U64) return u_;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const noexcept {
  if (kind_ == Kind::I64) return i_;
  // Non-negative integers are stored as U64, so 5 is read through this line, while 2^63 exceeds
  // INT64_MAX and gives nothing.
  if (kind_ == Kind::U64 && u_ <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u_);
  return std::nullopt;
}

std::optional<double> Value::as_f64() const noexcept {
  switch (kind_) {
    // Integers above 2^53 may round: 9007199254740993 becomes 9007199254740992.
    case Kind::U64: return static_cast<double>(u_);
    case Kind::I64: return static_cast<double>(i_);
    case Kind::F64: return d_;
    default: return std::nullopt;
  }
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  auto it = o_.find(key);
  return it == o_.end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  if (kind_ != Kind::Object) return nullptr;
  auto it = o_.find(key);
  return it == o_.end() ? nullptr : &it->second;
}

Value& Value::operator[](std::string_view key) {
  if (kind_ == Kind::Null) *this = Value(Object{});
  if (kind_ != Kind::Object) throw std::logic_error("json::Value: member access on a value that is no object");
  auto it = o_.find(key);
  // The owned key string is built only for a missing key. Map nodes do not move, so references to
  // other members survive the insertion.
  if (it == o_.end()) it = o_.emplace(std::string(key), Value()).first;
  return it->second;
}

const Value& Value::operator[](std::string_view key) const {
  const Value* v = find(key);
  // An absent member reads as null, so const lookups can be chained through missing levels.
  return v ? *v : null_value();
}

Value& Value::at_index(std::size_t i) {
  if (kind_ != Kind::Array) throw std::logic_error("json::Value: element access on a value that is no array");
  return a_.at(i);
}

const Value& Value::at_index(std::size_t i) const {
  if (kind_ == Kind::Array && i < a_.size()) return a_[i];
  return null_value();
}

// Taking v by value lets a caller append a copy of one of this array's own elements, even when the
// append reallocates. Earlier references to elements may dangle afterwards.
void Value::push_back(Value v) {
  if (kind_ == Kind::Null) *this = Value(Array{});
  if (kind_ != Kind::Array) throw std::logic_error("json::Value: push_back on a value that is no array");
  a_.push_back(std::move(v));
}

Value& Value::set(std::string_view key, Value v) {
  Value& slot = (*this)[key];
  slot = std::move(v);
  return slot;
}

std::size_t Value::size() const noexcept {
  if (kind_ == Kind::Array) return a_.size();
  if (kind_ == Kind::Object) return o_.size();
  return 0;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return a.b_ == b.b_;
    case Kind::U64: return a.u_ == b.u_;
    case Kind::I64: return a.i_ == b.i_;
    // 0.0 and -0.0 compare equal here, although they are written differently.
    case Kind::F64: return a.d_ == b.d_;
    case Kind::String: return a.s_ == b.s_;
    case Kind::Array: return a.a_ == b.a_;
    case Kind::Object: return a.o_ == b.o_;
  }
  return false;
}

const Value& null_value() noexcept {
  static const Value v;
  return v;
}

}  // namespace json
