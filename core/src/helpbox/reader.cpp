/*
 * Reads the text box drawn at a fixed place near the frame's left side: its words, the icons among
 * them, its rectangle and its text colour. probe_box is a cheap pixel test that needs no
 * recogniser; read_help_box does the full read. That read recognises words, groups them into
 * lines, finds the right side and the icons, repairs words read across an icon, marks the icons,
 * and then judges the text and the box; several steps can end it with nullopt. Lengths are given
 * for a frame of 1080 rows and scaled by its height. No state is kept between calls.
 */
#include "helpbox/reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/median.h"
#include "chat/icon_marks.h"
#include "chat/orderings.h"
#include "config/routines.h"
#include "helpbox/line_texts.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/orderings.h"
#include "ocr/text_tests.h"
#include "phone/orderings.h"
#include "text/text.h"

namespace helpbox {

namespace {

using Line = std::vector<ocr::OcrWord>;

bool frame_ok(const Frame& f) { return ocr::picture_fits(f.rgba.size(), f.width, f.height); }

// Does no bounds check: x and y must lie inside the frame, and the frame must have passed
// frame_ok, which the public functions that touch pixels test first.
const std::uint8_t* px(const Frame& f, std::uint32_t x, std::uint32_t y) {
  return f.rgba.data() + (static_cast<std::size_t>(y) * f.width + x) * 4;
}

// Brightness times 1000, as the weights add up to 1000: white gives 255000. Thresholds on this sum
// avoid the rounding of luma.
std::uint32_t luma_sum(const std::uint8_t* p) { return 299u * p[0] + 587u * p[1] + 114u * p[2]; }
std::uint32_t luma(const std::uint8_t* p) { return luma_sum(p) / 1000; }
std::uint32_t chan_max(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}); }
std::uint32_t chroma(const std::uint8_t* p) { return chan_max(p) - std::min({p[0], p[1], p[2]}); }
std::uint32_t luma_diff(const Frame& f, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  const std::uint32_t a = luma(px(f, x0, y0));
  const std::uint32_t b = luma(px(f, x1, y1));
  return a > b ? a - b : b - a;
}

// Subtraction that stops at 0, where plain unsigned arithmetic would wrap to a huge value.
std::uint32_t sub0(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

std::uint32_t right_of(const ocr::OcrWord& w) { return w.x + w.w; }
std::uint32_t bottom_of(const ocr::OcrWord& w) { return w.y + w.h; }

// An empty line gives UINT32_MAX here and 0 from line_bottom, so neither value is a usable
// position.
std::uint32_t line_top(const Line& line) {
  std::uint32_t t = UINT32_MAX;
  for (const auto& w : line) t = std::min(t, w.y);
  return t;
}
std::uint32_t line_bottom(const Line& line) {
  std::uint32_t b = 0;
  for (const auto& w : line) b = std::max(b, bottom_of(w));
  return b;
}

// The listed short words that a split of a word read over an icon should leave whole.
bool is_listed_word(std::string_view piece) {
  static constexpr std::string_view kWords[] = {"a",   "an",   "and",  "at",   "by", "down", "for",  "from",
                                                "in",  "into", "is",   "it",   "of", "on",   "or",   "the",
                                                "then", "to",  "up",   "when", "while", "with", "you", "your"};
  std::u32string cs = text::chars(piece);
  // Marks around the word are trimmed and case is folded, so "(The" matches "the". A piece without
  // letters or digits ends as an empty key, which is not in the list.
  std::size_t b = 0, e = cs.size();
  while (b < e && !text::is_alnum(cs[b])) ++b;
  while (e > b && !text::is_alnum(cs[e - 1])) --e;
  const std::string key = text::to_lower(text::to_utf8(std::u32string_view(cs).substr(b, e - b)));
  return std::find(std::begin(kWords), std::end(kWords), key) != std::end(kWords);
}

}  // namespace

// Truncates rather than rounds: 33 stays 33 at 1080 rows and becomes 16 at 540. The clamp comes
// before the cast because converting a double outside the integer's range is undefined.
std::uint32_t scaled(double k, std::uint32_t height) {
  const double v = std::clamp(k * (static_cast<double>(height) / 1080.0), 0.0, 4294967295.0);
  return static_cast<std::uint32_t>(v);
}

