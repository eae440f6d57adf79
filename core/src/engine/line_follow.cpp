#include "engine/line_follow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "config/access.h"
#include "engine/alnum_key.h"
#include "engine/context.h"
#include "engine/covers.h"
#include "engine/line_predicates.h"
#include "engine/translation_worker.h"
#include "memory/engines.h"
#include "memory/similar.h"
#include "ocr/block_icons.h"
#include "ocr/bottom_lines.h"
#include "ocr/ink.h"
#include "ocr/text_bands.h"
#include "ocr/text_tests.h"
#include "speaker/lines/tags.h"
#include "text/text.h"

namespace engine {

namespace {

using std::chrono::milliseconds;

constexpr auto kShrunkenWindow = milliseconds(500);

void send_gone(Engine& engine, const std::string& area, Instant at, std::uint64_t number) {
  (void)engine.covers.send(CoverJob{CoverJob::Gone{area, at, number}});  // an ended worker drops it
}

void remove_cover(Engine& engine, const std::string& area) {
  emit_cover(*engine.setup.sink, *engine.setup.shared, area, std::nullopt);
}

// The line without its spoken part: only when the spoken part is the line's byte tail and starts on a character
// boundary; none otherwise.
std::optional<std::string_view> speaker_part(std::string_view line, std::string_view spoken) {
  if (spoken.size() > line.size() || line.substr(line.size() - spoken.size()) != spoken) return std::nullopt;
  const std::size_t cut = line.size() - spoken.size();
  if (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) return std::nullopt;
  return line.substr(0, cut);
}

std::vector<std::string> word_keys(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : text::split_whitespace(text)) {
    std::string k = alnum_key(w);
    if (!k.empty()) out.push_back(std::move(k));
  }
  return out;
}

// The reading lost words since the last one: the same speaker, and the spoken words a shorter run (at least half)
// of the last spoken words in their order.
bool lost_words(const SpeakerSeam& speakers, std::string_view text, std::string_view last) {
  const auto a = speakers.line_text_only(text);
  const auto b = speakers.line_text_only(last);
  if (!a || !b) return false;
  const auto pa = speaker_part(text, *a), pb = speaker_part(last, *b);
  if (!pa || !pb) return false;
  const std::string key = alnum_key(*pa);
  if (key.empty() || key != alnum_key(*pb)) return false;
  const auto wa = word_keys(*a), wb = word_keys(*b);
  if (wa.empty() || wa.size() >= wb.size() || 2 * wa.size() < wb.size()) return false;
  std::size_t from = 0;
  for (const std::string& w : wa) {
    const auto it = std::find(wb.begin() + std::ptrdiff_t(from), wb.end(), w);
    if (it == wb.end()) return false;
    from = std::size_t(it - wb.begin()) + 1;
  }
  return true;
}

}  // namespace

bool same_line(std::string_view text_a, const std::vector<std::string>& lines_a, std::string_view text_b,
               const std::vector<std::string>& lines_b) {
  if (lines_a.empty() || lines_b.empty()) return ocr::similar_text(text_a, text_b);
  if (lines_a.size() != lines_b.size()) return false;
  for (std::size_t i = 0; i < lines_a.size(); ++i)
    if (!ocr::similar_text(lines_a[i], lines_b[i])) return false;
  return true;
}

