/*
 * Finds the text lines standing at a given height near the bottom of the picture, and separately
 * splits words into blocks by their line numbers. For the first task, words are gathered into rows
 * from the bottom up, rows that do not read as text are removed, and the climb continues from the
 * lowest row while the next one is near and lined up with it. The limit is a y position, so larger
 * values lie lower. Two smaller functions reuse the same distances to ask about text just above
 * that zone.
 */
#include "ocr/bottom_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "ocr/line_text.h"
#include "ocr/orderings.h"
#include "ocr/text_tests.h"
#include "text/text.h"

namespace ocr {

namespace {

std::size_t letters_in(std::string_view s) { return text::count_chars(s, text::is_alphabetic); }

bool has_ascii_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The words are joined from left to right, then two tests must both hold: one token with two
// letters and no digit, and the joined line looking like text. The digit test sees the whole
// token, so R2 or Level2 does not count as a word.
bool row_has_text(const std::vector<OcrWord>& words, const std::vector<std::size_t>& row) {
  std::vector<std::size_t> order = row;
  sort_idx_by_left_l1104(order, words);
  std::string joined;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k != 0) joined.push_back(' ');
    joined.append(words[order[k]].text);
  }
  bool wordy = false;
  for (auto token : text::split_whitespace(joined)) {
    const std::string_view core = text::trim_chars(token, [](char32_t c) { return !text::is_alphabetic(c); });
    if (letters_in(core) >= 2 && !has_ascii_digit(token)) {
      wordy = true;
      break;
    }
  }
  return wordy && looks_like_text(joined);
}

std::vector<OcrWord> lines_from_words(const std::vector<OcrWord>& words, double limit) {
  if (words.empty()) return {};
  const double f = line_unit(words);

  std::vector<std::size_t> order(words.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The rest depends on this order running from the bottom up: the first row is taken as the
  // lowest and distances are measured upwards.
  sort_idx_by_mid_y_l1078(order, words);

  struct Row {
    std::vector<std::size_t> idx;
    double c;
    double k;
    double left;
    double right;
  };
  std::vector<Row> rows;
  for (std::size_t i : order) {
    const OcrWord& w = words[i];
    const double m = word_centre(w);
    const double right = static_cast<double>(w.x + w.w);
    if (!rows.empty() && 0.5 * f > std::abs(rows.back().c - m)) {
      Row& r = rows.back();
      // The row's centre is the running mean of its k words: one word at 100 joined by one at 106
      // gives 103. With a line unit of 20, a word joins when it is less than 10 from that mean.
      r.c = (m + r.c * r.k) / (r.k + 1.0);
      r.k += 1.0;
      r.idx.push_back(i);
      r.left = std::min(r.left, static_cast<double>(w.x));
      r.right = std::max(r.right, right);
    } else {
      rows.push_back({{i}, m, 1.0, static_cast<double>(w.x), right});
    }
  }
  // This comes before the lowest row is chosen, so specks under the text neither become the
  // starting row nor stop the climb.
  std::erase_if(rows, [&](const Row& r) { return !row_has_text(words, r.idx); });
  if (rows.empty()) return {};
  // With limit 1000 and a unit of 20, a lowest row centred at 960 is accepted and one at 959 gives
  // an empty result.
  if (limit - 2.0 * f > rows.front().c) return {};

  const Row& low = rows.front();
  // Width and middle are compared with the lowest row throughout; only the height v moves up with
  // each line taken.
  const double l0 = low.left, r0 = low.right;
  const double mid0 = (l0 + r0) / 2.0, w0 = r0 - l0;
  std::vector<std::vector<std::size_t>> groups{low.idx};
  double v = low.c;
  for (std::size_t q = 1; q < rows.size(); ++q) {
    const Row& row = rows[q];
    const double d = v - row.c;
    // Rows less than 0.9 of a unit apart are parts of one line; v stays put, so such joins do not
    // add up to a climb.
    if (0.9 * f > d) {
      groups.back().insert(groups.back().end(), row.idx.begin(), row.idx.end());
      continue;
    }
    const double wq = row.right - row.left;
    const double s = std::min(wq, w0);
    const double g = 0.25 * std::max(wq, w0);
    const double overlap = std::min(r0, row.right) - std::max(l0, row.left);
    const double offset = std::abs((row.left + row.right) / 2.0 - mid0);
    // With a unit of 20, a lowest row from 400 to 800 and one above from 440 to 700 overlap by 260
    // (240 needed), the narrower is over a quarter of the wider, and the middles differ by 30 (100
    // allowed).
    const bool aligned = overlap >= s - f && s >= g && g >= offset;
    // The second choice admits a short line such as a single word, too narrow for the width test,
    // when its middle is within three units of the lowest row's.
    if (d <= 2.4 * f && (aligned || offset <= 3.0 * f)) {
      groups.push_back(row.idx);
      v = row.c;
    } else {
      break;
    }
  }

  std::vector<OcrWord> out;
  std::uint32_t number = 0;
  // The groups were collected from the bottom up, so walking them backwards gives the top line
  // number 0.
  for (auto g = groups.rbegin(); g != groups.rend(); ++g, ++number) {
    std::vector<std::size_t> line = *g;
    sort_idx_by_left_l1156(line, words);
    // Specks before a speaker label ("." "," before "JOHN:") are dropped; a one-letter word A, I or a stays.
    std::size_t from = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (!name_before_colon(words[line[k]].text)) continue;
      if (k > 0) {
        const bool specks = std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(k), [&](std::size_t i) {
          const std::string& t = words[i].text;
          return letters_in(t) < 2 && t != "A" && t != "I" && t != "a";
        });
        if (specks) from = k;
      }
      // Only the first label in a line is looked at; if a real word stands before it, nothing is
      // dropped.
      break;
    }
    for (std::size_t k = from; k < line.size(); ++k) {
      OcrWord w = words[line[k]];
      w.line = number;
      out.push_back(std::move(w));
    }
  }
  return out;
}