// Looks for light text on a dark panel by sampling the top band of the place where the box would
// stand. The height of the returned rectangle is a fixed share of the frame, not a measured one.
std::optional<PxRect> probe_box(const Frame& frame) {
  if (!frame_ok(frame)) return std::nullopt;
  const std::uint32_t H = frame.height;
  const std::uint64_t left = scaled(32, H), w = scaled(445, H), top = scaled(288, H);
  const std::uint64_t band = static_cast<std::uint64_t>(0.045 * H);
  // Keeps every sampled pixel inside the frame, so the loops below need no checks of their own.
  if (!(left + w < frame.width && band + top < H)) return std::nullopt;
  // Samples the left six tenths of the width, every third column and every second row. At 1080
  // rows the width is 445 and the band 48, so col_span is 265 and row_span 46, which gives 89
  // columns and 23 rows.
  const std::int64_t col_span = std::max<std::int64_t>(static_cast<std::int64_t>(w * 6 / 10) - 2, 0);
  const std::int64_t row_span = std::max<std::int64_t>(static_cast<std::int64_t>(band) - 2, 0);
  const std::int64_t cols = (col_span + 2) / 3, rows = (row_span + 1) / 2;
  std::vector<std::uint32_t> lumas;
  lumas.reserve(static_cast<std::size_t>(cols * rows));
  int bright = 0;
  for (std::int64_t j = 0; j < rows; ++j) {
    const auto y = static_cast<std::uint32_t>(top + 2 + 2 * j);
    for (std::int64_t i = 0; i < cols; ++i) {
      const auto x = static_cast<std::uint32_t>(left + 2 + 3 * i);
      const std::uint32_t s = luma_sum(px(frame, x, y));
      if (s >= 190000) ++bright;
      lumas.push_back(s / 1000);
    }
  }
  if (lumas.empty()) return std::nullopt;
  // Both tests are needed: a bright scene fails on the median, and a plain dark one on the count
  // of bright samples.
  if (base::upper_median(lumas) > 90 || bright < 12) return std::nullopt;
  return PxRect{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(w),
                static_cast<std::uint32_t>(0.3 * H)};
}

// Returns the first column, going right, whose two neighbours differ in brightness in at least 85%
// of the rows. As the neighbours are compared and not the column itself, a one-pixel line at
// column 500 is reported as 499, where columns 498 and 500 are compared.
std::optional<std::uint32_t> find_right_edge(const Frame& frame, std::uint32_t first_col, std::uint32_t end_col,
                                             std::uint32_t first_row, std::uint32_t end_row) {
  if (!frame_ok(frame)) return std::nullopt;
  end_row = std::min(end_row, frame.height);
  // x + 1 is read below, so the last column can only serve as a neighbour; the loop's start at 1
  // or more does the same for x - 1.
  end_col = std::min(end_col, sub0(frame.width, 1));
  // Fewer than six rows prove too little, and the test also keeps the unsigned subtraction below
  // from wrapping.
  if (end_row < first_row + 6) return std::nullopt;
  const std::uint64_t rows = end_row - first_row;
  for (std::uint32_t x = std::max(first_col, 1u); x < end_col; ++x) {
    std::uint64_t count = 0;
    for (std::uint32_t y = first_row; y < end_row; ++y) count += luma_diff(frame, x - 1, y, x + 1, y) >= 18;
    // In whole numbers: of 20 rows, 17 must differ, as 1700 >= 1700.
    if (count * 100 >= 85 * rows) return x;
  }
  return std::nullopt;
}

// The edge test of find_right_edge turned on its side: it compares the rows above and below y, in
// every second column between the box's sides. The search covers only a short stretch below the
// text, so an edge further down is not taken for the box's.
std::optional<std::uint32_t> find_bottom_edge(const Frame& frame, std::uint32_t box_left, std::uint32_t text_bottom,
                                              std::uint32_t box_right) {
  if (!frame_ok(frame)) return std::nullopt;
  std::vector<std::uint32_t> cols;
  // Stays three pixels clear of both sides, so that the box's side borders do not count.
  const std::uint32_t col_end = std::min(sub0(box_right, 3), frame.width);
  for (std::uint64_t x = std::uint64_t{box_left} + 3; x < col_end; x += 2) cols.push_back(static_cast<std::uint32_t>(x));
  if (cols.size() < 6) return std::nullopt;
  const std::uint64_t row_end =
      std::min<std::uint64_t>(std::uint64_t{text_bottom} + scaled(33, frame.height), sub0(frame.height, 2));
  for (std::uint64_t y = std::uint64_t{text_bottom} + 1; y < row_end; ++y) {
    std::uint64_t count = 0;
    for (std::uint32_t x : cols) {
      count += luma_diff(frame, x, static_cast<std::uint32_t>(y - 1), x, static_cast<std::uint32_t>(y + 1)) >= 18;
    }
    if (count * 100 >= 85 * cols.size()) return static_cast<std::uint32_t>(y);
  }
  return std::nullopt;
}

