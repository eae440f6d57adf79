/*
 * Chooses words by position and returns copies, leaving the caller's list as it was. Grouping
 * works on sorted indices and compares each word with the last group only, so the sort before each
 * loop is part of the method. Distances are mostly multiples of the measured text height, which
 * lets the same rules serve small and large text. The game box route first reads the words as a
 * block, looks for a box around that rectangle, and falls back to single rows and then to the
 * caller's earlier box.
 */
#include "ocr/blocks.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ocr/block_icons.h"
#include "ocr/orderings.h"
#include "ocr/text_bands.h"

namespace ocr {
namespace {

// Negative values become 0 and values too large become UINT32_MAX, where a plain cast would wrap
// to an unrelated position.
std::uint32_t clamp_u32(std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX)); }

std::vector<std::size_t> all_indices(std::size_t n) {
  std::vector<std::size_t> idx(n);
  std::iota(idx.begin(), idx.end(), std::size_t{0});
  return idx;
}

// The integer centre point of a word, in 64 bits.
std::int64_t centre_x(const OcrWord& w) { return std::int64_t{w.x} + w.w / 2; }
std::int64_t centre_y(const OcrWord& w) { return std::int64_t{w.y} + w.h / 2; }

// The centre decides, so a word sticking out over the edge still counts. Right and bottom are
// excluded, so a centre on the edge shared by two adjoining boxes belongs to one of them.
bool inside(const OcrWord& w, const PixelRect& box) {
  const std::int64_t cx = centre_x(w), cy = centre_y(w);
  return box.x <= cx && cx < std::int64_t{box.x} + box.w && box.y <= cy && cy < std::int64_t{box.y} + box.h;
}

std::vector<OcrWord> words_inside(const std::vector<OcrWord>& words, const PixelRect& box) {
  std::vector<OcrWord> out;
  for (const OcrWord& w : words)
    if (inside(w, box)) out.push_back(w);
  return out;
}

}  // namespace

WordBounds word_bounds(const std::vector<OcrWord>& words, const std::vector<std::size_t>& indices) {
  WordBounds b;
  bool first = true;
  for (std::size_t i : indices) {
    // Indices past the end are skipped, not treated as an error.
    if (i >= words.size()) continue;
    const OcrWord& w = words[i];
    const std::uint32_t right = clamp_u32(std::int64_t{w.x} + w.w), bottom = clamp_u32(std::int64_t{w.y} + w.h);
    // The first valid word seeds the bounds; starting from zeros would pin left and top to 0.
    if (first) {
      b = {w.x, right, w.y, bottom};
      first = false;
      continue;
    }
    b.left = std::min(b.left, w.x);
    b.top = std::min(b.top, w.y);
    b.right = std::max(b.right, right);
    b.bottom = std::max(b.bottom, bottom);
  }
  return b;
}

std::vector<OcrWord> group_words_into_blocks(const std::vector<OcrWord>& words, double area_left, double frame_width) {
  // Written as a negation so that a NaN width is refused along with zero and negative ones.
  if (words.empty() || !(frame_width > 0)) return {};
  // Words 20 high may stand 60 pixels apart and share a column; for small text the allowance does
  // not fall below 24.
  const double gap = std::max(3.0 * median_height(words), 24.0);

  struct Column {
    double left, right;
    std::vector<std::size_t> words;
  };
  std::vector<std::size_t> idx = all_indices(words.size());
  sort_idx_by_left_l794(idx, words);
  std::vector<Column> blocks;
  for (std::size_t i : idx) {
    const double x = words[i].x, end = static_cast<double>(std::int64_t{words[i].x} + words[i].w);
    if (!blocks.empty() && x <= blocks.back().right + gap) {
      // The larger end is kept because a wide word may reach past one that starts further right.
      blocks.back().right = std::max(blocks.back().right, end);
      blocks.back().words.push_back(i);
    } else {
      blocks.push_back({x, end, {i}});
    }
  }
  // Turns a position in the area into a fraction of the frame's width, where 0.5 is the middle.
  auto offset = [&](double middle) { return (middle + area_left) / frame_width; };
  if (blocks.size() > 1) {
    // Among several columns, those with their middle over a quarter of the frame off centre go
    // first. A lone column skips this and faces only the stricter test below.
    std::erase_if(blocks, [&](const Column& b) { return std::abs(offset((b.left + b.right) / 2) - 0.5) > 0.25; });
    if (blocks.empty()) return {};
  }
  // The remaining columns are judged by their joint span, and the outermost one on the heavier
  // side is dropped until the span is centred. In a 1920 wide frame, columns 700-1200 and
  // 1300-1400 have their middle at 1050 (0.547), so the right one goes; then 950 (0.495) is
  // accepted. Each pass removes a column, so the loop ends.
  for (;;) {
    double right = blocks.front().right;
    for (const Column& b : blocks) right = std::max(right, b.right);
    const double o = offset((blocks.front().left + right) / 2);
    if (std::abs(o - 0.5) <= 0.04) {
      std::vector<char> keep(words.size(), 0);
      for (const Column& b : blocks)
        for (std::size_t i : b.words) keep[i] = 1;
      std::vector<OcrWord> out;
      // Going through the flags brings the words back into input order, which the sort by left
      // edge had changed.
      for (std::size_t i = 0; i < words.size(); ++i)
        if (keep[i]) out.push_back(words[i]);
      return out;
    }
    if (blocks.size() < 2) return {};
    if (o > 0.5)
      blocks.pop_back();
    else
      blocks.erase(blocks.begin());
  }
}