std::vector<OcrWord> lines_above_limit(const std::vector<OcrWord>& words, double limit) {
  if (!lines_from_words(words, limit).empty()) return {};
  // Moves the limit up two units once the normal zone has proved empty: with limit 1000 and a unit
  // of 20, the lowest row may now lie as high as 920.
  return lines_from_words(words, limit - 2.0 * static_cast<double>(line_unit(words)));
}

bool block_near_bottom(const std::vector<OcrWord>& words, double limit) {
  if (words.empty()) return false;
  const double f = line_unit(words);
  double e = std::numeric_limits<double>::lowest();
  for (const auto& w : words) {
    const double c = word_centre(w);
    // A NaN centre is left out; if no centre is usable, e stays at its lowest value and the answer
    // is false.
    if (!std::isnan(c)) e = std::max(e, c);
  }
  const double b = limit - 2.0 * f;
  // With limit 1000 and a unit of 20, the lowest word's centre must be at least 908 and below 960,
  // just above the zone lines_from_words accepts.
  return e < b && e >= b - 2.6 * f && looks_like_text(words_to_text(words));
}

std::vector<SpeakerSegment> group_words_by_line_index(const std::vector<OcrWord>& words) {
  if (words.size() < 2) return {};
  const double o = std::max<double>(median_height(words), 4.0);

  std::map<std::uint32_t, std::vector<std::size_t>> by_line;
  for (std::size_t i = 0; i < words.size(); ++i) by_line[words[i].line].push_back(i);
  std::vector<LineBox> lines;
  lines.reserve(by_line.size());
  for (auto& [index, idx] : by_line) {
    sort_idx_by_left_l1408(idx, words);
    LineBox box;
    box.top = std::numeric_limits<double>::infinity();
    box.bottom = -std::numeric_limits<double>::infinity();
    box.left = std::numeric_limits<double>::infinity();
    for (std::size_t i : idx) {
      const OcrWord& w = words[i];
      box.top = std::min(box.top, static_cast<double>(w.y));
      box.bottom = std::max(box.bottom, static_cast<double>(w.y + w.h));
      box.left = std::min(box.left, static_cast<double>(w.x));
    }
    // The index list is moved out of the map, which must not be read after this loop.
    box.words = std::move(idx);
    lines.push_back(std::move(box));
  }
  sort_lines_by_f64(lines);

  struct Block {
    double bottom;
    double left;
    std::vector<std::size_t> idx;
  };
  std::vector<Block> blocks;
  for (auto& line : lines) {
    if (!blocks.empty()) {
      Block& b = blocks.back();
      // With a height of 20, a line joins when it starts less than 15 below the block's bottom and
      // its left edge is within 50 of the block's first line. An overlapping line has a negative
      // gap and passes.
      if (0.75 * o > line.top - b.bottom && 2.5 * o > std::abs(line.left - b.left)) {
        b.idx.insert(b.idx.end(), line.words.begin(), line.words.end());
        // The larger value is kept, so a short line beside a tall one does not pull the bottom up.
        b.bottom = std::fmax(b.bottom, line.bottom);
        continue;
      }
    }
    blocks.push_back({line.bottom, line.left, std::move(line.words)});
  }
  // A single block means there is nothing to split, which callers see as an empty result.
  if (blocks.size() < 2) return {};

  std::vector<SpeakerSegment> out;
  for (const auto& b : blocks) {
    std::vector<OcrWord> block_words;
    block_words.reserve(b.idx.size());
    for (std::size_t i : b.idx) block_words.push_back(words[i]);
    std::string t = words_to_text(block_words);
    if (!t.empty()) out.push_back({std::move(t), 1.0});
  }
  return out;
}

std::uint32_t max_edge(const std::vector<std::vector<OcrWord>>& lines, std::uint32_t start) {
  // The start value is the least that can be returned, and the result when there are no words.
  std::uint32_t edge = start;
  for (const auto& line : lines) {
    for (const auto& w : line) edge = std::max(edge, w.x + w.w);
  }
  return edge;
}

}  // namespace ocr