// Looks for three signs in turn, and the first one found settles it. The box's bottom must be
// known beforehand, since the first sign and the border check of the third are measured over the
// rows from the box's top to there. With no such rows the answer is false, so the box is not
// turned down.
bool looks_like_other_panel(const Frame& frame, std::uint32_t box_bottom) {
  if (!frame_ok(frame)) return false;
  const std::uint32_t W = frame.width, H = frame.height;
  auto sc = [H](double k) { return scaled(k, H); };
  const std::uint32_t r0 = sc(288) + sc(3);
  const std::uint32_t r1 = std::min(sub0(box_bottom, sc(2)), sub0(H, 1));
  if (r1 <= r0) return false;
  const std::uint64_t nrows = r1 - r0;
  const double s = static_cast<double>(H) / 1080.0;

  // 1. Bright pixels in the narrow strip just inside the panel's left edge.
  std::uint64_t lit = 0;
  for (std::uint32_t y = r0; y < r1; ++y) {
    for (std::uint32_t x = sc(34); x < std::min(sc(46), W); ++x) {
      if (luma_sum(px(frame, x, y)) >= 150000) {
        ++lit;
        // One lit pixel is enough for a row, so lit counts rows and can be compared with nrows.
        break;
      }
    }
  }
  // More than a tenth of the rows: of 100, 10 are not enough and 11 are.
  if (10 * lit > nrows) return true;

  // 2. A busy picture above the panel.
  std::uint64_t edges = 0;
  for (std::uint32_t y = sc(150); y < std::min(sc(282), H); y += 2) {
    for (std::uint32_t x = sc(40); x < sc(400) && std::uint64_t{x} + 2 < W; x += 2) {
      edges += luma_diff(frame, x, y, x + 2, y) >= 80;
    }
  }
  // The sampling step stays at 2 pixels at every frame size, so the count grows with the area and
  // the limit with the square of the scale: 600 at 1080 rows, 2400 at 2160.
  if (static_cast<double>(edges) >= 600.0 * s * s) return true;

  // 3. Bright strokes left of the panel's text above it, with no border down the panel's left side.
  std::uint64_t stroked = 0;
  for (std::uint32_t y = sc(170); y < std::min(sc(284), H); ++y) {
    for (std::uint32_t x = sc(46); x < sc(72) && std::uint64_t{x} + 2 < W; ++x) {
      const std::uint32_t a = luma(px(frame, x, y)), b = luma(px(frame, x + 2, y));
      if ((a > b ? a - b : b - a) >= 70 && std::max(a, b) > 169) {
        ++stroked;
        break;
      }
    }
  }
  // This counts rows, not pixels, so the limit grows with the height alone: 20 at 1080 rows, 40 at
  // 2160.
  if (static_cast<double>(stroked) >= 20.0 * s) {
    std::uint64_t border = 0;
    if (sc(35) < W) {
      for (std::uint32_t y = r0; y < r1; ++y) border += luma_diff(frame, sc(29), y, sc(35), y) >= 25;
    }
    // nrows is at least 1 here, so the subtraction cannot wrap. Of 101 rows, 50 with a border
    // still count as none, and 51 count as a border.
    if (2 * border <= nrows - 1) return true;
  }
  return false;
}