bool precheck_area_line(PassRun& run, AreaRead& read, AreaState& state) {
  Engine& engine = run.engine;
  const std::string& id = read.area.id;
  const Instant now = read.now;

  if (read.text.empty()) {
    const bool waited = state.last_seen && now - *state.last_seen > read.wait;
    if (!state.sent_text.empty()) {
      if (!waited) return false;
      send_gone(engine, id, *state.last_seen, state.line_id);
      state.sent_read_time.reset();
      state.sent_text.clear();
      state.last_text.clear();
      state.sent_lines.clear();
      state.last_lines.clear();
      state.first_seen.reset();
      state.line_id = 0;
      remove_cover(engine, id);
    } else if (!state.last_text.empty() && waited) {
      state.last_text.clear();
      state.last_lines.clear();
      state.first_seen.reset();
      remove_cover(engine, id);
    }
    return false;
  }

  const std::optional<Instant> previous_seen = std::exchange(state.last_seen, now);
  if (same_line(read.text, read.line_texts, state.sent_text, state.sent_lines)) {
    state.sent_seen = now;
  } else if (!read.stacked && state.line_id != 0 && !state.cleared && state.sent_seen &&
             now - *state.sent_seen > read.wait) {
    send_gone(engine, id, *state.sent_seen, state.line_id);
    state.cleared = true;
  }

  const SpeakerSeam& speakers = *engine.setup.context->seams.speakers;
  if (auto spoken = speakers.line_text_only(state.last_text); spoken && ocr::similar_text(*spoken, read.text)) {
    read.text = state.last_text;
    read.line_texts = state.last_lines;
  }
  const bool same_as_last = same_line(read.text, read.line_texts, state.last_text, state.last_lines);
  if (previous_seen && now - *previous_seen <= kShrunkenWindow && !same_as_last &&
      lost_words(speakers, read.text, state.last_text)) {
    read.text = state.last_text;
    read.line_texts = state.last_lines;
  }
  return true;
}

std::optional<std::string> remembered_translation(memory::TranslationMemory& m, std::string_view text) {
  auto hit = memory::lookup(m, text, {}, {});
  if (!hit) return std::nullopt;
  std::string joined;
  for (const auto& seg : hit->segments) joined += seg.text;
  return std::string(text::trim(joined));
}

bool memory_knows(bool reviewed_only, memory::TranslationMemory& m, std::string_view text) {
  if (!reviewed_only) return memory::contains(m, text);
  auto hit = memory::lookup(m, text, {}, {});
  return hit && memory::engine_of(hit->source) == memory::Engine::reviewed;
}

namespace {

constexpr auto kInkRetry = std::chrono::seconds(2);
constexpr double kCoverGrowth = 0.002;
constexpr const char* kReviewedInk = "#ff7da7";

double u32_pixels(double v) {
  if (!(v > 0.0)) return 0.0;
  return std::min(std::floor(v), 4294967295.0);
}

// The area's picture origin in the frame, and box fractions of rectangles of the picture.
struct Origin {
  double x = 0, y = 0, w = 1, h = 1;
  Origin(const config::Area& a, std::uint32_t fw, std::uint32_t fh) : w(fw ? fw : 1), h(fh ? fh : 1) {
    const auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    x = u32_pixels(unit(a.x) * fw);
    y = u32_pixels(unit(a.y) * fh);
  }
  BoxFraction fraction(double left, double top, double width, double height) const {
    return {(left + x) / w, (top + y) / h, width / w, height / h};
  }
  BoxFraction fraction(const ocr::PixelRect& r) const { return fraction(r.x, r.y, r.w, r.h); }
};

json::Value box_value(const std::optional<BoxFraction>& b) {
  if (!b) return json::Value();
  json::Array a;
  for (double v : *b) a.push_back(json::Value(v));
  return json::Value(std::move(a));
}

std::optional<BoxFraction> box_of(const json::Value& v) {
  const json::Array* a = v.as_array();
  if (!a || a->size() != 4) return std::nullopt;
  BoxFraction out{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto d = (*a)[i].as_f64();
    if (!d) return std::nullopt;
    out[i] = *d;
  }
  return out;
}

}  // namespace

json::Value cover_value(std::uint64_t seq, const BoxFraction& text_box, const std::optional<BoxFraction>& game_box,
                        double line_h, std::uint64_t at) {
  json::Object c;
  c.emplace("seq", json::Value(seq));
  c.emplace("text_box", box_value(text_box));
  c.emplace("game_box", box_value(game_box));
  c.emplace("line_h", json::Value(line_h));
  c.emplace("at", json::Value(at));
  return json::Value(std::move(c));
}

namespace {

// Everything one area's tracking and commit work with.
struct Track {
  PassRun& run;
  AreaRead& read;
  AreaState& state;
  EngineContext& context;
  const config::Config& cfg;
  const std::string& id;
  const ocr::RgbaPicture* picture;
  Origin origin;
  bool cover_mode;
  config::AreaFx fx;
  bool reviewed_only;
  const SpeakerSeam& speakers;

