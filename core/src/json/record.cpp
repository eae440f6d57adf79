#include "json/record.h"

namespace json {

namespace {

std::uint64_t hash_key(std::string_view s) noexcept {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

// Which fields a read has met.
class Seen {
 public:
  explicit Seen(std::size_t n) {
    if (n > 256) big_.assign((n + 63) / 64, 0);
  }
  bool test(std::size_t i) const noexcept {
    const std::uint64_t* w = big_.empty() ? small_ : big_.data();
    return (w[i >> 6] >> (i & 63)) & 1;
  }
  void set(std::size_t i) noexcept {
    std::uint64_t* w = big_.empty() ? small_ : big_.data();
    w[i >> 6] |= std::uint64_t{1} << (i & 63);
  }

 private:
  std::uint64_t small_[4] = {0, 0, 0, 0};
  std::vector<std::uint64_t> big_;
};

bool should_write(const FieldDesc& f, const void* record) {
  if (f.when == WriteWhen::Always) return true;
  return f.ops->truthy(f.at(record));
}

}  // namespace

RecordDesc::RecordDesc(std::string_view name, void (*init)(const RecordDesc&, void*), bool has_defaults)
    : expected_("struct " + std::string(name)), init_(init), has_defaults_(has_defaults) {}

std::string RecordDesc::length_text() const {
  return expected_ + " with " + std::to_string(positions_.size()) + " elements";
}

void RecordDesc::add(const FieldDecl& decl) {
  FieldDesc f;
  f.key = std::string(decl.key);
  f.alias = std::string(decl.alias);
  f.ops = decl.ops;
  f.member = decl.member;
  std::memcpy(f.mp, decl.mp, decl.mp_size);
  f.missing = decl.missing;
  f.when = decl.when;
  f.write_only = decl.write_only;
  if (decl.make_missing) f.missing_value = decl.make_missing(decl.missing_opt);
  if (decl.make_codec) f.codec = decl.make_codec(decl.codec_opt);
  fields_.push_back(std::move(f));
  const std::size_t idx = fields_.size() - 1;
  if (!fields_.back().write_only) positions_.push_back(static_cast<std::uint16_t>(idx));

  // Rebuild the key table (records are declared once, so this cost is paid once per field at start-up).
  std::size_t entries = 0;
  for (const FieldDesc& g : fields_) {
    if (g.write_only) continue;
    entries += g.alias.empty() ? 1 : 2;
  }
  std::size_t cap = 8;
  while (cap < entries * 2) cap *= 2;
  table_.assign(cap, -1);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldDesc& g = fields_[i];
    if (g.write_only) continue;
    for (int alias = 0; alias < (g.alias.empty() ? 1 : 2); ++alias) {
      std::size_t h = hash_key(alias ? g.alias : g.key) & (cap - 1);
      while (table_[h] >= 0) h = (h + 1) & (cap - 1);
      table_[h] = static_cast<std::int32_t>(i * 2 + alias);
    }
  }
}

int RecordDesc::match(std::string_view key) const noexcept {
  if (table_.empty()) return -1;
  const std::size_t mask = table_.size() - 1;
  std::size_t h = hash_key(key) & mask;
  for (;;) {
    std::int32_t e = table_[h];
    if (e < 0) return -1;
    const FieldDesc& f = fields_[static_cast<std::size_t>(e >> 1)];
    const std::string& k = (e & 1) ? f.alias : f.key;
    if (k.size() == key.size() && k == key) return e >> 1;
    h = (h + 1) & mask;
  }
}

namespace {

Missing policy(const RecordDesc& d, const FieldDesc& f, bool has_defaults) {
  if (f.missing != Missing::Auto) return f.missing;
  if (has_defaults) return Missing::FromDefault;
  return f.ops->optional ? Missing::Empty : Missing::Required;
}

// Gives a field that was not met its value for a missing key; false when the field is required.
bool settle_field(const RecordDesc& d, const FieldDesc& f, void* out, bool has_defaults) {
  switch (policy(d, f, has_defaults)) {
    case Missing::Auto:
    case Missing::FromDefault: return true;  // the read started from the default record
    case Missing::Empty: f.ops->clear(f.at(out)); return true;
    case Missing::Given: f.ops->assign(f.at(out), f.missing_value.get()); return true;
    case Missing::Required: return false;
  }
  return true;
}

}  // namespace

bool RecordCore::read(const RecordDesc& d, Reader& r, void* out) {
  int c = r.peek();
  if (c == '{') {
    if (!r.enter()) return false;
    bool ok = read_object_body(d, r, out);
    return detail::close_object(r, ok);
  }
  if (c == '[') {
    if (!r.enter()) return false;
    bool ok = read_array_body(d, r, out);
    return detail::close_array(r, ok);
  }
  if (c < 0) return r.fail_next("EOF while parsing a value");
  return r.invalid_type(d.expected_);
}

bool RecordCore::read_object_body(const RecordDesc& d, Reader& r, void* out) {
  d.init_(d, out);
  Seen seen(d.fields_.size());
  Reader::Seq s;
  for (;;) {
    std::string_view key;
    int k = r.next_key(s, key);
    if (k < 0) return false;
    if (k == 0) break;
    int idx = d.match(key);
    if (idx < 0) {
      if (!r.colon() || !r.skip_value()) return false;
      continue;
    }
    const FieldDesc& f = d.fields_[static_cast<std::size_t>(idx)];
    if (seen.test(static_cast<std::size_t>(idx))) return r.fail_here(duplicate_field(f.key));
    seen.set(static_cast<std::size_t>(idx));
    if (!r.colon() || !f.ops->read(f, r, f.at(out))) return false;
  }
  for (std::size_t i = 0; i < d.fields_.size(); ++i) {
    const FieldDesc& f = d.fields_[i];
    if (f.write_only || seen.test(i)) continue;
    if (!settle_field(d, f, out, d.has_defaults_)) return r.fail_here(missing_field(f.key));
  }
  return true;
}

bool RecordCore::read_array_body(const RecordDesc& d, Reader& r, void* out) {
  d.init_(d, out);
  Reader::Seq s;
  const std::size_t n = d.positions_.size();
  for (std::size_t i = 0; i < n; ++i) {
    int k = r.next_element(s);
    if (k < 0) return false;
    if (k == 0) {
      // A short array counts the positions up to the first required one left: fields with a default before it
      // count as given (an Offer ["a"] fails for its code with "invalid length 2").
      for (std::size_t j = i; j < n; ++j) {
        if (!settle_field(d, d.fields_[d.positions_[j]], out, d.has_defaults_))
          return r.fail_here(invalid_length(j, d.length_text()));
      }
      return true;
    }
    const FieldDesc& f = d.fields_[d.positions_[i]];
    if (!f.ops->read(f, r, f.at(out))) return false;
  }
  return true;
}

bool RecordCore::from_value(const RecordDesc& d, const Value& v, void* out, Error& e) {
  if (const Object* o = v.as_object()) {
    d.init_(d, out);
    Seen seen(d.fields_.size());
    for (const auto& [key, x] : *o) {
      int idx = d.match(key);
      if (idx < 0) continue;
      const FieldDesc& f = d.fields_[static_cast<std::size_t>(idx)];
      // Only a key and its alias can meet here: the value holds each key once.
      if (seen.test(static_cast<std::size_t>(idx))) {
        e = duplicate_field(f.key);
        return false;
      }
      seen.set(static_cast<std::size_t>(idx));
      if (!f.ops->from_value(f, x, f.at(out), e)) return false;
    }
    for (std::size_t i = 0; i < d.fields_.size(); ++i) {
      const FieldDesc& f = d.fields_[i];
      if (f.write_only || seen.test(i)) continue;
      if (!settle_field(d, f, out, d.has_defaults_)) {
        e = missing_field(f.key);
        return false;
      }
    }
    return true;
  }
  if (const Array* a = v.as_array()) {
    d.init_(d, out);
    const std::size_t n = d.positions_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const FieldDesc& f = d.fields_[d.positions_[i]];
      if (i < a->size()) {
        if (!f.ops->from_value(f, (*a)[i], f.at(out), e)) return false;
        continue;
      }
      for (std::size_t j = i; j < n; ++j) {
        if (!settle_field(d, d.fields_[d.positions_[j]], out, d.has_defaults_)) {
          e = invalid_length(j, d.length_text());
          return false;
        }
      }
      break;
    }
    if (a->size() > n) {
      e = invalid_length(a->size(), "fewer elements in array");
      return false;
    }
    return true;
  }
  e = invalid_type(v, d.expected_);
  return false;
}

Value RecordCore::to_value(const RecordDesc& d, const void* in) {
  Object o;
  for (const FieldDesc& f : d.fields_) {
    if (!should_write(f, in)) continue;
    o.insert_or_assign(f.key, f.ops->to_value(f, f.at(in)));
  }
  return Value(std::move(o));
}

void RecordCore::write(const RecordDesc& d, Writer& w, const void* in) {
  w.begin_object();
  for (const FieldDesc& f : d.fields_) {
    if (!should_write(f, in)) continue;
    w.key(f.key);
    f.ops->write(f, w, f.at(in));
  }
  w.end_object();
}

}  // namespace json