// Refits a rectangle to the pixels that stand out, searching slightly beyond it, as line_icons
// gives it the height of the whole line. When nothing stands out the rectangle comes back
// unchanged.
PxRect tighten_icon(const Frame& frame, const PxRect& icon) {
  if (!frame_ok(frame) || frame.width == 0 || frame.height == 0) return icon;
  const std::uint32_t W = frame.width, H = frame.height;
  const std::uint32_t dx = scaled(3, H), dy = scaled(5, H);
  const std::uint32_t x0 = sub0(icon.x, dx), y0 = sub0(icon.y, dy);
  const auto x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{icon.x} + icon.w + dx, W - 1));
  const auto y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{icon.y} + icon.h + dy, H - 1));
  std::uint32_t minx = UINT32_MAX, miny = UINT32_MAX, maxx = 0, maxy = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = px(frame, x, y);
      // Either bright, or darker but clearly coloured: (75, 10, 10) has a luma of only 29 but a
      // chroma of 65, so a dark red part of the icon is kept.
      if (luma_sum(p) > 79999 || (chan_max(p) > 69 && chroma(p) > 39)) {
        minx = std::min(minx, x);
        miny = std::min(miny, y);
        maxx = std::max(maxx, x);
        maxy = std::max(maxy, y);
      }
    }
  }
  if (minx == UINT32_MAX) return icon;
  PxRect r;
  // Leaves one pixel of margin on each side, within the frame: ink in columns 50 to 59 gives x =
  // 49 and w = 60 - 49 + 1 = 12.
  r.x = sub0(minx, 1);
  r.y = sub0(miny, 1);
  r.w = std::min(maxx + 1, W - 1) - r.x + 1;
  r.h = std::min(maxy + 1, H - 1) - r.y + 1;
  return r;
}

// Repeats and falls are skipped, which also keeps the unsigned difference from wrapping: 10, 30,
// 30, 55, 40 gives 20 and 25.
std::vector<std::uint32_t> rising_steps(const std::vector<std::uint32_t>& values) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] > values[i - 1]) out.push_back(values[i] - values[i - 1]);
  }
  return out;
}

// Walks the line's columns from left to right, gathers neighbouring columns with ink into runs,
// and keeps the runs whose proportions, colour or fill suit an icon better than letters. The
// line's words serve to set its height and to tell whether a run lies outside them, where weaker
// signs are enough.
std::vector<PxRect> line_icons(const Frame& frame, const Line& line, std::uint32_t left, std::uint32_t right) {
  std::vector<PxRect> icons;
  if (!frame_ok(frame) || line.empty() || frame.height == 0) return icons;
  const std::int64_t top = line_top(line);
  const std::int64_t y1 = std::min<std::int64_t>(line_bottom(line), frame.height - 1);
  // Signed: a line whose top lies below the frame's last row has no rows, and so no icons.
  if (y1 <= top) return icons;
  std::int64_t h = y1 - top;
  if (h < 5) h = 4;
  right = std::min(right, frame.width);

  // Pixel counts for one column, or for a whole run when summed. No pixel is both saturated and
  // grey, since the first needs a chroma of at least 40 and the second less.
  struct Column {
    std::int64_t ink = 0, vivid = 0, saturated = 0, grey = 0;
  };
  auto column = [&](std::uint32_t x) {
    Column c;
    for (std::int64_t y = top; y < y1; ++y) {
      const std::uint8_t* p = px(frame, x, static_cast<std::uint32_t>(y));
      const std::uint32_t mx = chan_max(p), ch = chroma(p), ls = luma_sum(p), l = ls / 1000;
      // The last condition asks for chroma of at least half the strongest channel: (100, 40, 40)
      // passes with 120 >= 100, while a pale tint of a bright pixel does not.
      const bool sat = mx >= 80 && ch >= 40 && 2 * ch >= mx;
      const bool grey = l >= 95 && l <= 149 && ch < 40;
      if (!(ls >= 150000 || sat || grey)) continue;
      ++c.ink;
      c.saturated += sat;
      c.grey += grey;
      c.vivid += ch >= 70 && mx >= 110;
    }
    return c;
  };

  std::uint32_t x = left;
  while (x < right) {
    Column c = column(x);
    if (c.ink == 0) {
      ++x;
      continue;
    }
    const std::uint32_t first = x;
    std::uint32_t last = x;
    Column sum;
    int dense = 0;
    int gap = 0;
    // One blank column is bridged and the second in a row ends the run. That is why the run's end
    // is kept in last, which only moves on columns with ink.
    for (;;) {
      if (c.ink > 0) {
        sum.ink += c.ink;
        sum.vivid += c.vivid;
        sum.saturated += c.saturated;
        sum.grey += c.grey;
        // A column filled to at least 80% of the height, such as 16 of 20 pixels.
        dense += 10 * c.ink >= 8 * h;
        last = x;
        gap = 0;
      } else if (++gap == 2) {
        break;
      }
      if (x + 1 >= right) break;
      ++x;
      c = column(x);
    }
    ++x;  // the walk resumes after the last column examined

    const std::int64_t w = std::int64_t{last} - first + 1;
    // The width must be 0.5 to 2.2 times the height: for a height of 20, from 10 to 44. Narrower
    // runs are mostly single strokes, wider ones joined letters.
    if (!(10 * w >= 5 * h && 10 * w <= 22 * h)) continue;
    const std::int64_t centre = first + w / 2;
    const bool outside = std::none_of(line.begin(), line.end(), [&](const ocr::OcrWord& word) {
      return word.w > 0 && centre >= word.x && centre <= std::int64_t{word.x} + word.w - 1;
    });
    const double area = static_cast<double>(w * h);
    // In a run that is mostly grey, the grey is the shape itself and counts as fill. Otherwise it
    // is left out, so soft letter edges add nothing: 200 ink pixels, 50 of them grey, in an area
    // of 400 give 0.375, below the limit.
    const bool greyish = 10 * sum.grey >= 6 * sum.ink;
    const double fill = static_cast<double>(greyish ? sum.ink : sum.ink - sum.grey) / area;
    const bool icon = greyish || fill >= 0.42 || 10 * sum.vivid >= 3 * sum.ink || dense >= 3 ||
                      (outside && 2 * sum.saturated >= sum.ink) ||
                      (outside && sum.ink >= h && sum.ink - sum.grey >= h);
    if (icon) {
      // y is the line's top, not the top of the ink: repair_words compares it with the line's top
      // to tell which icons belong to the line.
      icons.push_back(PxRect{first, static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(w),
                             static_cast<std::uint32_t>(h)});
    }
  }
  return icons;
}