  memory::MemoryContext& memory() { return *run.engine.setup.memory; }
  std::uint32_t frame_h() const { return run.frame.h; }
  void cover(std::optional<json::Value> value) {
    emit_cover(*run.engine.setup.sink, *run.engine.setup.shared, id, std::move(value));
  }
  // The parts of a text (speaker or bubble pieces the memory knows joined): two or more, each known.
  bool parts_known(memory::TranslationMemory& m, std::string_view text) {
    if (!picture) return false;
    const auto known = [&](std::string_view t) { return memory_has_line(m, id, t); };
    const auto parts = merge_known_segments(known, text, split_speaker_segments(*picture, read.words, speakers)).second;
    return parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), [&](const auto& p) { return known(p.text); });
  }
  // A reviewed line answers the text, its icon text or its spoken part, or a reviewed line can be guessed.
  bool reviewed_knows(memory::TranslationMemory& m, std::string_view text, std::string_view icon_text) {
    if (memory_knows(true, m, text)) return true;
    if (!icon_text.empty() && memory_knows(true, m, icon_text)) return true;
    if (auto spoken = speakers.line_text_only(text); spoken && memory_knows(true, m, *spoken)) return true;
    return memory::guess_reviewed_line(m, text).has_value();
  }
  std::string icon_text() { return reviewed_only && picture ? block().text : std::string(); }

  // The block with its icons and the ink of this reading, each read once (a picture is present).
  const ocr::BlockRead& block() {
    if (!block_) block_ = ocr::read_block_with_icons(*picture, read.words);
    return *block_;
  }
  const std::vector<std::pair<std::string, std::string>>& ink() {
    if (!ink_) ink_ = ocr::analyse_ink(*picture, read.words);
    return *ink_;
  }
  std::optional<ocr::BlockRead> block_;
  std::optional<std::vector<std::pair<std::string, std::string>>> ink_;
};

void early_cover(Track& t) {
  AreaRead& read = t.read;
  AreaState& state = t.state;
  const bool announce = t.cover_mode ? (t.fx.cover_early && read.area.placement != "under_text")
                                     : (read.stacked && config::area_rides(t.cfg, t.id));
  if (!announce || same_line(read.text, read.line_texts, state.sent_text, state.sent_lines)) return;
  if (t.cover_mode) {
    const std::string icon_text = t.icon_text();
    bool known;
    {
      auto m = t.memory().lock();
      known = t.reviewed_only ? t.reviewed_knows(*m, read.text, icon_text)
                              : memory_has_line(*m, t.id, read.text) || t.parts_known(*m, read.text);
    }
    if (!known) {
      if (t.reviewed_only) return;
      auto& shared = *t.run.engine.setup.shared;
      const bool covered = shared.covers.with([&](const auto& m) { return m.count(t.id) != 0; });
      const bool shown = shared.shown.with([&](const auto& m) {
        const auto it = m.find(t.id);
        if (it == m.end()) return false;
        const json::Array* segs = it->second["segments"].as_array();
        return segs && !segs->empty();
      });
      if (!covered && !shown) return;
    }
  }
  if (!t.picture) return;
  const auto& block = t.block().rect;
  if (!block) return;
  const std::uint32_t H = t.frame_h();
  const double median = median_word_height(read.words, H);
  std::optional<BoxFraction> game_box;
  if (t.fx.cover_min) {
    const double m = std::max(1.0, u32_pixels(std::round(median * H)));
    if (auto panel = ocr::find_game_box(*t.picture, *block, std::uint32_t(m))) game_box = t.origin.fraction(*panel);
  }
  const auto typical = typical_word_height(read.words, H, 3);
  const auto size = text_size_for(t.run.state.text_sizes, t.id, read.sure && typical ? typical : std::nullopt);
  t.cover(cover_value(0, t.origin.fraction(*block), game_box, size ? *size : median,
                      unix_ms_at(t.context.clocks, read.now)));
}

