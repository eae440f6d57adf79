/*
 * Settles one text size per key from noisy measurements and keeps the settled sizes in a JSON
 * file. A key's run gathers samples until the fifth fixes a size; after that a sliding window
 * decides whether the size has really moved. Settled sizes go into the lock table, which is saved
 * at once, while runs live only in memory. A changed picture size empties both, so
 * note_picture_size belongs before the measurements of a new picture.
 */
#include "engine/text_sizes.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "config/atomic.h"
#include "engine/line_predicates.h"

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

// A missing, unreadable or malformed file gives an empty table that still carries the path, so a
// later save can create or replace the file.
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
  // Entries outside the range that measurements must keep are dropped: 0 and 0.6 go, 0.5 stays.
  // This also keeps a stored zero from becoming a divisor.
  std::erase_if(t.lock.locked, [](const auto& kv) { return !(kv.second > 0.0 && kv.second <= 0.5); });
  return t;
}

std::string size_lock_to_text(const SizeLock& lock) { return json::to_pretty_text(lock); }

std::error_code save_text_sizes(const TextSizes& table) {
  // A table without a path lives in memory only, and saving it counts as success.
  if (table.path.empty()) return {};
  return config::write_atomic(table.path, size_lock_to_text(table.lock));
}

// True tells the caller that the table changed; nothing is saved here. The first size is only
// recorded and leaves loaded locks alone.
bool note_picture_size(TextSizes& t, std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return false;
  if (!t.lock.res) {
    t.lock.res = PictureSize{w, h};
    return true;
  }
  auto far = [](std::uint32_t a, std::uint32_t b) { return (a > b ? a - b : b - a) > 4; };
  // Up to 4 pixels of difference on each side count as the same picture, and the stored size stays
  // as the reference: from 1920, a width of 1924 is kept but 1925 clears the table, even if
  // reached in small steps.
  if (!far(w, t.lock.res->w) && !far(h, t.lock.res->h)) return false;
  t.lock.locked.clear();
  t.runs.clear();
  t.lock.res = PictureSize{w, h};
  return true;
}

namespace {

// NaN fails the comparisons too, so it is treated as no measurement.
std::optional<double> valid(std::optional<double> m) {
  if (m && *m > 0.0 && *m <= 0.5) return m;
  return std::nullopt;
}

bool far_from(double value, double reference) { return std::abs(value / reference - 1.0) >= 0.2; }

void store_lock(TextSizes& t, std::string_view key, double size) {
  t.lock.locked.insert_or_assign(std::string(key), size);
  (void)save_text_sizes(t);  // a failed save leaves the table in memory as it is
}

}  // namespace

// Keeps the values at least 20% away from the reference on one side. With reference 0.05 and
// direction 1, 0.07 is kept, while 0.055 is too near and 0.03 lies on the other side.
std::vector<double> size_values(const std::vector<double>& values, double reference, double direction) {
  const bool up = !(direction < 0.0);
  std::vector<double> out;
  for (double v : values) {
    const double d = v / reference - 1.0;
    if (std::isnan(d)) continue;
    if (std::abs(d) >= 0.2 && !std::signbit(d) == up) out.push_back(v);
  }
  return out;
}

// Changes nothing. The running size wins over the stored one, and a stored 0.05 gives way to a
// measured 0.07 (40% off) but not to 0.055.
std::optional<double> text_size_for(const TextSizes& t, std::string_view key, std::optional<double> measured) {
  measured = valid(measured);
  if (auto run = t.runs.find(key); run != t.runs.end() && run->second.current) return run->second.current;
  if (auto locked = t.lock.locked.find(std::string(key)); locked != t.lock.locked.end()) {
    if (measured && far_from(*measured, locked->second)) return measured;
    return locked->second;
  }
  return measured;
}

double observe_text_size(TextSizes& t, std::string_view key, std::optional<double> measured, double fallback) {
  measured = valid(measured);
  std::optional<double> saved;
  if (auto locked = t.lock.locked.find(std::string(key)); locked != t.lock.locked.end()) saved = locked->second;
  auto run_at = t.runs.find(key);
  if (run_at == t.runs.end()) run_at = t.runs.emplace(std::string(key), SizeRun{}).first;
  SizeRun& run = run_at->second;

  if (run.settled) {
    const double c = run.current.value_or(0.0);
    if (!measured) return c;
    run.window.push_back(*measured);
    // Only the last 15 valid measurements count, so old ones can't hold back a real change.
    if (run.window.size() > 15) run.window.pop_front();
    const std::vector<double> window(run.window.begin(), run.window.end());
    const double r = median_value(window) / c - 1.0;
    if (!(std::abs(r) >= 0.2)) return c;
    const double direction = std::signbit(r) ? -1.0 : 1.0;
    const std::vector<double> same = size_values(window, c, direction);
    const std::vector<double> opposite = size_values(window, c, -direction);
    // A move needs 8 values on the new side and at most a quarter as many on the other: 8 against
    // 2 passes, 8 against 3 keeps the current size.
    if (same.size() < 8 || static_cast<double>(opposite.size()) > static_cast<double>(same.size()) / 4.0) return c;
    const double moved = median_value(same);
    run.current = moved;
    // Emptying the window means the next move needs 8 fresh values of its own.
    run.window.clear();
    store_lock(t, key, moved);
    return moved;
  }

  if (!measured) {
    if (run.current) return *run.current;
    if (saved) return *saved;
    if (fallback > 0.0 && fallback <= 0.5) {
      // The fallback becomes the running size but not a sample, and it isn't saved; measurements
      // can replace it when the fifth arrives.
      run.current = fallback;
      return fallback;
    }
    return 0.0;
  }
  run.samples.push_back(*measured);
  // The first measurement confirms a saved size less than 20% away, otherwise it is used itself.
  if (!run.current) run.current = saved && !far_from(*measured, *saved) ? *saved : *measured;
  if (run.samples.size() <= 4) return *run.current;
  const double med = median_value(run.samples);
  // A median within 12% keeps the size already in use, so text doesn't jump on settling: from
  // 0.040, a median of 0.044 keeps 0.040 and 0.046 replaces it.
  const double value = std::abs(med / *run.current - 1.0) < 0.12 ? *run.current : med;
  run.current = value;
  run.settled = true;
  run.samples.clear();
  store_lock(t, key, value);
  return value;
}

// Replaces the whole run, dropping gathered samples, and skips the settling phase; later
// measurements can still move the size through the window.
void lock_text_size(TextSizes& t, std::string_view key, double size) {
  SizeRun run;
  run.current = size;
  run.settled = true;
  t.runs.insert_or_assign(std::string(key), std::move(run));
  store_lock(t, key, size);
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
    // A negative answer ends the loop as failed; zero means the array ended early, so [1920] fails
    // with length 1.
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
  // Width comes first, as in the writers; on a false return the picture size may be half filled.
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