// Rebuilds a line so that no word covers an icon: words clear of icons pass unchanged, a misread
// icon is dropped, and a word read together with one becomes two. The result can be empty, which
// mark_icons deals with.
std::vector<ocr::OcrWord> repair_words(const Line& line, const std::vector<PxRect>& icons) {
  std::vector<ocr::OcrWord> out;
  const std::uint32_t top = line_top(line);
  for (const ocr::OcrWord& word : line) {
    const PxRect* icon = nullptr;
    for (const PxRect& r : icons) {
      const std::uint64_t c = std::uint64_t{r.x} + r.w / 2;
      // The equality holds only while the icons are as line_icons made them. The first icon
      // centred inside the word decides, and any further ones in the same word are not looked at.
      if (r.y == top && c > word.x && c < std::uint64_t{word.x} + word.w) {
        icon = &r;
        break;
      }
    }
    if (icon == nullptr) {
      out.push_back(word);
      continue;
    }
    // The recogniser read the icon itself, or a stray mark beside it.
    if (text::count_chars(word.text, text::is_alnum) < 2 || 10ull * icon->w >= 6ull * word.w) continue;

    // The word was read together with the icon: split it where the icon stands.
    const std::u32string cs = text::chars(word.text);
    const auto n = static_cast<std::int64_t>(cs.size());
    // Estimates how many characters stand left of the icon, as if all were equally wide: 10
    // characters in a word 120 wide, with an icon 20 wide starting 40 in, give 10 * 40 / 100 = 4.
    const std::int64_t dx = icon->x > word.x ? std::int64_t{icon->x} - word.x : 0;
    const std::int64_t span = std::max<std::int64_t>(std::int64_t{word.w} - icon->w, 1);
    const auto e = static_cast<std::int64_t>(std::round(static_cast<double>(n * dx) / static_cast<double>(span)));
    // Keeps at least one character on each side of the cut.
    auto clamp_k = [n](std::int64_t k) { return std::clamp<std::int64_t>(k, 1, std::max<std::int64_t>(n - 1, 1)); };
    const std::u32string_view all(cs);
    std::int64_t k = clamp_k(e);
    // Letters vary in width, so cuts up to two characters away are tried too, nearest first, until
    // one side is a listed word. For "pressto" with e = 4, cuts at 4 and 3 fail and 5 gives
    // "press" and "to". Without a match the estimate stands.
    for (std::int64_t cand : {e, e - 1, e + 1, e - 2, e + 2}) {
      const std::int64_t c = clamp_k(cand);
      const auto at = static_cast<std::size_t>(c);
      if (is_listed_word(text::to_utf8(all.substr(at))) || is_listed_word(text::to_utf8(all.substr(0, at)))) {
        k = c;
        break;
      }
    }
    const auto at = static_cast<std::size_t>(k);
    ocr::OcrWord l = word;
    l.text = text::to_utf8(all.substr(0, at));
    l.w = sub0(icon->x, word.x);
    ocr::OcrWord r = word;
    r.text = text::to_utf8(all.substr(at));
    r.x = icon->x + icon->w;
    // Width 0 when the icon reaches past the word's end.
    r.w = static_cast<std::uint32_t>(
        std::max<std::int64_t>(std::int64_t{word.x} + word.w - (std::int64_t{icon->x} + icon->w), 0));
    out.push_back(std::move(l));
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

// The region's words, in frame coordinates; none when the region cannot be cut out or reads nothing.
std::optional<std::vector<ocr::OcrWord>> region_words(const ocr::OcrEngines& engines, const Frame& frame,
                                                      const PxRect& region) {
  const double fw = frame.width, fh = frame.height;
  auto picture = ocr::crop_area(frame.rgba.data(), frame.rgba.size(), frame.width, frame.height, region.x / fw,
                                region.y / fh, region.w / fw, region.h / fh);
  if (!picture) return std::nullopt;
  auto read = ocr::read_area_text_opt(engines, *picture);
  // Turning away an empty read here guarantees at least one line later on, which keep_top_block
  // relies on when it calls front().
  if (!read.ok() || read.value().empty()) return std::nullopt;
  std::vector<ocr::OcrWord> words = std::move(read).value();
  // The recogniser saw only the cut-out picture; later steps look up pixels of the full frame at
  // these positions.
  for (auto& w : words) {
    w.x += region.x;
    w.y += region.y;
  }
  return words;
}

// Lines from the top: a word joins the current line when its centre is not below the line's first word.
std::vector<Line> group_lines(std::vector<ocr::OcrWord> words) {
  // With the words in order of height, each needs comparing with the newest line only. That line's
  // first word stays the measure: if it spans 300 to 320, a word centred at 320 joins it, and one
  // at 321 starts a new line.
  ocr::sort_words_by_mid_y(words);
  std::vector<Line> lines;
  for (auto& w : words) {
    if (!lines.empty() && ocr::word_mid_y(w) <= bottom_of(lines.back().front())) {
      lines.back().push_back(std::move(w));
    } else {
      lines.push_back(Line{std::move(w)});
    }
  }
  return lines;
}

// Keeps the lines from the top down to the first gap taller than `gap`; false when the first line starts more than
// `gap` below the region's top.
bool keep_top_block(std::vector<Line>& lines, const PxRect& region, std::uint32_t gap) {
  if (std::uint64_t{line_top(lines.front())} > std::uint64_t{region.y} + gap) return false;
  std::size_t kept = 1;
  // With a gap of 33, a line whose predecessor ends at 340 is kept if it starts at 373 or above.
  // Everything after the first wider gap goes, even if later lines stand close together.
  while (kept < lines.size() &&
         std::uint64_t{line_top(lines[kept])} <= std::uint64_t{line_bottom(lines[kept - 1])} + gap) {
    ++kept;
  }
  lines.resize(kept);
  return true;
}

// Sorts each line's words left to right; the text's left edge.
std::uint32_t sort_left_to_right(std::vector<Line>& lines) {
  std::uint32_t text_left = UINT32_MAX;
  for (auto& line : lines) {
    ocr::sort_words_by_left(line);
    // After the sort, front() is the line's leftmost word. Grouping must be finished by then, as
    // it uses front() as the word that opened the line.
    text_left = std::min(text_left, line.front().x);
  }
  return text_left;
}

// The box's right side as the text first shows it: the border when the frame draws one, else the text's right edge
// plus `gap` (no further than the widest box), within the frame.
struct RightSide {
  // Empty when no edge was found; box_right is then a first guess, good enough to limit the icon
  // search, and read_help_box works out a new one afterwards.
  std::optional<std::uint32_t> border;
  std::uint32_t box_right = 0;
};
RightSide first_right_side(const Frame& frame, const std::vector<Line>& lines, std::uint32_t gap) {
  const std::uint32_t W = frame.width, H = frame.height;
  auto sc = [H](double k) { return scaled(k, H); };
  std::uint32_t text_right = 0, text_bottom = 0;
  for (const auto& line : lines) {
    for (const auto& w : line) {
      text_right = std::max(text_right, right_of(w));
      text_bottom = std::max(text_bottom, bottom_of(w));
    }
  }
  RightSide side;
  // The search starts at the text's right edge, so strokes of letters are not taken for the
  // border.
  side.border = find_right_edge(frame, text_right, std::min(sc(32) + sc(457), sub0(W, 2)), sc(288) + sc(3),
                                std::min(text_bottom, H - 1));
  // At 1080 rows, text ending at 300 gives 333, and the guess never passes 32 + 445 = 477.
  side.box_right = side.border ? *side.border : std::min(text_right + gap, sc(32) + sc(445));
  side.box_right = std::min(side.box_right, W - 1);
  return side;
}

// The icons of every line, from `left` up to `right`, in line order.
std::vector<PxRect> icons_of_lines(const Frame& frame, const std::vector<Line>& lines, std::uint32_t left,
                                   std::uint32_t right) {
  std::vector<PxRect> icons;
  for (const auto& line : lines) {
    auto found = line_icons(frame, line, left, right);
    icons.insert(icons.end(), found.begin(), found.end());
  }
  return icons;
}

// Drops the lines left without words, numbers the icons top to bottom and left to right and marks them in the lines;
// false when no line is left.
bool mark_icons(std::vector<Line>& lines, std::vector<PxRect>& icons) {
  // repair_words leaves a line empty when all its words were misread icons, and later steps expect
  // at least one word in a line.
  std::erase_if(lines, [](const Line& l) { return l.empty(); });
  if (lines.empty()) return false;
  // Has to come before the marks go in, as their numbers follow this order; the vector must not be
  // reordered afterwards.
  phone::sort_points_yx(icons);
  lines = chat::insert_icon_markers(std::move(lines), icons, 0, 0);
  return true;
}

// The line texts joined by single blanks.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text.push_back(' ');
    text += lines[i];
  }
  return text;
}