void cover_growth(Track& t) {
  AreaRead& read = t.read;
  AreaState& state = t.state;
  if (!t.cover_mode || !t.fx.cover_early || read.area.placement == "under_text" || read.words.empty()) return;
  std::uint64_t l = UINT64_MAX, top = UINT64_MAX, r = 0, b = 0;
  for (const auto& w : read.words) {
    l = std::min<std::uint64_t>(l, w.x);
    top = std::min<std::uint64_t>(top, w.y);
    r = std::max<std::uint64_t>(r, std::uint64_t(w.x) + w.w);
    b = std::max<std::uint64_t>(b, std::uint64_t(w.y) + w.h);
  }
  const BoxFraction u = t.origin.fraction(double(l), double(top), double(r - l), double(b - top));
  std::optional<json::Value> base =
      t.run.engine.setup.shared->covers.with([&](const auto& m) -> std::optional<json::Value> {
        const auto it = m.find(t.id);
        if (it == m.end()) return std::nullopt;
        return it->second;
      });
  if (!base && state.line_id != 0 && !state.cleared &&
      same_line(state.last_text, state.last_lines, state.sent_text, state.sent_lines) && state.box_cache &&
      state.box_cache->first && state.sent_read_time) {
    if (auto size = text_size_for(t.run.state.text_sizes, t.id, std::nullopt)) {
      base = cover_value(state.line_id, *state.box_cache->first, state.box_cache->second, *size,
                         unix_ms_at(t.context.clocks, *state.sent_read_time));
    }
  }
  if (!base) return;
  const auto box = box_of((*base)["text_box"]);
  if (!box) return;
  const double bl = (*box)[0], bt = (*box)[1], br = bl + (*box)[2], bb = bt + (*box)[3];
  const double ul = u[0], ut = u[1], ur = ul + u[2], ub = ut + u[3];
  if (!(bl - ul > kCoverGrowth || bt - ut > kCoverGrowth || ur - br > kCoverGrowth || ub - bb > kCoverGrowth)) return;
  const double nl = std::min(bl, ul), nt = std::min(bt, ut);
  (*base)["text_box"] = box_value(BoxFraction{nl, nt, std::max(br, ur) - nl, std::max(bb, ub) - nt});
  t.cover(std::move(*base));
}

bool memory_test(Track& t) {
  if (!t.picture) return false;
  AreaState& state = t.state;
  const ocr::BlockRead& block = t.block();
  auto m = t.memory().lock();
  const std::string& probe = block.icons.empty() || t.read.stacked ? state.last_text : block.text;
  bool known = memory_has_line(*m, t.id, probe) || memory_has_line(*m, t.id, state.last_text);
  if (!known && t.read.stacked) known = t.parts_known(*m, state.last_text);
  if (!known && t.reviewed_only) known = memory::guess_reviewed_line(*m, state.last_text).has_value();
  return known;
}

bool snaps_back(Track& t) {
  AreaState& state = t.state;
  auto m = t.memory().lock();
  if (!state.cleared) {
    if (auto en = memory::translation_of(*m, state.last_text)) {
      const std::string a = alnum_key(state.last_text), b = alnum_key(*en), c = alnum_key(state.sent_text);
      if (a != b && edit_distance(a, c) <= edit_distance(a, b) + 2) return true;
    }
  }
  const auto last = remembered_translation(*m, state.last_text);
  if (!last) return false;
  const auto sent = remembered_translation(*m, state.sent_text);
  return sent && *sent == *last;
}

void commit(Track& t, bool held);

// The gate: a changed reading may get its early cover and becomes the last reading (its first sighting now); an
// unchanged one may grow the cover. True when the memory is to be asked about the last reading: always for a changed
// reading, else while the last reading is not the sent line.
bool take_reading(Track& t, bool unchanged) {
  AreaState& state = t.state;
  if (!unchanged) {
    early_cover(t);
    state.last_text = t.read.text;
    state.last_lines = t.read.line_texts;
    state.first_seen = t.read.now;
    return true;
  }
  cover_growth(t);
  return !same_line(state.last_text, state.last_lines, state.sent_text, state.sent_lines);
}