std::optional<BlockNear> pick_block_near(const std::vector<OcrWord>& words, std::uint32_t ax, std::uint32_t ay,
                                         std::uint32_t aw) {
  if (words.empty()) return std::nullopt;
  const std::int64_t f = line_unit(words);

  // Rows keyed by the centre of their first word.
  struct Row {
    std::int64_t key;
    std::vector<std::size_t> words;
  };
  std::vector<std::size_t> idx = all_indices(words.size());
  sort_idx_by_mid_y_l884(idx, words);
  std::vector<Row> rows;
  for (std::size_t i : idx) {
    const std::int64_t c = word_mid_y(words[i]);
    // The key stays that of the row's first word, so a row cannot creep downwards as words join
    // it.
    if (!rows.empty() && c <= rows.back().key + f / 2)
      rows.back().words.push_back(i);
    else
      rows.push_back({c, {i}});
  }

  const std::int64_t x = ax, y = ay, w = aw;
  auto fits_width = [&](const WordBounds& b) {
    // The text may pass the anchor's width by one line unit and may start up to three units to its
    // right, but not left of it.
    return b.right <= x + w + f && x <= b.left && b.left <= x + 3 * f;
  };
  std::size_t start = rows.size();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const WordBounds b = word_bounds(words, rows[r].words);
    // With a line unit of 20 and ay 500, the first row's top must lie from 500 to 540; the first
    // row that fits is taken.
    if (b.top >= y && b.top <= y + 2 * f && fits_width(b)) {
      start = r;
      break;
    }
  }
  if (start == rows.size()) return std::nullopt;
  std::size_t end = start + 1;
  while (end < rows.size()) {
    const WordBounds b = word_bounds(words, rows[end].words);
    const std::int64_t step = rows[end].key - rows[end - 1].key;
    // A row that is too wide, too close or too far ends the block; later rows are not tried. With
    // a unit of 20, the steps allowed are 20 to 40.
    if (!fits_width(b) || step < f || step > 2 * f) break;
    ++end;
  }

  BlockNear out;
  std::int64_t right = 0, bottom = 0;
  for (std::size_t r = start; r < end; ++r) {
    std::vector<std::size_t> row = rows[r].words;
    sort_idx_by_left_l923(row, words);
    for (std::size_t i : row) {
      OcrWord copy = words[i];
      copy.line = static_cast<std::uint32_t>(r - start);
      right = std::max<std::int64_t>(right, std::int64_t{copy.x} + copy.w);
      bottom = std::max<std::int64_t>(bottom, std::int64_t{copy.y} + copy.h);
      out.words.push_back(std::move(copy));
    }
  }
  // The rectangle starts at the anchor, not at the first word. With ax 100, aw 400, unit 20 and
  // text ending at 350, the width is 270; it can never exceed aw. Below the lowest word 9/20 of a
  // unit is added, here 9 pixels.
  out.rect = {ax, ay, clamp_u32(std::min<std::int64_t>(w, std::max<std::int64_t>(0, right + f - x))),
              clamp_u32(std::max<std::int64_t>(0, bottom + 9 * f / 20 - y))};
  return out;
}

std::optional<PixelRect> game_box_of_words(const RgbaPicture& picture, std::uint32_t reference_height,
                                           const std::vector<OcrWord>& words) {
  const auto rect = read_block_with_icons(picture, words).rect;
  if (!rect) return std::nullopt;
  return find_game_box(picture, *rect, reference_height);
}