// Whether the text, its icon marks and digits left out, has three letters and reads as language.
bool reads_as_language(const std::string& text) {
  std::string bare;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = text::next_char(text, i);
    if (c == U'\u27E6' || c == U'\u27E7' || text::is_ascii_digit(c)) continue;
    // next_char has moved i past the character, so this copies all its bytes, however many it
    // takes in UTF-8.
    bare.append(text, start, i - start);
  }
  return config::count_letters(bare) >= 3 && ocr::looks_like_text(bare);
}

// The median step between the tops of the lines with text, when it lies within 0.7 to 1.4 times `gap`; else `gap`.
std::uint32_t line_pitch(const std::vector<Line>& lines, std::uint32_t gap) {
  std::vector<std::uint32_t> tops;
  for (const auto& line : lines) {
    // A line of icon marks alone is left out, since its top comes from an icon and would distort
    // the step between text lines.
    if (std::any_of(line.begin(), line.end(), [](const ocr::OcrWord& w) { return !ocr::is_icon_mark(w); })) {
      tops.push_back(line_top(line));
    }
  }
  std::vector<std::uint32_t> steps = rising_steps(tops);
  if (steps.empty()) return gap;
  const std::uint64_t med = base::upper_median(steps);
  // Whole-number form of the range: with a gap of 33, medians from 24 to 46 are accepted. Outside
  // it, a skipped line or a badly placed word is more likely than such a spacing.
  return 7ull * gap <= 10 * med && 10 * med <= 14ull * gap ? static_cast<std::uint32_t>(med) : gap;
}