// How long a reading must stay the same before it is sent: the profile's stable time (capped), three times that for an
// unsure reading, and at least 250 ms once a line was sent to an area that is not stacked.
milliseconds stable_wait(const Track& t) {
  auto wait = milliseconds(std::int64_t(std::min<std::uint64_t>(t.run.timing.stable_ms, 1'000'000'000)));
  if (!t.read.sure) wait *= 3;
  if (!t.read.stacked && !t.state.sent_text.empty()) wait = std::max(wait, milliseconds(250));
  return wait;
}

// The ink retry: while it lasts, the sent line still read here is held when ink is found; an ended retry is dropped.
bool held_for_ink(Track& t, bool current) {
  AreaState& state = t.state;
  const Instant now = t.read.now;
  bool held = false;
  if (state.ink_retry_until && now < *state.ink_retry_until && !state.sent_text.empty() && current && t.picture) {
    held = !t.ink().empty();
  }
  if (state.ink_retry_until && now >= *state.ink_retry_until) state.ink_retry_until.reset();
  return held;
}

// The snap back to the current line: the last reading becomes the sent line again.
void snap_back_to_sent(AreaState& state, Instant now) {
  state.last_text = state.sent_text;
  state.last_lines = state.sent_lines;
  state.sent_seen = now;
}

// Reviewed-only areas show only reviewed lines; every other area shows any line.
bool reviewed_only_shows(Track& t) {
  if (!t.reviewed_only) return true;
  const std::string icon_text = t.icon_text();
  auto m = t.memory().lock();
  return t.reviewed_knows(*m, t.state.last_text, icon_text);
}

// The game's subtitle preview, sent and read again, is resent when its size changed by more than 15% (never against a
// cached height of 0).
bool subtitle_sample_resized(Track& t) {
  const AreaState& state = t.state;
  if (!(is_subtitle_sample(state.sent_text) && state.box_cache && state.box_cache->first &&
        (*state.box_cache->first)[3] > 0 && t.run.frame.h != 0)) {
    return false;
  }
  const double m = double(ocr::median_height(t.read.words)) / double(t.run.frame.h);
  return m > 0 && std::abs(m / (*state.box_cache->first)[3] - 1.0) > 0.15;
}

}  // namespace

void track_area_line(PassRun& run, AreaRead& read, AreaState& state) {
  EngineContext& context = *run.engine.setup.context;
  const config::Config& cfg = run.settings;
  const std::string& id = read.area.id;
  Track t{run,
          read,
          state,
          context,
          cfg,
          id,
          read.picture ? &*read.picture : nullptr,
          Origin(read.area, run.frame.w, run.frame.h),
          config::translation_cover_on(cfg),
          config::area_effects(cfg, id),
          config::area_reviewed_only(cfg, id),
          *context.seams.speakers,
          {},
          {}};
  const Instant now = read.now;

  const bool unchanged = same_line(read.text, read.line_texts, state.last_text, state.last_lines);
  const bool test_memory = take_reading(t, unchanged);
  const bool current = same_line(state.last_text, state.last_lines, state.sent_text, state.sent_lines);
  const bool known = test_memory && memory_test(t);
  const bool ready = known || (unchanged && state.first_seen && now - *state.first_seen >= stable_wait(t));
  const bool held = held_for_ink(t, current);
  if (!read.stacked && !held && ready && !state.sent_text.empty() && !current && snaps_back(t)) {
    snap_back_to_sent(state, now);
    return;
  }
  const bool showable = reviewed_only_shows(t);
  if (!showable && !unchanged && t.cover_mode) t.cover(std::nullopt);
  const bool sample = !held && current && subtitle_sample_resized(t);
  if (showable && (held || sample || (ready && !current))) commit(t, held);
}

namespace {

// The last reading becomes the sent line; the lines sent before come back.
std::vector<std::string> take_last_as_sent(AreaState& state, Instant now) {
  std::vector<std::string> old_sent_lines = std::move(state.sent_lines);
  state.sent_text = state.last_text;
  state.sent_seen = now;
  state.cleared = false;
  state.sent_lines = state.last_lines;
  return old_sent_lines;
}

using InkRuns = std::vector<std::pair<std::string, std::string>>;

// The line's ink: read now and kept under its translation's key (with the area's colours), or the ink kept for that
// key. Without ink the reading is retried a while unless held; a reviewed-only area without ink takes its area's
// colours (or the reviewed ink).
InkRuns commit_ink(Track& t, bool held, Instant now) {
  AreaState& state = t.state;
  InkRuns ink = t.picture ? t.ink() : InkRuns();
  std::string key;
  {
    auto m = t.memory().lock();
    key = alnum_key(memory::translation_of(*m, state.sent_text).value_or(state.sent_text));
  }
  {
    base::MutexLock lock(t.context.ink.lock);
    auto& lines = t.context.ink.by_line;
    if (!ink.empty()) {
      if (lines.size() > kInkCacheLines) lines.clear();
      lines[key] = ink;
      base::MutexLock colours(t.context.ink.colours_lock);
      auto& list = t.context.ink.colours[t.id];
      list.clear();
      for (const auto& run_ : ink) list.push_back(run_.second);
    } else if (auto it = lines.find(key); it != lines.end()) {
      ink = it->second;
    }
  }
  if (!ink.empty() || held) {
    state.ink_retry_until.reset();
  } else {
    state.ink_retry_until = now + kInkRetry;
  }
  if (ink.empty() && t.reviewed_only) {
    std::vector<std::string> colours;
    {
      base::MutexLock lock(t.context.ink.lock);
      base::MutexLock lock2(t.context.ink.colours_lock);
      if (auto it = t.context.ink.colours.find(t.id); it != t.context.ink.colours.end()) colours = it->second;
      else colours = {kReviewedInk};
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const std::string colour = colours.empty() ? std::string() : colours[std::min(i, colours.size() - 1)];
      ink.emplace_back(std::string(), colour);
    }
  }
  return ink;
}

// The text a job translates: the sent line, or the block's text with its icons when the memory knows neither the
// line nor its spoken part (a stacked line stays plain).
struct JobText {
  std::optional<ocr::BlockRead> block;
  std::string text;
  std::vector<std::string> icons;
  bool stacked = false;
  bool plain = true;
};

JobText job_text(Track& t) {
  JobText out;
  if (t.picture) out.block = t.block();
  out.stacked = t.read.stacked;
  out.text = t.state.sent_text;
  if (out.block && !out.block->icons.empty()) {
    {
      auto m = t.memory().lock();
      const auto spoken = t.speakers.line_text_only(t.state.sent_text);
      out.plain = memory_knows(t.reviewed_only, *m, t.state.sent_text) ||
                  (spoken && memory_knows(t.reviewed_only, *m, *spoken)) || out.stacked;
    }
    if (!out.plain) {
      out.text = out.block->text;
      out.icons = out.block->icons;
      out.stacked = false;
    }
  }
  return out;
}

// Speaker segments of a centred plain line, or the bubbles' lines.
std::vector<ocr::SpeakerSegment> line_segments(Track& t, bool plain) {
  if (!t.picture) return {};
  if (plain && t.read.area.centered_only) return split_speaker_segments(*t.picture, t.read.words, t.speakers);
  if (t.read.area.bubbles) return ocr::group_words_by_line_index(t.read.words);
  return {};
}

// The line's parts (segments the memory knows joined) and, for the text or each part, the wording the memory knows
// it by (empty where the memory has it as it is).
struct PartsAndLookups {
  std::vector<std::pair<std::string, double>> parts;
  std::vector<std::string> lookups;
};

PartsAndLookups parts_and_lookups(Track& t, const std::string& text, const std::vector<ocr::SpeakerSegment>& segments) {
  PartsAndLookups out;
  auto m = t.memory().lock();
  std::vector<ocr::SpeakerSegment> kept = segments;
  if (segments.size() >= 2) {
    const auto known = [&](std::string_view s) { return memory_has_line(*m, t.id, s); };
    kept = merge_known_segments(known, text, segments).second;
  }
  for (const auto& seg : kept) out.parts.emplace_back(seg.text, seg.brightness);
  const auto lookup_text = [&](const std::string& part) -> std::string {
    const auto spoken = t.speakers.line_text_only(part);
    if (memory::contains(*m, part) || (spoken && memory::contains(*m, *spoken)) ||
        memory::contains(*m, t.speakers.strip_tags(part)))
      return {};
    const auto found = t.reviewed_only ? memory::guess_reviewed_line(*m, part) : recent_line_match(*m, t.id, part);
    return found.value_or(std::string());
  };
  if (out.parts.size() < 2) {
    out.lookups.push_back(lookup_text(text));
  } else {
    for (const auto& p : out.parts) out.lookups.push_back(lookup_text(p.first));
  }
  return out;
}

// The text's box and the game's box around it (found for text placed under the game's text or a minimal cover; the
// area's own found box wins).
std::pair<std::optional<BoxFraction>, std::optional<BoxFraction>> line_boxes(
    Track& t, const std::optional<ocr::BlockRead>& block) {
  std::optional<BoxFraction> text_box, game_box;
  const AreaRead& read = t.read;
  if (block && block->rect) {
    text_box = t.origin.fraction(*block->rect);
    if (read.area.placement == "under_text" || (t.cover_mode && t.fx.cover_min)) {
      const std::uint32_t m = read.words.empty() ? 20 : ocr::median_height(read.words);
      if (auto panel = ocr::find_game_box(*t.picture, *block->rect, m)) game_box = t.origin.fraction(*panel);
    }
  }
  if (read.area.needs_box && read.box_found) game_box = t.origin.fraction(read.text_box);
  return {text_box, game_box};
}

// The job number, published before anything is sent.
std::uint64_t publish_job_number(Track& t) {
  const std::uint64_t number = ++t.run.state.job_counter;
  base::MutexLock lock(t.run.engine.latest->m);
  t.run.engine.latest->numbers[t.id] = number;
  return number;
}

// The line shown so far is gone (at the read time, or now when held) unless a stacked line keeps one of its lines;
// the new number becomes the area's line.
void replace_line(Track& t, bool held, bool stacked, const std::vector<std::string>& old_sent_lines, Instant read_at,
                  Instant now, std::uint64_t number) {
  AreaState& state = t.state;
  if (state.line_id != 0) {
    bool stays = false;
    if (stacked) {
      for (const auto& a : state.last_lines)
        for (const auto& b : old_sent_lines) stays = stays || ocr::similar_text(a, b);
    }
    if (!stays) (void)t.run.engine.covers.send(CoverJob{CoverJob::Gone{t.id, held ? now : read_at, state.line_id}});
  }
  state.line_id = number;
}

// The line height: a subtitle preview locks the area's size to its own when it is plausible; any other line is
// observed (its typical height counts only for a sure single-part reading of few stacked lines).
double commit_line_height(Track& t, const std::string& text, std::size_t part_count, bool stacked) {
  const AreaRead& read = t.read;
  const std::uint32_t H = t.frame_h();
  const double median = median_word_height(read.words, H);
  std::optional<double> typical;
  if (part_count <= 1 && read.sure && (!stacked || t.state.sent_lines.size() < 3)) {
    typical = typical_word_height(read.words, H, 3);
  }
  TextSizes& sizes = t.run.state.text_sizes;
  if (!is_subtitle_sample(text)) return observe_text_size(sizes, t.id, typical, median);
  const double m = typical_word_height(read.words, H, 1).value_or(median);
  if (m > 0 && m <= 0.5) {
    lock_text_size(sizes, t.id, m);
    return m;
  }
  return observe_text_size(sizes, t.id, std::nullopt, median);
}

// The early cover takes the job's number; a held line keeps its cached boxes; the boxes are cached.
void record_sent_line(Track& t, bool held, Instant read_at, std::uint64_t number, std::optional<BoxFraction>& text_box,
                      std::optional<BoxFraction>& game_box) {
  AreaState& state = t.state;
  state.sent_read_time = read_at;
  t.run.engine.setup.shared->covers.update([&](std::map<std::string, json::Value>& m) {
    auto it = m.find(t.id);
    if (it == m.end()) return;
    if (auto seq = it->second["seq"].as_u64(); seq && *seq == 0) it->second["seq"] = json::Value(number);
  });
  if (held && state.box_cache) {
    text_box = state.box_cache->first;
    game_box = state.box_cache->second;
  }
  state.box_cache = std::pair{text_box, game_box};
}

// The memory's answer, without a translator: a complete answer goes to the covers at once (and again to the worker
// for its colours where it has no speaker tags), an answer in part goes with the rest to the worker, none sends the
// job to the worker.
void answer_from_memory(Track& t, TranslateJob job) {
  Engine& engine = t.run.engine;
  const Instant read_at = job.read_at;
  const std::uint64_t number = job.number;
  const Clocks& clocks = t.context.clocks;
  TranslateContext answer_context{t.context, {}, {}, nullptr, false};
  const Instant t0 = clocks.steady();
  const JobPieces answers =
      translate_job_pieces(answer_context, t.cfg, t.memory(), job, emit_status(engine.setup.sink));
  perf::record(t.context.perf, perf::kTranslate,
               std::chrono::duration<double, std::milli>(clocks.steady() - t0).count());
  const auto answered = [](const PieceResult& r) { return std::holds_alternative<std::vector<memory::Segment>>(r); };
  const bool complete =
      !answers.results.empty() && std::all_of(answers.results.begin(), answers.results.end(), answered);
  const bool some = std::any_of(answers.results.begin(), answers.results.end(), answered);
  const bool stack_flag = t.fx.stack_up.value_or(t.id == "subtitles");
  const bool ride = stack_flag && config::area_rides(t.cfg, t.id);
  if (complete) {
    const double ms = std::chrono::duration<double, std::milli>(clocks.steady() - read_at).count();
    perf::record(t.context.perf, perf::kReady, ms);
    {
      auto m = t.memory().lock();
      if (m->language == t.cfg.target_lang) {
        m->hits += 1;
        m->hit_ms += ms;
      }
    }
    store_line_memory(t.memory(), t.cfg.target_lang, t.id, answer_context.met);
    LineEvent event =
        make_line_event(clocks, job, job_from_line(job), join_piece_results(job, answers.results), true,
                        "memory hit · ready " + std::to_string(std::llround(ms)) + " ms after the English");
    const bool recolour = !event.error && !job.phrases.empty() &&
                          std::all_of(event.segments.begin(), event.segments.end(), [](const memory::Segment& s) {
                            return !s.tag || *s.tag == "dim" || s.is_icon();
                          });
    (void)engine.covers.send(CoverJob{CoverJob::Line{std::move(event), read_at, number, stack_flag, ride}});
    if (recolour) {
      TranslateJob again = job;
      again.recolour = true;
      (void)engine.translate.send(std::move(again));
    }
  } else if (some && job.pieces.size() >= 2) {
    LineEvent event = make_line_event(clocks, job, job_from_line(job), join_piece_results(job, answers.results), false,
                                      "memory hit (in part) · the rest translating");
    (void)engine.covers.send(CoverJob{CoverJob::Line{std::move(event), read_at, number, true, ride}});
    (void)engine.translate.send(std::move(job));
  } else {
    (void)engine.translate.send(std::move(job));
  }
}

void commit(Track& t, bool held) {
  AreaState& state = t.state;
  const Instant now = t.read.now;
  const std::vector<std::string> old_sent_lines = take_last_as_sent(state, now);
  InkRuns ink = commit_ink(t, held, now);
  JobText jt = job_text(t);
  PartsAndLookups pl = parts_and_lookups(t, jt.text, line_segments(t, jt.plain));
  auto [text_box, game_box] = line_boxes(t, jt.block);
  const std::uint64_t number = publish_job_number(t);
  const Instant read_at = held ? state.sent_read_time.value_or(now) : state.first_seen.value_or(now);
  replace_line(t, held, jt.stacked, old_sent_lines, read_at, now, number);
  const double line_h = commit_line_height(t, jt.text, pl.parts.size(), jt.stacked);
  record_sent_line(t, held, read_at, number, text_box, game_box);

  TranslateJob job;
  job.text_box = text_box;
  job.game_box = game_box;
  job.area = t.id;
  job.text = jt.text;
  for (auto& [phrase, colour] : ink) job.phrases.push_back(SpeakerLabel{phrase, colour});
  job.icons = std::move(jt.icons);
  job.pieces = std::move(pl.parts);
  job.texts = std::move(pl.lookups);
  job.read_at = read_at;
  job.number = number;
  job.line_h = line_h;
  answer_from_memory(t, std::move(job));
}

}  // namespace

void follow_area_line(PassRun& run, AreaRead& read, AreaState& state) {
  if (!precheck_area_line(run, read, state)) return;
  track_area_line(run, read, state);
}

}  // namespace engine
