/*
 * Turns recognised words into text blocks and describes each one for display. Reading and blanking
 * come first, because find_blocks hands out indices into the word list it was given:
 * describe_block and block_words need that same list, unchanged. Grouping is greedy and runs
 * twice, words into lines by same_line and then lines into blocks by joins_block, so the sort
 * before each stage shapes the result. Nothing is kept between calls.
 */
#include "snapshot/blocks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/median.h"
#include "memory/noise_lines.h"
#include "ocr/line_text.h"
#include "ocr/prepare.h"
#include "ocr/text_tests.h"
#include "snapshot/orderings.h"
#include "text/text.h"

namespace snapshot {

namespace {

using ocr::OcrWord;

using Box = LineBox;

// The casts come before the additions, so a far edge past 2^32 - 1 does not wrap.
Box box_of(const OcrWord& w) {
  return {w.x, w.y, static_cast<std::int64_t>(w.x) + w.w, static_cast<std::int64_t>(w.y) + w.h};
}

// The three tests that put a word into a line, or two lines together: vertical overlap of at least half the smaller
// height, heights within 1.6 of each other, and a horizontal gap of at most 2.5 times the larger height. `first` is
// the line that came first; `second` the word or the later line.
bool same_line(const Box& first, const Box& second) {
  const double h1 = static_cast<double>(first.height());
  const double h2 = static_cast<double>(second.height());
  const auto overlap = static_cast<double>(std::min(second.bottom, first.bottom) - std::max(second.top, first.top));
  // Boxes that are apart vertically have a negative overlap and fail here. Example: heights 20 and
  // 30 need 10 shared rows, pass the ratio test at 1.5, and may then lie up to 75 pixels apart.
  // height() is at least 1, so the ratio never divides by zero.
  if (overlap < 0.5 * std::min(h1, h2)) return false;
  if (std::max(h1, h2) / std::min(h1, h2) > 1.6) return false;
  std::int64_t gap = 0;
  if (second.left >= first.right) {
    gap = second.left - first.right;
  } else if (first.left > second.right) {
    gap = first.left - second.right;
  }
  return static_cast<double>(gap) <= 2.5 * std::max(h1, h2);
}

// The pointers refer to the line vector inside find_blocks, which must not grow, shrink or be
// reordered while blocks exist. left and right span all lines of the block.
struct Block {
  std::vector<const TextLine*> lines;
  std::int64_t left = 0;
  std::int64_t right = 0;
};

bool joins_block(const Block& b, const TextLine& line) {
  const Box& last = b.lines.back()->box;
  const double q = static_cast<double>(last.height());
  const double lh = static_cast<double>(line.box.height());
  const auto gap = static_cast<double>(line.box.top - last.bottom);
  if (gap < -0.3 * q || gap > 0.8 * q) return false;
  if (std::max(lh, q) / std::min(lh, q) > 1.35) return false;
  // Ranges that merely touch share no column and do not join.
  if (std::min(line.box.right, b.right) <= std::max(line.box.left, b.left)) return false;
  const double line_centre = static_cast<double>(line.box.left + line.box.right) / 2.0;
  const double block_centre = static_cast<double>(b.left + b.right) / 2.0;
  return static_cast<double>(std::llabs(line.box.left - b.left)) <= 1.5 * q ||
         std::abs(line_centre - block_centre) <= 1.5 * q;
}

TextBlock describe(const Block& b) {
  TextBlock out;
  Box box = b.lines.front()->box;
  std::vector<std::int64_t> heights;
  double min_left = std::numeric_limits<double>::infinity(), max_left = -min_left;
  double min_centre = min_left, max_centre = -min_left;
  for (const TextLine* l : b.lines) {
    box.widen(l->box);
    heights.push_back(l->box.bottom - l->box.top);
    const auto left = static_cast<double>(l->box.left);
    const double centre = static_cast<double>(l->box.left + l->box.right) / 2.0;
    min_left = std::min(min_left, left);
    max_left = std::max(max_left, left);
    min_centre = std::min(min_centre, centre);
    max_centre = std::max(max_centre, centre);
    out.words.insert(out.words.end(), l->words.begin(), l->words.end());
  }
  std::sort(heights.begin(), heights.end());
  out.x = box.left;
  out.y = box.top;
  out.w = box.right - box.left;
  out.h = box.bottom - box.top;
  out.lines = b.lines.size();
  out.line_h = base::upper_median_of_sorted(heights);
  // The 2 pixels of slack keep small jitter in the edges from counting as centring; a single line
  // is "left".
  out.align = b.lines.size() > 1 && max_left - min_left > (max_centre - min_centre) + 2.0 ? "center" : "left";
  return out;
}

// Noise is dropped within each pass, so a noise entry of the first pass cannot keep out a real
// word of the second.
ocr::OcrResult<std::vector<OcrWord>> one_pass(const ocr::Recognizer& r, const ocr::RgbaPicture& p, ocr::PrepMode m) {
  auto words = ocr::recognize_words_prepared(r, p, m);
  if (!words) return words;
  return memory::drop_noise_lines(std::move(*words));
}

// Whether the two boxes share an area larger than 0.3 of the smaller one's.
bool covers(const OcrWord& a, const OcrWord& b) {
  const Box x = box_of(a);
  const Box y = box_of(b);
  const std::int64_t iw = std::min(x.right, y.right) - std::max(x.left, y.left);
  const std::int64_t ih = std::min(x.bottom, y.bottom) - std::max(x.top, y.top);
  // Must come before the multiplication: two negative extents would give a positive area for boxes
  // that do not meet.
  if (iw <= 0 || ih <= 0) return false;
  const double inter = static_cast<double>(iw) * static_cast<double>(ih);
  // The areas are computed in double, as 32-bit products could wrap. Example: boxes of 100x20 and
  // 50x20 must share more than 300 pixels.
  const double smaller = std::min(static_cast<double>(a.w) * a.h, static_cast<double>(b.w) * b.h);
  return inter > 0.3 * smaller;
}

}  // namespace

ocr::OcrResult<std::vector<OcrWord>> read_words(const ocr::OcrEngines& entry, const ocr::RgbaPicture& picture) {
  if (!entry.recognizer) return ocr::OcrError{"no recogniser", ""};
  auto first = one_pass(*entry.recognizer, picture, ocr::PrepMode::Brightest);
  if (!first || entry.is_secondary) return first;
  auto second = one_pass(*entry.recognizer, picture, ocr::PrepMode::Contrast);
  if (!second) return second;
  std::vector<OcrWord> out = std::move(*first);
  for (OcrWord& w : *second) {
    // out grows during the loop, so a word is also tested against second-pass words already added;
    // of two overlapping readings the earlier stays.
    const bool overlaps = std::any_of(out.begin(), out.end(), [&](const OcrWord& kept) { return covers(w, kept); });
    if (!overlaps) out.push_back(std::move(w));
  }
  return out;
}

std::vector<OcrWord> drop_blanked_words(std::vector<OcrWord> words, const std::vector<BlankRect>& blanks,
                                        std::uint32_t width, std::uint32_t height) {
  if (blanks.empty()) return words;
  // Blank areas are fractions of the picture, so the word's centre is converted to fractions too.
  // A word partly under an area stays when its centre is outside.
  std::erase_if(words, [&](const OcrWord& w) {
    const double cx = (w.x + 0.5 * w.w) / width;
    const double cy = (w.y + 0.5 * w.h) / height;
    return std::any_of(blanks.begin(), blanks.end(), [&](const BlankRect& a) {
      return a.x <= cx && cx <= a.x + a.w && a.y <= cy && cy <= a.y + a.h;
    });
  });
  return words;
}

void print_debug_words(const std::vector<OcrWord>& words) {
  if (std::getenv("QUORVEL_DEBUG") == nullptr) return;
  for (const OcrWord& w : words) {
    const std::string line = "[snapshot] " + w.text + " (" + std::to_string(w.x) + ", " + std::to_string(w.y) + ", " +
                             std::to_string(w.w) + ", " + std::to_string(w.h) + ")\n";
    std::fputs(line.c_str(), stderr);
  }
}

std::vector<TextBlock> find_blocks(const std::vector<OcrWord>& words) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i].h != 0) order.push_back(i);
  // The first line that accepts a word takes it, so the order of the words decides how lines form.
  sort_idx_reading_order_l339(order, words);

  std::vector<TextLine> lines;
  for (std::size_t i : order) {
    const Box b = box_of(words[i]);
    // A word is tested against the line's whole box, which grows with it. Example: at height 20,
    // words at 0..40 and 120..160 open two lines; a slightly lower word at 70..100 joins the
    // first, which now reaches the second. The merge pass joins such lines.
    auto it = std::find_if(lines.begin(), lines.end(), [&](const TextLine& l) { return same_line(l.box, b); });
    if (it == lines.end()) {
      lines.push_back({{i}, b});
    } else {
      it->words.push_back(i);
      it->box.widen(b);
    }
  }

  // Merge pass: the first pair of lines that pass the tests is merged, then the sweep starts again from the first
  // pair. Only pairs with the widened line can pass now among those before it, so a new sweep skips the pairs known
  // to fail: those before the widened line's index that do not hold it.
  std::size_t changed = 0;
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t a = 0; a < lines.size() && !merged; ++a) {
      for (std::size_t b = a + 1; b < lines.size(); ++b) {
        if (a < changed && b != changed) continue;
        if (!same_line(lines[a].box, lines[b].box)) continue;
        lines[a].words.insert(lines[a].words.end(), lines[b].words.begin(), lines[b].words.end());
        lines[a].box.widen(lines[b].box);
        // b is greater than a, so index a stays valid for changed. Each merge removes one line, so
        // the sweeps come to an end.
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(b));
        changed = a;
        merged = true;
        break;
      }
    }
  }

  // Joining and merging append words at the end, so left-to-right order is made only here.
  for (TextLine& l : lines) sort_idx_by_left_l388(l.words, words);
  // joins_block looks at a block's last line, so lines must arrive top to bottom. This is also the
  // last change to lines before blocks point into it.
  sort_blocks_reading_order(lines);

  std::vector<Block> blocks;
  for (const TextLine& l : lines) {
    // Every open block is tried, not just the newest, so columns side by side can grow in turn.
    auto it = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return joins_block(b, l); });
    if (it == blocks.end()) {
      blocks.push_back({{&l}, l.box.left, l.box.right});
    } else {
      it->lines.push_back(&l);
      it->left = std::min(it->left, l.box.left);
      it->right = std::max(it->right, l.box.right);
    }
  }

  std::vector<TextBlock> out;
  out.reserve(blocks.size());
  for (const Block& b : blocks) out.push_back(describe(b));
  return out;
}