// The box's right edge without a border: a pitch past the furthest word or icon, no further than the widest box.
std::uint32_t right_past_content(const std::vector<Line>& lines, const std::vector<PxRect>& icons,
                                 std::uint32_t pitch, std::uint32_t box_max) {
  std::uint32_t far = 0;
  for (const auto& line : lines) {
    for (const auto& w : line) far = std::max(far, right_of(w));
  }
  // An icon can stand to the right of the last word.
  for (const auto& r : icons) far = std::max(far, r.x + r.w);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{far} + pitch, box_max));
}

// The box's bottom edge: its border below the words when the box has a right border and the frame draws one there,
// else a little below the words.
std::uint32_t box_bottom(const Frame& frame, const std::vector<Line>& lines, bool bordered, std::uint32_t box_right) {
  const std::uint32_t H = frame.height;
  std::uint32_t words_bottom = 0;
  for (const auto& line : lines) words_bottom = std::max(words_bottom, line_bottom(line));
  std::optional<std::uint32_t> bottom_border;
  if (bordered) bottom_border = find_bottom_edge(frame, scaled(32, H), words_bottom, box_right);
  return bottom_border ? *bottom_border : words_bottom + scaled(11, H);
}

// The text colour: the middle by brightness of the bright pixels (every second one) of the words; a light grey
// when there are none.
std::array<std::uint8_t, 3> text_colour(const Frame& frame, const std::vector<Line>& lines) {
  std::vector<chat::Rgb8> bright;
  for (const auto& line : lines) {
    for (const auto& w : line) {
      // A mark stands for an icon, whose colours say nothing about the text's.
      if (ocr::is_icon_mark(w)) continue;
      // Clipped because px checks nothing and a word's rectangle may reach past the frame.
      const auto x_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{w.x} + w.w, frame.width));
      const auto y_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{w.y} + w.h, frame.height));
      for (std::uint32_t y = w.y; y < y_end; y += 2) {
        for (std::uint32_t x = w.x; x < x_end; x += 2) {
          const std::uint8_t* p = px(frame, x, y);
          if (luma_sum(p) >= 170000) bright.push_back({p[0], p[1], p[2]});
        }
      }
    }
  }
  if (bright.empty()) return {235, 235, 235};
  chat::sort_rgb_by_brightness(bright);
  // Being the middle entry of the sorted list, this is a colour that occurs in the frame, not a
  // blend as an average would be.
  const chat::Rgb8 mid = base::upper_median_of_sorted(bright);
  return {mid.r, mid.g, mid.b};
}

}  // namespace