std::optional<GameBoxWords> words_in_game_box(const RgbaPicture& picture, const std::vector<OcrWord>& words,
                                              const std::optional<PixelRect>& earlier) {
  if (words.empty()) return std::nullopt;
  const std::uint32_t R = std::max<std::uint32_t>(median_height(words), 4);

  std::optional<GameBoxWords> candidate;
  if (const auto box = game_box_of_words(picture, R, words)) {
    auto in = words_inside(words, *box);
    // A box holding no word centre is discarded, so a candidate has at least one word.
    if (!in.empty()) candidate = GameBoxWords{std::move(in), *box, true};
  }
  // Words far from the box can stretch the rectangle of the whole set, so each group of rows is
  // tried alone, those with the most words first.
  if (!candidate) {
    std::vector<std::size_t> idx = all_indices(words.size());
    sort_idx_by_mid_y_l1014(idx, words);
    std::vector<TextRow> rows;
    for (std::size_t i : idx) {
      const std::uint32_t c = word_mid_y(words[i]);
      if (!rows.empty() && std::int64_t{c} <= std::int64_t{rows.back().centre} + 2 * std::int64_t{R}) {
        rows.back().centre = std::max(rows.back().centre, c);
        rows.back().words.push_back(i);
      } else {
        rows.push_back({c, {i}});
      }
    }
    // A single group would hold the same words that have just been tried.
    if (rows.size() >= 2) {
      sort_rows_by_word_count_desc(rows);
      for (const TextRow& row : rows) {
        std::vector<OcrWord> row_words;
        for (std::size_t i : row.words) row_words.push_back(words[i]);
        const auto box = game_box_of_words(picture, R, row_words);
        if (!box) continue;
        // The box is filled from the full word list, so lines outside the group that found it are
        // included too.
        auto in = words_inside(words, *box);
        if (in.empty()) continue;
        candidate = GameBoxWords{std::move(in), *box, true};
        break;
      }
    }
  }
  if (!earlier) return candidate;

  const PixelRect& E = *earlier;
  if (candidate) {
    const PixelRect& b = candidate->box;
    const std::int64_t r = R;
    // Height is not compared, so a box that has grown or shrunk with its text still matches. With
    // R 20, x and y may differ by 40 and the width by 80.
    if (std::abs(std::int64_t{b.x} - E.x) <= 2 * r && std::abs(std::int64_t{b.y} - E.y) <= 2 * r &&
        std::abs(std::int64_t{b.w} - E.w) <= 4 * r)
      return candidate;
  }

  // Fit the earlier box to the text that starts below its top.
  std::vector<std::size_t> idx;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::int64_t cx = centre_x(words[i]);
    // There is no lower limit here, so the fitted box may become taller than the earlier one.
    if (E.x <= cx && cx < std::int64_t{E.x} + E.w && centre_y(words[i]) >= E.y) idx.push_back(i);
  }
  sort_idx_by_mid_y_l1014(idx, words);
  std::vector<std::size_t> taken;
  std::int64_t lowest = 0;
  for (std::size_t i : idx) {
    const std::int64_t c = centre_y(words[i]);
    // The first word must lie within 3 R of the box's top and each later one within 2 R of the
    // lowest so far; the first larger gap cuts off what is beneath it.
    const bool ok = taken.empty() ? c <= std::int64_t{E.y} + 3 * std::int64_t{R} : c <= lowest + 2 * std::int64_t{R};
    if (!ok) break;
    taken.push_back(i);
    lowest = std::max(lowest, c);
  }
  // With no text to fit, the found box is returned although it lies away from the earlier one, or
  // none if nothing was found.
  if (taken.empty()) return candidate;

  GameBoxWords fitted;
  std::int64_t reference = centre_y(words[taken[0]]);
  std::uint32_t line = 0;
  std::int64_t bottom = 0;
  for (std::size_t k = 0; k < taken.size(); ++k) {
    OcrWord copy = words[taken[k]];
    const std::int64_t c = centre_y(copy);
    // A new line starts when a centre is more than half of R below the first word of the current
    // line.
    if (k > 0 && c > reference + R / 2) {
      ++line;
      reference = c;
    }
    copy.line = line;
    bottom = std::max<std::int64_t>(bottom, std::int64_t{copy.y} + copy.h);
    fitted.words.push_back(std::move(copy));
  }
  sort_words_reading_order(fitted.words);
  // Position and width stay those of the earlier box; only the height follows the text, with R
  // left below it.
  fitted.box = {E.x, E.y, E.w, clamp_u32(std::max<std::int64_t>(0, bottom + R - E.y))};
  fitted.from_picture = false;
  return fitted;
}

}  // namespace ocr
