/*
 * Takes each enabled area of the settings through one pass over a captured frame: read or reuse
 * its words, cut them down to the text worth following, then hand the result to steps.follow_line.
 * read_areas drives this in the order of the settings, with get_words supplying words and
 * shape_area_text applying the filters. What must outlast a pass sits in the pass state: one
 * AreaState per area id, plus one clock memo that the areas share. Word positions count from the
 * top left of the area as read, so steps that compare them with frame positions shift by that
 * origin first. drop_gone_areas clears the state of areas that are no longer enabled.
 */
#include "engine/area_step.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "base/median.h"
#include "config/access.h"
#include "config/defaults.h"
#include "engine/alnum_key.h"
#include "engine/area_reading.h"
#include "engine/line_predicates.h"
#include "engine/orderings.h"
#include "ocr/blocks.h"
#include "ocr/bottom_lines.h"
#include "ocr/engines.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/orderings.h"
#include "ocr/prepare.h"
#include "ocr/text_bands.h"
#include "ocr/text_tests.h"
#include "text/text.h"

namespace engine {

namespace {

using std::chrono::milliseconds;

constexpr double kU32Max = 4294967295.0;
constexpr std::size_t kRecordChars = 600;
constexpr auto kClockMemo = std::chrono::seconds(8);
constexpr auto kRowsHint = std::chrono::seconds(15);
constexpr auto kBottomLinesKept = milliseconds(400);

// A float to whole pixels: truncated, NaN and negatives 0, saturating at the largest 32-bit value.
std::uint32_t trunc_u32(double v) {
  // The negated test also catches NaN, for which each comparison is false; casting NaN or a
  // negative value to an unsigned type would be undefined.
  if (!(v > 0.0)) return 0;
  if (v >= kU32Max) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}
std::uint32_t round_u32(double v) { return trunc_u32(std::round(v)); }
// NaN is handled first because clamp would not bring it into the range.
double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// Raises ms to the floor, so 200 with a floor of 350 gives 350. The cap comes before the signed
// conversion, where a huge setting would otherwise turn into a negative wait.
std::chrono::milliseconds ms_at_least(std::uint64_t ms, std::uint64_t floor) {
  const std::uint64_t cap = std::uint64_t(milliseconds::max().count());
  return milliseconds(std::int64_t(std::min(std::max(ms, floor), cap)));
}

// The area id is taken by value: the job outlives the map entry that drop_gone_areas erases right
// after the call.
void send_gone(Engine& engine, std::string area, Instant at, std::uint64_t number) {
  (void)engine.covers.send(CoverJob{CoverJob::Gone{std::move(area), at, number}});  // an ended worker drops it
}

std::optional<ocr::RgbaPicture> crop(const capture::CapturedFrame& frame, const config::Area& a) {
  return ocr::crop_area(frame.pixels.data(), frame.pixels.size(), frame.w, frame.h, a.x, a.y, a.w, a.h);
}

std::size_t distinct_lines(const std::vector<ocr::OcrWord>& words) { return word_line_set(words).size(); }

// The words got for one area.
struct GotWords {
  // The default values are also the answer when there is no recogniser: no words, no picture, and
  // sure left true.
  std::vector<ocr::OcrWord> words;
  std::optional<ocr::RgbaPicture> picture;
  bool sure = true;
};

// Stacked and plain areas share one scheme: fingerprint the area, reuse the last reading if it
// still fits, otherwise read and store. The words are stored as read, before the phone filter and
// the shaping, so those steps run again on reused words in each pass.
GotWords get_words(PassRun& run, const std::string& id, const config::Area& configured, const config::Area& area,
                   bool stacked) {
  GotWords got;
  const capture::CapturedFrame& frame = run.frame;
  // Without a recogniser the area still goes on through shaping with no words, so follow_line is
  // called for it and sees an empty text.
  if (!run.recogniser || !run.recogniser->recognizer) return got;
  EngineContext& context = *run.engine.setup.context;
  const ocr::OcrEngines& chosen = ocr::recognizer_for_reader_key(*run.recogniser, run.settings, "area:" + id);
  const bool model = chosen.is_secondary;

  if (stacked) {
    // The fingerprint covers the stretched area, not the configured one, because the stored words
    // are positioned from the stretched top.
    AreaFingerprint print = area_luma_grid(frame.pixels, frame.w, frame.h, area);
    if (auto cached = reuse_area_reading(context, id, print)) {
      got.words = std::move(cached->first);
      got.sure = cached->second;
      // The cache holds no picture, so the crop is taken from the current frame; the line, box and
      // phone steps need it.
      got.picture = crop(frame, area);
      return got;
    }
    bool read = false;
    // The text bands only for a back-end that reads inside rectangles (none of this system's do).
    if (run.game == config::kBuiltinGame && ocr::offers_regions(*chosen.recognizer)) {
      got.picture = crop(frame, area);
      // Both sizes scale with the frame: at 1080 rows they are 12 and 54 pixels.
      const auto bands =
          got.picture ? ocr::find_text_bands(*got.picture, frame.h / 90, frame.h / 20) : std::vector<ocr::PixelRect>();
      if (!bands.empty()) {
        if (auto words = ocr::recognize_regions(*chosen.recognizer, *got.picture, bands)) {
          got.words = std::move(*words);
          got.sure = true;
          // A region reading without words does not count as read, so the band by band reading
          // below still gets its turn.
          read = !got.words.empty();
        }
      }
    }
    if (!read) {
      AreaReading reading = read_area_text(chosen, frame.pixels, frame.w, frame.h, configured, area);
      got.words = std::move(reading.words);
      got.picture = std::move(reading.picture);
      got.sure = reading.sure;
    }
    remember_area_reading(context, id, std::move(print), got.words, got.sure);
    return got;
  }

  // Either reader's reading of a plain area is kept with the area's fingerprint: an area that looks the same as at
  // its last reading, at most 2 s ago, is not read again (the system reader costs as much per read as the model).
  got.picture = crop(frame, area);
  AreaFingerprint print = area_luma_grid(frame.pixels, frame.w, frame.h, area);
  if (auto cached = reuse_area_reading(context, id, print)) {
    got.words = std::move(cached->first);
    got.sure = cached->second;
    return got;
  }
  // Returns before the store, so an area that could not be cropped leaves its earlier cache entry
  // as it was.
  if (!got.picture) return got;
  if (auto reading = ocr::read_area_text(chosen, *got.picture)) {
    got.words = std::move(reading->words);
    got.sure = reading->confirmed;
  }
  // Must stay between the reading and the store: a reused reading then comes back already shrunk,
  // and shrinking it on reuse as well would make the boxes smaller with each pass.
  if (model && id == "instructions") shrink_word_boxes(got.words);
  remember_area_reading(context, id, std::move(print), got.words, got.sure);
  return got;
}

// The bottom lines of a stacked area (steps of the lines block); false: skip this area for the pass.
bool shape_lines(const AreaShaping& shaping, AreaRead& read, AreaState& state) {
  // Word positions count from the picture's top, so its height is the area's lower edge in the
  // words' own coordinates.
  const double limit = read.picture->height;
  const bool near = ocr::block_near_bottom(read.words, limit);
  std::vector<ocr::OcrWord> lines = ocr::lines_from_words(read.words, limit);
  if (lines.empty()) {
    std::vector<ocr::OcrWord> above = ocr::lines_above_limit(read.words, limit);
    // A line seen less than 400 ms ago gets a short grace: when the bottom lines are missing, the
    // two checks below may skip the area, which leaves its state untouched instead of reporting an
    // empty or partial text.
    const bool recent = state.last_seen && read.now - *state.last_seen < kBottomLinesKept;
    if ((near || !above.empty()) && recent && !state.sent_text.empty()) {
      // Reaching this with nothing above means that near was true: the words lie near the bottom
      // but gave no usable line.
      if (above.empty()) return false;
      const std::string key = alnum_key(ocr::words_to_text(above));
      // The lines above are part of the text already sent, so this reading adds nothing new.
      // Comparing letter and digit keys keeps spacing and punctuation from hiding the match.
      if (!key.empty() && alnum_key(state.sent_text).find(key) != std::string::npos) return false;
    }
    lines = std::move(above);
  }
  read.words = std::move(lines);
  read.text = ocr::words_to_text(read.words);
  if (read.words.empty()) return true;

  std::uint32_t count = 0;
  for (const auto& w : read.words) count = std::max(count, w.line);
  count += 1;  // a line index of 2^32 - 1 would wrap: then no line texts, as for no lines
  read.line_texts = collect_line_texts(read.words, 0, count);
  std::vector<std::uint32_t> caps;
  {
    // The lock covers the lookup alone and is released before the words are edited.
    auto memory = shaping.memory.lock();
    caps = collect_matching_indexes(read.line_texts, *memory, 0, read.line_texts.size());
  }
  if (!caps.empty()) {
    // Words are matched by their line index, which is why the indexes found in line_texts have to
    // be those of the words' lines. The text and the line texts are rebuilt afterwards so that all
    // three describe the same lines.
    std::erase_if(read.words, [&](const ocr::OcrWord& w) {
      return std::find(caps.begin(), caps.end(), w.line) != caps.end();
    });
    read.text = ocr::words_to_text(read.words);
    read.line_texts = collect_kept_line_texts(read.words, count, caps);
  }
  return true;
}

// The clock lines (areas neither centred nor bubbles, with a text).
void shape_clock_line(const AreaShaping& shaping, AreaRead& read) {
  // Clears a text that shows a clock time and remembers its other words for 8 s, so that the same
  // line is still recognised when a later reading misses the time. With "Monday 12:30" the memo
  // becomes "monday"; a later "Monday" is cleared and renews the 8 s. The memo belongs to the pass
  // state, so a clock seen in one area also affects the areas shaped after it.
  const auto words = text::split_whitespace(read.text);
  if (std::any_of(words.begin(), words.end(), [](std::string_view w) { return is_clock_time(w); })) {
    std::string rest;
    for (std::string_view w : words) {
      if (is_clock_time(w)) continue;
      if (!rest.empty()) rest += ' ';
      rest += w;
    }
    shaping.clock_line = ClockLineMemo{text::to_lower(rest), read.now + kClockMemo};
    read.text.clear();
    return;
  }
  if (!shaping.clock_line) return;
  ClockLineMemo& memo = *shaping.clock_line;
  // The memo ends at the deadline itself, and the text of this reading is then left alone.
  if (read.now >= memo.deadline) {
    shaping.clock_line.reset();
    return;
  }
  const auto memo_words = text::split_whitespace(memo.text);
  const std::string k = memo_words.empty() ? std::string() : alnum_key(memo_words.front());
  // The first remembered word must have a key of at least 3 characters, as a shorter one would
  // match ordinary text too easily. An empty memo, left by a line holding just the time, fails
  // here and leaves the word count rule below.
  if (text::char_count(k) >= 3 &&
      std::any_of(words.begin(), words.end(), [&](std::string_view w) { return alnum_key(w) == k; })) {
    memo.deadline = read.now + kClockMemo;
    read.text.clear();
  } else if (words.size() < 4) {
    // While the memo lives, a text of up to 3 words is cleared too, but without renewing the
    // deadline; 4 words or more pass through.
    read.text.clear();
  }
}

ocr::PixelRect to_pixel_rect(const RowsBox& b) {
  return {std::uint32_t(std::max<std::int32_t>(b.x, 0)), std::uint32_t(std::max<std::int32_t>(b.y, 0)), b.w, b.h};
}
RowsBox to_rows_box(const ocr::PixelRect& r) {
  // Capped before the cast, since a larger value would come out negative and to_pixel_rect would
  // then turn it into 0.
  const auto i32 = [](std::uint32_t v) { return std::int32_t(std::min<std::uint32_t>(v, INT32_MAX)); };
  return {i32(r.x), i32(r.y), r.w, r.h};
}
// Widened to signed 64 bits first: in 32-bit unsigned arithmetic 3 - 5 would wrap to a huge number
// instead of giving a gap of 2.
std::int64_t gap(std::uint32_t a, std::uint32_t b) { return std::llabs(std::int64_t(a) - std::int64_t(b)); }

// The block at the area's anchor (boxed areas with an anchor).
void shape_anchored_box(const AreaShaping& shaping, AreaRead& read, AreaState& state, const config::BoxAnchor& anchor) {
  // The anchor is a fraction of the frame while the words count from the read area, so the area's
  // origin is subtracted below. On a frame 1920 wide, an anchor at 0.1 is pixel 192; with the area
  // starting at 0.05, pixel 96, the block is sought near x = 96.
  const std::uint32_t ax = round_u32(anchor.x * shaping.frame_w);
  const std::uint32_t ay = round_u32(anchor.y * shaping.frame_h);
  const std::uint32_t ox = trunc_u32(unit(read.area.x) * shaping.frame_w);
  const std::uint32_t oy = trunc_u32(unit(read.area.y) * shaping.frame_h);
  const std::uint32_t width = trunc_u32(anchor.w * shaping.frame_w);
  auto block = ocr::pick_block_near(read.words, ax > ox ? ax - ox : 0, ay > oy ? ay - oy : 0, width);
  if (!block) {
    // Forgetting the position means that the next block found cannot pass as standing in the same
    // place.
    state.block_position.reset();
    read.text.clear();
    read.box_found = false;
    return;
  }
  const std::uint32_t fx = block->words.empty() ? 0 : block->words.front().x;
  const std::uint32_t fy = block->words.empty() ? 0 : block->words.front().y;
  // The block counts as unmoved when its first word is within 3 pixels, on both axes, of where the
  // previous shaping found it.
  const bool same_place = state.block_position && gap(fx, std::uint32_t(state.block_position->first)) < 4 &&
                          gap(fy, std::uint32_t(state.block_position->second)) < 4;
  std::optional<ocr::GameBoxWords> rows;
  if (read.picture) rows = ocr::words_in_game_box(*read.picture, block->words, std::nullopt);
  // The picture confirms the block when the box found in it starts within 12 pixels of the block's
  // rectangle on both axes.
  const bool confirmed = rows && gap(rows->box.x, block->rect.x) < 13 && gap(rows->box.y, block->rect.y) < 13;
  // Stored before the rejection below on purpose of the next pass: a block that the picture does
  // not confirm is refused at first sight, then accepted if it is found in the same place again.
  state.block_position = std::pair{std::int32_t(std::min<std::uint32_t>(fx, INT32_MAX)),
                                   std::int32_t(std::min<std::uint32_t>(fy, INT32_MAX))};
  if (!confirmed && !same_place) {
    read.text.clear();
    read.box_found = false;
    return;
  }
  read.words = std::move(block->words);
  read.text = ocr::words_to_text(read.words);
  if (confirmed) {
    state.rows_box = std::pair{to_rows_box(rows->box), read.now};
    state.rows_text = read.text;
  }
  // An unconfirmed block whose text resembles that of the last confirmed one takes over that box,
  // so the box does not jump between the two measurements. Otherwise the block's own rectangle has
  // to do. A confirmed block gets the picture's box either way.
  if (state.rows_box && ocr::similar_text(read.text, state.rows_text)) {
    read.text_box = confirmed ? rows->box : to_pixel_rect(state.rows_box->first);
  } else {
    read.text_box = confirmed ? rows->box : block->rect;
  }
  read.box_found = true;
}

// The game's text box around the words (boxed areas without an anchor).
void shape_found_box(AreaRead& read, AreaState& state) {
  std::optional<ocr::PixelRect> hint;
  // The last box serves as a hint for under 15 s after it was stored.
  if (state.rows_box && read.now - state.rows_box->second < kRowsHint) hint = to_pixel_rect(state.rows_box->first);
  std::optional<ocr::GameBoxWords> rows;
  if (read.picture) rows = ocr::words_in_game_box(*read.picture, read.words, hint);
  if (!rows) {
    read.text.clear();
    read.box_found = false;
    return;
  }
  const auto take = [&] {
    // The words are replaced only when some were left out; with equal counts the text already
    // built stands.
    if (rows->words.size() != read.words.size()) {
      read.words = rows->words;
      read.text = ocr::words_to_text(read.words);
    }
    read.text_box = rows->box;
    read.box_found = true;
  };
  // Only a result with from_picture set renews the stored box, its time and its text. One without
  // it cannot prolong the hint it may rest on, so the 15 s run from the last stored box.
  if (rows->from_picture) {
    state.rows_box = std::pair{to_rows_box(rows->box), read.now};
    state.rows_text = ocr::words_to_text(rows->words);
    take();
    return;
  }
  // Without that flag the words need other support: a text similar to the stored one, or at least
  // two distinct lines. A single unfamiliar line is dropped.
  if (ocr::similar_text(ocr::words_to_text(rows->words), state.rows_text) || distinct_lines(rows->words) >= 2) {
    take();
    return;
  }
  read.text.clear();
  read.box_found = false;
}

// Keeps one record per area id, replaced by each later one. It sets the text as first read beside
// what shaping left of it, so an empty "kept" next to a filled "read" shows that the filters
// removed everything. Both are cut to 600 characters, and a wall time before the epoch is written
// as 0.
void write_record(const AreaShaping& shaping, const AreaRead& read, const std::string& raw) {
  const auto since = shaping.wall_now.time_since_epoch();
  const std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  json::Object record;
  record.emplace("read", json::Value(std::string(text::first_chars(raw, kRecordChars))));
  record.emplace("kept", json::Value(std::string(text::first_chars(read.text, kRecordChars))));
  record.emplace("sure", json::Value(read.sure));
  record.emplace("at", json::Value(std::uint64_t(std::max<std::int64_t>(secs, 0))));
  shaping.shared.area_readings.update(
      [&](std::map<std::string, json::Value>& m) { m[read.area.id] = json::Value(std::move(record)); });
}

}  // namespace

// True for one letter other than a, A and I, which stand as English words. The text is decoded
// first, so an accented letter of several bytes still counts as one character.
bool is_stray_letter(std::string_view text) {
  const std::u32string c = text::chars(text::trim(text));
  return c.size() == 1 && text::is_alphabetic(c[0]) && c[0] != U'a' && c[0] != U'A' && c[0] != U'I';
}

bool is_clock_time(std::string_view word) {
  // Trims everything but digits and colons from both ends, so "(12:30)" and "12:30pm" both pass as
  // 12:30. A second colon, as in "12:30:15", or a single digit after the colon fails the tests
  // below.
  const std::string_view t = text::trim_chars(word, [](char32_t c) { return !text::is_ascii_digit(c) && c != U':'; });
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos || t.find(':', colon + 1) != std::string_view::npos) return false;
  const std::string_view before = t.substr(0, colon), after = t.substr(colon + 1);
  const auto digits = [](std::string_view d) {
    return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return (before.size() == 1 || before.size() == 2) && digits(before) && after.size() == 2 && digits(after);
}

void shrink_word_boxes(std::vector<ocr::OcrWord>& words) {
  for (auto& w : words) {
    // A box 20 high at y = 100 becomes 14 high at y = 103, so its centre stays put. The position
    // has to be moved before the height is overwritten, as the shift needs the old height; the
    // result is at least 1 pixel high.
    const std::uint32_t h = round_u32(0.7 * w.h);
    w.y += (w.h - h) / 2;
    w.h = h < 2 ? 1 : h;
  }
}

// Filters in two steps: whole rows by the brightness of the picture around them, then single words
// by whether their centre lies on the phone. left and top are the read area's origin in frame
// pixels, and without a phone rectangle only the row test applies.
std::vector<ocr::OcrWord> keep_words_off_phone(const std::vector<ocr::OcrWord>& words, const ocr::RgbaPicture& picture,
                                               std::uint64_t left, std::uint64_t top,
                                               const std::optional<ocr::PixelRect>& phone) {
  std::vector<std::size_t> order(words.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  sort_idx_by_mid_y_l2581(order, words);
  std::vector<std::vector<std::size_t>> rows;
  for (std::size_t i : order) {
    if (!rows.empty()) {
      const ocr::OcrWord& first = words[rows.back().front()];
      const double d = std::abs(ocr::word_centre(words[i]) - ocr::word_centre(first));
      // A word joins the current row when its centre is less than half the taller height from that
      // of the row's first word. Comparing with the first word, not the latest, keeps a slanting
      // run from chaining several rows into one. It needs the words sorted by centre, since only
      // the last row is tried.
      if (d < 0.5 * std::max(first.h, words[i].h)) {
        rows.back().push_back(i);
        continue;
      }
    }
    rows.push_back({i});
  }

  // When the bytes do not hold the picture, the sampled range below shrinks to nothing, so no
  // pixel is touched and the rows pass the brightness test.
  const bool fits = ocr::picture_fits(picture);
  std::vector<bool> keep(words.size(), false);
  for (const auto& row : rows) {
    std::uint64_t bx = UINT64_MAX, by = UINT64_MAX, right = 0, bottom = 0;
    for (std::size_t i : row) {
      const ocr::OcrWord& w = words[i];
      bx = std::min<std::uint64_t>(bx, w.x);
      by = std::min<std::uint64_t>(by, w.y);
      right = std::max<std::uint64_t>(right, std::uint64_t(w.x) + w.w);
      bottom = std::max<std::uint64_t>(bottom, std::uint64_t(w.y) + w.h);
    }
    // The sampled box is widened by a third of the row's height, so that enough background is
    // included; a row 30 high gets 10 pixels on each side. The subtractions are guarded because
    // unsigned values would wrap at the picture's edge.
    const std::uint64_t t = (bottom - by) / 3;
    const std::uint64_t sx = bx > t ? bx - t : 0, sy = by > t ? by - t : 0;
    const std::uint64_t pw = fits ? picture.width : 0, ph = fits ? picture.height : 0;
    const std::uint64_t x0 = std::min(sx, pw), y0 = std::min(sy, ph);
    const std::uint64_t x1 = std::min(sx + (right - bx) + 2 * t, pw), y1 = std::min(sy + (bottom - by) + 2 * t, ph);
    std::vector<std::uint32_t> lumas;
    for (std::uint64_t y = y0; y < y1; y += 2) {
      for (std::uint64_t x = x0; x < x1; x += 2) {
        const std::uint8_t* p = picture.rgba.data() + (y * picture.width + x) * 4;
        lumas.push_back((299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u);
      }
    }
    bool stays = true;
    // Fewer than 8 samples say too little, so the row stays.
    if (lumas.size() >= 8) {
      double sum = 0;
      for (auto l : lumas) sum += l;
      const double mean = sum / double(lumas.size());
      // Bright text on a darker ground lifts the mean above the median. With 80 samples at 20 and
      // 20 at 220 the mean is 60 and the median 20, so the row stays; with the shades swapped the
      // mean is 180 against 220 and the row goes.
      stays = mean > double(base::upper_median(lumas)) + 4.0;
    }
    if (!stays) continue;
    for (std::size_t i : row) {
      const ocr::OcrWord& w = words[i];
      if (phone) {
        // The word's centre is moved into frame pixels, where the phone's rectangle is given; a
        // centre right on the border counts as on the phone.
        const std::uint64_t cx = left + w.x + w.w / 2, cy = top + w.y + w.h / 2;
        if (cx >= phone->x && cx <= std::uint64_t(phone->x) + phone->w && cy >= phone->y &&
            cy <= std::uint64_t(phone->y) + phone->h)
          continue;
      }
      keep[i] = true;
    }
  }
  std::vector<ocr::OcrWord> out;
  // Collects in the order of the input, not in the sorted order the rows were visited in.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (keep[i]) out.push_back(words[i]);
  return out;
}

// Removes a lone letter at either end of a line when the word beside it has at least 2 characters:
// "x Open the door" loses the x, while "x y" stays whole. Lines of one word are left alone. Words
// are marked first and erased at the end, so the indexes gathered for each line stay valid.
void drop_stray_letters(std::vector<ocr::OcrWord>& words) {
  std::vector<bool> marked(words.size(), false);
  for (std::uint32_t line : word_line_set(words)) {
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < words.size(); ++i)
      if (words[i].line == line) idx.push_back(i);
    if (idx.size() < 2) continue;
    sort_idx_by_left_l5108(idx, words);
    const auto chars = [&](std::size_t i) { return text::char_count(words[i].text); };
    if (is_stray_letter(words[idx[0]].text) && chars(idx[1]) >= 2) marked[idx[0]] = true;
    const std::size_t n = idx.size();
    if (is_stray_letter(words[idx[n - 1]].text) && chars(idx[n - 2]) >= 2) marked[idx[n - 1]] = true;
  }
  std::size_t i = 0;
  // The counter follows the words as they are visited; capturing it by reference keeps it shared
  // if the predicate is copied.
  std::erase_if(words, [&](const ocr::OcrWord&) { return marked[i++]; });
}

// Gathers what the shaping of one area needs to know of others: whether the phone area has a sent
// text, and the text and top of the reference area, which is the first enabled one with
// centered_only. The reference text stays unset until that area has a state, and the bubble step
// is then skipped.
AreaPassValues area_pass_values(const config::Config& settings, const PassState& state) {
  AreaPassValues v;
  if (auto it = state.areas.find("phone"); it != state.areas.end()) v.phone_text = !it->second.sent_text.empty();
  const auto& areas = settings.areas;
  const auto ref = std::find_if(areas.begin(), areas.end(), [](const config::Area& a) {
    return a.enabled && a.centered_only;
  });
  if (ref == areas.end()) return v;
  v.reference_id = ref->id;
  if (auto it = state.areas.find(ref->id); it != state.areas.end()) {
    // Joining two empty texts still leaves a blank, which is why the bubble step trims before
    // testing for emptiness.
    v.reference_text = text::to_lower(it->second.sent_text + " " + it->second.last_text);
  }
  v.reference_top = unit(ref->y);
  return v;
}

// Runs the filters in a fixed order, each working on what the one before left. A refused text is
// cleared rather than reported, and the result is still true, so follow_line learns that the area
// shows nothing. False comes from shape_lines alone and means that this pass should leave the area
// as it was.
bool shape_area_text(const AreaShaping& shaping, AreaRead& read, AreaState& state) {
  const config::Area& area = read.area;
  read.text = ocr::words_to_text(read.words);
  const std::string raw = read.text;
  const double W = shaping.frame_w, H = shaping.frame_h;

  if (area.centered_only) {
    auto g = ocr::group_words_into_blocks(read.words, unit(area.x) * W, W);
    if (g.size() != read.words.size()) {
      read.words = std::move(g);
      read.text = ocr::words_to_text(read.words);
    }
  }

  if (read.stacked && read.picture && !read.words.empty()) {
    if (!shape_lines(shaping, read, state)) return false;
  }

  if (area.bubbles && !read.words.empty() && shaping.values.reference_text) {
    // The reference area's top in pixels from this area's top: with tops at 0.8 and 0.5 on 1080
    // rows it is 324. Words centred at or below it are dropped while the reference area has a
    // text.
    const double threshold = (shaping.values.reference_top - unit(area.y)) * H;
    std::vector<ocr::OcrWord> below, others;
    for (auto& w : read.words) (ocr::word_centre(w) >= threshold ? below : others).push_back(w);
    if (!below.empty() && !text::trim(*shaping.values.reference_text).empty()) {
      read.words = std::move(others);
      read.text = ocr::words_to_text(read.words);
    }
  }

  if (area.centered_only ? ocr::looks_like_caps_word(read.text) : ocr::is_button_hint_line(read.text)) read.text.clear();
  if (ocr::has_accented_or_dotted_words(read.text) || (area.id == "mission_card" && shaping.values.phone_text)) {
    read.text.clear();
  }

  if (!area.centered_only && !area.bubbles && !read.text.empty()) shape_clock_line(shaping, read);

  // Reset after the filters above, so a text they cleared cannot carry a found box; the two box
  // functions set it again.
  read.box_found = false;
  const auto anchor = config::area_box(area);
  if (anchor) {
    if (area.needs_box && !read.text.empty()) {
      shape_anchored_box(shaping, read, state, *anchor);
      // The anchored path also demands a sentence ending, which the path without an anchor does
      // not.
      if (ocr::is_mostly_caps(read.text) || !ocr::ends_sentence(read.text)) read.text.clear();
    }
  } else if (area.needs_box && !read.text.empty()) {
    shape_found_box(read, state);
    if (ocr::is_mostly_caps(read.text)) read.text.clear();
  }
  if (!ocr::looks_like_text(read.text)) read.text.clear();

  // Comes after all filters so that the kept text is final. An area where nothing was read writes
  // no record, so its previous one remains.
  if (!raw.empty()) write_record(shaping, read, raw);
  return true;
}

void drop_gone_areas(PassRun& run) {
  const Instant now = run.engine.setup.context->clocks.steady();
  std::set<std::string_view> enabled;
  for (const auto& a : run.settings.areas)
    if (a.enabled) enabled.insert(a.id);
  for (auto it = run.state.areas.begin(); it != run.state.areas.end();) {
    if (enabled.count(it->first)) {
      ++it;
      continue;
    }
    // A line id of 0 means there is nothing to take down. The message goes out before the erase,
    // because the id and the line number live in the entry.
    if (it->second.line_id != 0) send_gone(run.engine, it->first, now, it->second.line_id);
    it = run.state.areas.erase(it);
  }
}

void read_areas(PassRun& run, PassSteps& steps) {
  Engine& engine = run.engine;
  EngineContext& context = *engine.setup.context;
  capture::EngineShared& shared = *engine.setup.shared;
  const config::Config& cfg = run.settings;

  const std::uint64_t pass_number = context.pass_number.fetch_add(1);
  const std::vector<std::string>* listed = run.state.shown_screen ? &run.state.shown_screen->keep_areas : nullptr;
  // With a list of kept areas the listed ones are read in each pass. Without one, the centred
  // areas and the subtitles are read in each pass and the others in every third: numbers 0, 3, 6
  // and so on.
  const bool every_pass = listed || pass_number % 3 == 0;
  const milliseconds plain_wait = ms_at_least(run.timing.clear_after_ms, 350);
  const milliseconds stacked_wait = ms_at_least(run.timing.clear_after_ms, 500);
  // Built once for the whole pass, so the values taken from the state here date from before its
  // first reading; the loop's end refreshes the reference text.
  AreaShaping shaping{run.frame.w, run.frame.h, run.game, *engine.setup.memory, run.state.clock_line, shared,
                      WallTime{}, area_pass_values(cfg, run.state)};
  const bool can_read = run.recogniser && run.recogniser->recognizer;

  for (const config::Area& configured : cfg.areas) {
    if (!configured.enabled) continue;
    if (listed && std::find(listed->begin(), listed->end(), configured.id) == listed->end()) continue;
    if (!every_pass && !configured.centered_only && configured.id != "subtitles") continue;
    if (configured.id == "help" && run.game == config::kBuiltinGame) continue;

    const std::optional<bool> stack_up = config::area_effects(cfg, configured.id).stack_up;
    AreaRead read;
    // An explicit setting decides; without one, only the subtitles area is stacked.
    read.stacked = stack_up ? *stack_up : configured.id == "subtitles";
    read.wait = read.stacked ? stacked_wait : plain_wait;
    const bool phone_showing = shared.phone_shown.load();
    read.area = read.stacked && can_read ? config::stretch_area_up(configured, !phone_showing) : configured;
    // Creates the state at an area's first reading; the reference stays valid through the step, as
    // later insertions into a map do not move its entries.
    AreaState& state = run.state.areas[configured.id];
    // Taken before the recogniser runs, so the ages and deadlines of this area do not include its
    // own reading time.
    read.now = context.clocks.steady();

    GotWords got = get_words(run, configured.id, configured, read.area, read.stacked);
    read.words = std::move(got.words);
    read.picture = std::move(got.picture);
    read.sure = got.sure;

    if (read.stacked && phone_showing && read.picture) {
      std::optional<ocr::PixelRect> phone;
      {
        // The rectangle is copied under the lock, which is released before the slower work on the
        // pixels.
        base::MutexLock lock(context.phone_rect.lock);
        phone = context.phone_rect.rect;
      }
      const std::uint64_t left = trunc_u32(double(run.frame.w) * read.area.x);
      const std::uint64_t top = trunc_u32(double(run.frame.h) * read.area.y);
      read.words = keep_words_off_phone(read.words, *read.picture, left, top, phone);
    }
    if (configured.id == "instructions" && run.game == config::kBuiltinGame) drop_stray_letters(read.words);

    shaping.wall_now = context.clocks.wall();
    // Skipping follow_line is what keeps the current line as it is: an empty text passed on would
    // count as a reading that found nothing.
    if (!shape_area_text(shaping, read, state)) continue;
    steps.follow_line(run, read, state);
    // The areas after the reference area see its reading of this pass: a subtitle that has just come up already
    // keeps the bubble areas below its top from reading it as theirs (and drawing it a second time elsewhere).
    if (!shaping.values.reference_id.empty() && configured.id == shaping.values.reference_id)
      shaping.values.reference_text = area_pass_values(cfg, run.state).reference_text;
  }
}

}  // namespace engine