std::optional<HelpBoxRead> read_help_box(const ocr::OcrEngines& engines, const Frame& frame, const PxRect& region) {
  if (!frame_ok(frame) || frame.width == 0 || frame.height == 0) return std::nullopt;
  auto sc = [H = frame.height](double k) { return scaled(k, H); };
  // This one length serves as the widest gap allowed between lines, the margin right of the text
  // and the fallback for the pitch.
  const std::uint32_t g = sc(33);

  auto words = region_words(engines, frame, region);
  if (!words) return std::nullopt;
  std::vector<Line> lines = group_lines(std::move(*words));
  if (!keep_top_block(lines, region, g)) return std::nullopt;
  const std::uint32_t text_left = sort_left_to_right(lines);
  // The text has to start within 40 pixels of the box's left side, from 32 to 72 at 1080 rows;
  // otherwise it belongs to something else.
  if (text_left < sc(32) || std::uint64_t{text_left} > std::uint64_t{sc(32)} + sc(40)) return std::nullopt;

  const RightSide right = first_right_side(frame, lines, g);
  // Starts a little inside the box's left side, so that its edge is not picked up as ink.
  std::vector<PxRect> icons = icons_of_lines(frame, lines, sc(4) + sc(32), right.box_right);
  // Must precede mark_icons, which adds marks to the lines that would otherwise be treated as
  // words to split.
  for (auto& line : lines) line = repair_words(line, icons);
  if (!mark_icons(lines, icons)) return std::nullopt;

  HelpBoxRead out;
  // Can hold fewer entries than lines, as line_texts passes some over, so an index into one does
  // not fit the other.
  out.lines = line_texts(lines);
  out.text = joined(out.lines);
  if (!reads_as_language(out.text)) return std::nullopt;
  out.pitch = line_pitch(lines, g);

  const std::uint32_t box_right =
      right.border ? right.box_right : right_past_content(lines, icons, out.pitch, sc(32) + sc(445));
  const std::uint32_t bottom = box_bottom(frame, lines, right.border.has_value(), box_right);
  // Waits for the bottom edge, which it needs, but runs before the colour and the icon refit,
  // whose work would be wasted on a rejected box.
  if (looks_like_other_panel(frame, bottom)) return std::nullopt;

  out.fg = text_colour(frame, lines);
  // Done last because the refit changes y, by which repair_words matches icons to their line.
  for (auto& r : icons) r = tighten_icon(frame, r);
  out.icons = std::move(icons);
  // The right and bottom positions themselves lie outside the rectangle: a box_right of 400 at
  // 1080 rows gives a width of 368, covering columns 32 to 399.
  out.rect = PxRect{sc(32), sc(288), sub0(box_right, sc(32)), sub0(bottom, sc(288))};
  return out;
}

}  // namespace helpbox