std::vector<OcrWord> block_words(const TextBlock& block, const std::vector<OcrWord>& words) {
  std::vector<OcrWord> out;
  out.reserve(block.words.size());
  for (std::size_t i : block.words)
    if (i < words.size()) out.push_back(words[i]);
  return out;
}

std::string colour_hex(int r, int g, int b) {
  // Room for "#", six digits and the terminator; the clamping keeps each channel to two digits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
  return buf;
}

std::optional<SnapshotBlock> describe_block(const TextBlock& block, const std::vector<OcrWord>& words,
                                            const ocr::RgbaPicture& picture) {
  std::string en = ocr::words_to_text(block_words(block, words));
  if (en.empty()) return std::nullopt;
  const std::size_t letters = text::count_chars(en, [](char32_t c) { return text::is_alphabetic(c); });
  if (letters < 2 || !ocr::looks_like_text(en)) return std::nullopt;

  const std::int64_t W = picture.width;
  const std::int64_t H = picture.height;
  // An unreadable picture does not reject the block: no pixel is touched, the background stays
  // black and the text becomes white.
  const bool readable = ocr::picture_fits(picture) && W > 0 && H > 0;
  // Does no bounds check, so callers clip x and y first.
  auto pixel = [&](std::int64_t x, std::int64_t y) {
    return &picture.rgba[static_cast<std::size_t>((y * W + x) * 4)];
  };

  // Background: the median of samples along the border of the block's box grown by a third of a line.
  std::array<std::vector<int>, 3> samples;
  const std::int64_t d = std::max<std::int64_t>(block.line_h / 3, 3);
  const std::int64_t x0 = std::max<std::int64_t>(block.x - d, 0);
  const std::int64_t y0 = std::max<std::int64_t>(block.y - d, 0);
  // These edges are sampled themselves, so they stop at the last pixel, unlike the exclusive ends
  // used for the text below.
  const std::int64_t x1 = std::min(block.x + block.w + d, W - 1);
  const std::int64_t y1 = std::min(block.y + block.h + d, H - 1);
  auto sample = [&](std::int64_t x, std::int64_t y) {
    const std::uint8_t* p = pixel(x, y);
    for (int c = 0; c < 3; ++c) samples[c].push_back(p[c]);
  };
  if (readable && x0 <= x1 && y0 <= y1) {
    // Limits the work on wide blocks: a span of 600 gives step 10 and 61 columns.
    const std::int64_t cstep = std::max<std::int64_t>(1, (x1 - x0) / 60);
    for (std::int64_t c = x0; c <= x1; c += cstep) {
      sample(c, y0);
      sample(c, y1);
    }
    const std::int64_t rstep = std::max<std::int64_t>(1, (y1 - y0) / 20);
    for (std::int64_t r = y0; r <= y1; r += rstep) {
      sample(x0, r);
      sample(x1, r);
    }
  }
  std::array<int, 3> bg{0, 0, 0};
  if (!samples[0].empty())
    for (int c = 0; c < 3; ++c) bg[c] = base::upper_median(samples[c]);

  // Text: the most distinct eighth of every second pixel of the box, as a stable ordering by distance (largest first)
  // keeps them. Distances lie in 0..765 and values in 0..255, so counting finds the share and the medians.
  const std::int64_t ty0 = std::max<std::int64_t>(block.y, 0);
  const std::int64_t ty1 = std::min(block.y + block.h, H);
  const std::int64_t tx1 = std::min(block.x + block.w, W);
  // block.x is not clipped at 0: boxes from find_blocks start at unsigned word positions.
  const bool has_pixels = readable && block.x < tx1 && ty0 < ty1;
  auto distance = [&](const std::uint8_t* p) {
    return std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]);
  };
  std::vector<std::uint16_t> distances;  // in gathering order
  int largest = 0;
  if (has_pixels) {
    distances.reserve(static_cast<std::size_t>((ty1 - ty0) * ((tx1 - block.x + 1) / 2)));
    for (std::int64_t y = ty0; y < ty1; ++y) {
      for (std::int64_t x = block.x; x < tx1; x += 2) {
        const int d = distance(pixel(x, y));
        largest = std::max(largest, d);
        distances.push_back(static_cast<std::uint16_t>(d));
      }
    }
  }
  const std::uint64_t n = distances.size();
  std::array<int, 3> fg;
  // At least one sample is kept, even when n is below 8.
  const std::uint64_t k = std::max<std::uint64_t>(1, n / 8);
  // When no sample differs from the background by 60 or more, no text colour can be told apart and
  // black or white is chosen instead.
  if (n > 0 && largest >= 60) {
    std::array<std::array<std::uint32_t, 256>, 3> values{};
    // Must equal the samples gathered per row, rounded up: a width of 5 gives 3. Index 7 is then
    // row 2, second sample, at block.x + 2.
    const std::int64_t per_row = (tx1 - block.x + 1) / 2;
    for_each_farthest(distances, k, [&](std::size_t i) {
      const auto row = static_cast<std::int64_t>(i) / per_row;
      const std::uint8_t* p = pixel(block.x + 2 * (static_cast<std::int64_t>(i) - row * per_row), ty0 + row);
      for (int c = 0; c < 3; ++c) ++values[c][p[c]];
    });
    for (int c = 0; c < 3; ++c) {
      // Walks up the counts to the value at position k / 2, from 0: for k = 4 the third smallest.
      // Exactly k samples were counted, so the walk ends within the table.
      std::uint64_t seen = 0;
      int v = 0;
      while (seen + values[c][static_cast<std::size_t>(v)] <= k / 2) seen += values[c][static_cast<std::size_t>(v++)];
      fg[c] = v;
    }
  } else if (bg[0] + bg[1] + bg[2] < 383) {
    // Example: a grey of 127 sums to 381 and gets white text, a grey of 128 sums to 384 and gets
    // black.
    fg = {255, 255, 255};
  } else {
    fg = {0, 0, 0};
  }

  SnapshotBlock out;
  out.en = std::move(en);
  const auto fw = static_cast<double>(W);
  const auto fh = static_cast<double>(H);
  // Uses the block's own box, not the edges clipped for sampling.
  out.rect = {static_cast<double>(block.x) / fw, static_cast<double>(block.y) / fh, static_cast<double>(block.w) / fw,
              static_cast<double>(block.h) / fh};
  out.line_h = static_cast<double>(block.line_h) / fh;
  out.lines = block.lines;
  out.align = block.align;
  out.fg = colour_hex(fg[0], fg[1], fg[2]);
  out.bg = colour_hex(bg[0], bg[1], bg[2]);
  return out;
}

}  // namespace snapshot
