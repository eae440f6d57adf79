#include "engine/text_sizes.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "config/atomic.h"

namespace engine {

using json::record_of;

namespace {
constexpr std::string_view kTuple = "a tuple of size 2";
}  // namespace

const json::Record<SizeLock>& json_record(const SizeLock*) {
  static const json::Record<SizeLock> r = json::Record<SizeLock>("SizeLock")
                                              .field("locked", &SizeLock::locked, json::required)
                                              .field("res", &SizeLock::res, json::missing_empty);
  return r;
}

json::Result<SizeLock> size_lock_from_text(std::string_view text) { return record_of<SizeLock>().read_text(text); }
json::Result<SizeLock> read_size_lock(json::Reader& r) { return record_of<SizeLock>().read(r); }

TextSizes parse_text_sizes(const std::filesystem::path& file) {
  TextSizes t;
  t.path = file;
  std::ifstream in(file, std::ios::binary);
  if (!in) return t;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return t;
  auto lock = size_lock_from_text(text);  // the reader refuses text that is not UTF-8
  if (!lock) return t;
  t.lock = std::move(*lock);
  std::erase_if(t.lock.locked, [](const auto& kv) { return !(kv.second > 0.0 && kv.second <= 0.5); });
  return t;
}

std::string size_lock_to_text(const SizeLock& lock) { return json::to_pretty_text(lock); }

std::error_code save_text_sizes(const TextSizes& table) {
  if (table.path.empty()) return {};
  return config::write_atomic(table.path, size_lock_to_text(table.lock));
}

bool note_picture_size(TextSizes& t, std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return false;
  if (!t.lock.res) {
    t.lock.res = PictureSize{w, h};
    return true;
  }
  auto far = [](std::uint32_t a, std::uint32_t b) { return (a > b ? a - b : b - a) > 4; };
  if (!far(w, t.lock.res->w) && !far(h, t.lock.res->h)) return false;
  t.lock.locked.clear();
  t.samples.clear();
  t.lock.res = PictureSize{w, h};
  return true;
}

}  // namespace engine

namespace json {

bool Codec<engine::PictureSize>::read(Reader& r, engine::PictureSize& m) {
  if (!r.begin_array(engine::kTuple)) return false;
  Reader::Seq s;
  bool ok = true;
  std::uint32_t* parts[] = {&m.w, &m.h};
  for (std::size_t i = 0; i < 2 && ok; ++i) {
    const int k = r.next_element(s);
    if (k < 0) ok = false;
    else if (k == 0) ok = r.fail_here(invalid_length(i, engine::kTuple));
    else ok = r.read_u32(*parts[i]);
  }
  return detail::close_array(r, ok);
}

bool Codec<engine::PictureSize>::from_value(const Value& v, engine::PictureSize& m, Error& e) {
  const Array* a = v.as_array();
  if (!a) {
    e = invalid_type(v, engine::kTuple);
    return false;
  }
  if (a->size() < 2) {
    e = invalid_length(a->size(), engine::kTuple);
    return false;
  }
  if (a->size() > 2) {
    e = invalid_length(a->size(), "fewer elements in array");
    return false;
  }
  return Codec<std::uint32_t>::from_value((*a)[0], m.w, e) && Codec<std::uint32_t>::from_value((*a)[1], m.h, e);
}

Value Codec<engine::PictureSize>::to_value(const engine::PictureSize& m) { return Array{m.w, m.h}; }

void Codec<engine::PictureSize>::write(Writer& w, const engine::PictureSize& m) {
  w.begin_array();
  w.element();
  w.u64(m.w);
  w.element();
  w.u64(m.h);
  w.end_array();
}

}  // namespace json
