/*
 * Finds icons in one line of recognised text and adds their boxes to the line's items.
 * find_blob_icons flood-fills bright regions in a band around the line, joins their pieces with
 * merge_close_regions and filters them by shape, inner symbol and distance to the words.
 * find_gap_icons tests a square in each wide gap between two neighbouring word items. Sizes scale
 * with `mh`, and brightness is the largest of R, G and B. New items go to the end of the list, not
 * into x order, which matters because find_gap_icons pairs items by their position in it.
 */
#include "ocr/icon_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ocr {
namespace {

// The distance on a side without words. No value from to_px exceeds it, so such a side passes the
// minimum gap test.
constexpr std::int64_t kNoGap = 4294967295;

// A real pixel measure as a pixel value: truncated toward zero and clamped to 0 .. 4294967295.
std::int64_t to_px(double v) {
  // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer would
  // be undefined.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295;
  return static_cast<std::int64_t>(v);
}

inline const std::uint8_t* pixel(const RgbaPicture& p, std::int64_t x, std::int64_t y) {
  return &p.rgba[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4];
}

inline std::uint8_t brightest(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}); }

// The variable only has to exist; its value is not looked at.
bool debug_on() { return std::getenv("QUORVEL_DEBUG") != nullptr; }

struct Span {
  std::int64_t x, end;  // word x and x + w
};

// The horizontal extents of the line's words. Icon items and indices beyond `words` are skipped,
// so the result can be shorter than the item list or empty.
std::vector<Span> word_spans(const IconLine& row, const std::vector<OcrWord>& words) {
  std::vector<Span> spans;
  for (const LineItem& item : row.items) {
    if (const auto* idx = std::get_if<std::size_t>(&item.what)) {
      if (*idx >= words.size()) continue;
      const OcrWord& w = words[*idx];
      spans.push_back({w.x, std::int64_t{w.x} + w.w});
    }
  }
  return spans;
}

}  // namespace

// A merge changes only region i, so the pairs before it that did not merge still do not, except those that end at
// i: they are looked at first, and the scan then goes on from the merged region. That gives the same merges as
// starting again from the first region after each one, without going over the earlier pairs again.
void merge_close_regions(std::vector<BrightRegion>& regions, double mh) {
  const double limit = 2.5 * mh;
  auto small = [&](const BrightRegion& r) {
    return static_cast<double>(r.width()) <= limit && static_cast<double>(r.height()) <= limit;
  };
  auto mergeable = [&](const BrightRegion& a, const BrightRegion& b) {
    // The corners are inclusive, so the slack of 2 allows one blank pixel between two regions: x1
    // = 10 and x0 = 12 merge, 10 and 13 do not. Both regions must be small, so a merged region
    // that outgrows the limit takes in nothing more.
    return small(a) && small(b) && b.x0 <= a.x1 + 2 && a.x0 <= b.x1 + 2 && a.y0 <= b.y1 + 2 && b.y0 <= a.y1 + 2;
  };
  // Needs i < j: the erase then leaves region i in place and moves only the regions after j down
  // by one. `b` must not be used after it.
  auto merge_into = [&](std::size_t i, std::size_t j) {
    BrightRegion& a = regions[i];
    const BrightRegion& b = regions[j];
    a.x0 = std::min(a.x0, b.x0);
    a.x1 = std::max(a.x1, b.x1);
    a.y0 = std::min(a.y0, b.y0);
    a.y1 = std::max(a.y1, b.y1);
    a.count += b.count;
    regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
  };
  std::size_t start = 0;
  for (;;) {
    bool merged = false;
    std::size_t at = 0;
    for (std::size_t i = start; i < regions.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < regions.size(); ++j) {
        if (mergeable(regions[i], regions[j])) {
          merge_into(i, j);
          at = i;
          merged = true;
          break;
        }
      }
    }
    if (!merged) return;
    // Pairs (a, at) with a before the changed region come first in the restarted search.
    for (bool again = true; again;) {
      again = false;
      // The grown region may now reach an earlier one. It is merged into the lower index, and the
      // search repeats from there until no earlier region fits.
      for (std::size_t a = 0; a < at; ++a) {
        if (mergeable(regions[a], regions[at])) {
          merge_into(a, at);
          at = a;
          again = true;
          break;
        }
      }
    }
    start = at;
  }
}

// Adds accepted icons to both `row` and `accepted`, and returns the brightness that a pixel had to
// exceed. The threshold comes back even when the band is unusable; with no samples bg is 0 and the
// result is 220.
std::uint8_t find_blob_icons(const RgbaPicture& picture, double mh, IconLine& row, const std::vector<OcrWord>& words,
                             const std::vector<PixelRect>& exclusions, std::vector<CornerBox>& accepted) {
  const std::int64_t W = picture.width, H = picture.height;
  const std::vector<Span> spans = word_spans(row, words);

  // Band.
  std::int64_t left = 0, right = W;
  if (!spans.empty()) {
    left = spans[0].x;
    right = spans[0].end;
    for (const Span& s : spans) {
      left = std::min(left, s.x);
      right = std::max(right, s.end);
    }
  }
  // The band goes 3 units past the outermost words, so that icons before the first word or after
  // the last are found. A line without words uses the whole picture width.
  const std::int64_t reach = to_px(3.0 * mh);
  const std::int64_t BL = std::max<std::int64_t>(left - reach, 0);
  const std::int64_t BR = std::min<std::int64_t>(right + reach, W - 1);
  // With centre 100 and mh 20 the band covers rows 83 to 117, both included.
  const std::int64_t BT = to_px(std::max(row.centre - 0.85 * mh, 0.0));
  const std::int64_t BB = std::min<std::int64_t>(to_px(row.centre + 0.85 * mh), H - 1);
  const bool band_ok = picture_fits(picture) && W > 0 && H > 0 && BL <= BR && BT <= BB;

  // Background level (the upper median of the samples, counted) and threshold.
  std::array<std::size_t, 256> at_level{};
  std::size_t samples = 0;
  if (band_ok) {
    for (std::int64_t y = BT; y <= BB; y += 2)
      for (std::int64_t x = BL; x <= BR; x += 3, ++samples) ++at_level[brightest(pixel(picture, x, y))];
  }
  int bg = 0;
  // Stops at the first level where more than half of the samples have been seen. For samples 10,
  // 20, 30 and 40 that is 30.
  for (std::size_t seen = 0; samples != 0 && bg < 255; ++bg) {
    seen += at_level[static_cast<std::size_t>(bg)];
    if (seen > samples / 2) break;
  }
  // The result lies between 220 and 245, so it fits a byte: bg 30 gives 220, bg 150 gives 230 and
  // bg 200 gives 245.
  const auto thr = static_cast<std::uint8_t>(std::min(std::max(bg, 140), 165) + 80);
  if (!band_ok) return thr;

  // Visited (bit 0) and near-a-word (bit 1) map of the band.
  const std::int64_t bw = BR - BL + 1, bh = BB - BT + 1;
  std::vector<std::uint8_t> map(static_cast<std::size_t>(bw * bh), 0);
  auto cell = [&](std::int64_t x, std::int64_t y) -> std::uint8_t& {
    return map[static_cast<std::size_t>((y - BT) * bw + (x - BL))];
  };
  for (const PixelRect& e : exclusions) {
    // Each rectangle grows by 2 pixels and is cut to the band, because `cell` does no bounds
    // check. Pixels marked here can neither start a region nor join one.
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{e.x} - 2, BL);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{e.x} + e.w + 2, BR);
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{e.y} - 2, BT);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{e.y} + e.h + 2, BB);
    for (std::int64_t y = y0; y <= y1; ++y)
      for (std::int64_t x = x0; x <= x1; ++x) cell(x, y) |= 2;
  }
  auto free_bright = [&](std::int64_t x, std::int64_t y) {
    return cell(x, y) == 0 && brightest(pixel(picture, x, y)) > thr;
  };

  // Bright regions, in the order of their first pixel.
  std::vector<BrightRegion> regions;
  std::vector<std::pair<std::int64_t, std::int64_t>> stack;
  for (std::int64_t y = BT; y <= BB; ++y) {
    for (std::int64_t x = BL; x <= BR; ++x) {
      if (!free_bright(x, y)) continue;
      BrightRegion r{x, x, y, y, 0};
      // A pixel is marked when it is pushed, not when it is popped. Otherwise several neighbours
      // could push it and r.count would be too high.
      cell(x, y) |= 1;
      stack.push_back({x, y});
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        ++r.count;
        r.x0 = std::min(r.x0, px);
        r.x1 = std::max(r.x1, px);
        r.y0 = std::min(r.y0, py);
        r.y1 = std::max(r.y1, py);
        // Only side neighbours are followed, so parts that touch at a corner become separate
        // regions, which merge_close_regions can join afterwards. The band check must come before
        // free_bright, which indexes the map.
        const std::pair<std::int64_t, std::int64_t> next[4] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
        for (const auto& [nx, ny] : next) {
          if (nx < BL || nx > BR || ny < BT || ny > BB || !free_bright(nx, ny)) continue;
          cell(nx, ny) |= 1;
          stack.push_back({nx, ny});
        }
      }
      regions.push_back(r);
    }
  }
  merge_close_regions(regions, mh);

  const bool debug = debug_on();
  const std::int64_t need = to_px(0.2 * mh);
  for (const BrightRegion& r : regions) {
    // Tiny specks are dropped after the merge, so small pieces of one icon can still add up to
    // enough pixels.
    if (r.count <= 5) continue;
    const std::int64_t w = r.width(), h = r.height();
    if (debug)
      std::fprintf(stderr, "[icons] line bg %d thr %d mh %.0f: blob x %lld-%lld y %lld-%lld (%lldx%lld)\n", bg, thr, mh,
                   static_cast<long long>(r.x0), static_cast<long long>(r.x1), static_cast<long long>(r.y0),
                   static_cast<long long>(r.y1), static_cast<long long>(w), static_cast<long long>(h));
    const double hd = static_cast<double>(h);
    const double aspect = static_cast<double>(w) / hd;
    // With mh 20 a region 10 rows high is too low and one 12 rows high passes. A region that
    // touches both the top and the bottom of the band is dropped, since it may go on beyond it.
    if (hd < 0.55 * mh || hd > 2.5 * mh || aspect < 0.6 || aspect > 1.8 || (r.y0 == BT && r.y1 == BB)) continue;
    const double fill = static_cast<double>(r.count) / static_cast<double>(w * h);
    if (debug)
      std::fprintf(stderr, "[icons] line bg %d thr %d mh %.0f: candidate x %lld-%lld y %lld-%lld (%lldx%lld) fill %.2f\n",
                   bg, thr, mh, static_cast<long long>(r.x0), static_cast<long long>(r.x1),
                   static_cast<long long>(r.y0), static_cast<long long>(r.y1), static_cast<long long>(w),
                   static_cast<long long>(h), fill);
    // The share of the bounding box that is bright: thin strokes fall below the range, a solid
    // block without room for a symbol lies above it.
    if (fill < 0.42 || fill > 0.95) continue;

    // A dark symbol inside the bright plate.
    const std::int64_t ix0 = r.x0 + w / 5, ix1 = r.x1 - w / 5, iy0 = r.y0 + h / 5, iy1 = r.y1 - h / 5;
    std::int64_t dark = 0, area = 0;
    for (std::int64_t y = iy0; y <= iy1; ++y)
      for (std::int64_t x = ix0; x <= ix1; ++x, ++area) dark += brightest(pixel(picture, x, y)) < 110;
    if (area == 0) area = 1;
    const double share = static_cast<double>(dark) / static_cast<double>(area);
    if (debug) std::fprintf(stderr, "[icons]    dark symbol share %.2f\n", share);
    // Either at least 4 percent of the inner area is dark (6 pixels of 144), or the background is
    // dark and the plate well filled, in which case no dark symbol is required.
    if (!(static_cast<double>(dark) >= 0.04 * static_cast<double>(area) || (bg <= 59 && fill >= 0.7))) continue;

    // Distance to the words.
    std::int64_t gap_left = kNoGap, gap_right = kNoGap;
    bool overlaps = false;
    // Each side keeps the distance to its nearest word. A word that shares columns with the region
    // rules it out, whatever its height.
    for (const Span& s : spans) {
      if (s.end <= r.x0) gap_left = std::min(gap_left, r.x0 - s.end);
      if (s.x >= r.x1) gap_right = std::min(gap_right, s.x - r.x1);
      if (s.x < r.x1 && r.x0 < s.end) overlaps = true;
    }
    if (debug)
      std::fprintf(stderr, "[icons]    gaps left %lld right %lld (need %lld), overlaps word %s\n",
                   static_cast<long long>(gap_left), static_cast<long long>(gap_right), static_cast<long long>(need),
                   overlaps ? "true" : "false");
    if (overlaps || gap_left < need || gap_right < need) continue;

    // No duplicates.
    bool duplicate = false;
    // Icons already in this line are compared by columns alone. Boxes in `accepted` must overlap
    // in both directions, so one at another height does not block this region.
    for (const LineItem& item : row.items) {
      if (const auto* box = std::get_if<IconRect>(&item.what))
        if (r.x0 < std::int64_t{box->x} + box->w && std::int64_t{box->x} < r.x1) duplicate = true;
    }
    for (const CornerBox& b : accepted)
      if (r.x0 <= b.x1 && b.x0 <= r.x1 && r.y0 <= b.y1 && b.y0 <= r.y1) duplicate = true;
    if (duplicate) continue;

    const auto x0 = static_cast<std::uint32_t>(r.x0), y0 = static_cast<std::uint32_t>(r.y0);
    // Recorded at once, so that later regions of this same loop are checked against it. The casts
    // lose nothing, since the corners lie inside the picture.
    accepted.push_back({x0, y0, static_cast<std::uint32_t>(r.x1), static_cast<std::uint32_t>(r.y1)});
    row.items.push_back({x0, IconRect{x0, y0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}});
  }
  return thr;
}

// Looks for icons that the words leave room for, by contrast instead of brightness. Only two word
// items next to each other in the list form a gap; a pair with an icon item or a bad index is
// skipped.
void find_gap_icons(const RgbaPicture& picture, double mh, IconLine& row, const std::vector<OcrWord>& words,
                    std::vector<PixelRect>& gaps) {
  if (!picture_fits(picture)) return;
  const std::int64_t W = picture.width, H = picture.height;
  const std::int64_t s = to_px(1.1 * mh);
  // Collected apart from the row, because appending to row.items inside the loop would create new
  // neighbours and could invalidate `cur` and `next`.
  std::vector<LineItem> found;
  for (std::size_t k = 0; k + 1 < row.items.size(); ++k) {
    const auto* cur = std::get_if<std::size_t>(&row.items[k].what);
    const auto* next = std::get_if<std::size_t>(&row.items[k + 1].what);
    if (cur == nullptr || next == nullptr || *cur >= words.size() || *next >= words.size()) continue;
    const std::int64_t right = std::int64_t{words[*cur].x} + words[*cur].w;
    const std::int64_t gap = std::int64_t{words[*next].x} - right;
    if (gap <= 0) continue;
    const double g = static_cast<double>(gap);
    if (g < 1.1 * mh || g > 3.2 * mh) continue;
    // Centres the square in the gap: with right = 200, gap 40 and s 22 it starts at 209.
    const std::int64_t x = gap >= s ? right + (gap - s) / 2 : right;
    // Centred on the line, then moved up if it would pass the lower edge of the picture.
    const std::int64_t y = std::min(to_px(std::max(row.centre - static_cast<double>(s) / 2.0, 0.0)),
                                    std::max<std::int64_t>(H - s, 0));
    // The box must lie inside the picture both ways (a row at the bottom of a low picture can have H < s).
    if (s <= 5 || x + s > W || y + s > H) continue;
    double sum = 0;
    for (std::int64_t yy = y; yy < y + s; ++yy)
      for (std::int64_t xx = x; xx < x + s; ++xx) sum += brightest(pixel(picture, xx, yy));
    const double n = static_cast<double>(s * s);
    const double mean = sum / n;
    double dev = 0;
    for (std::int64_t yy = y; yy < y + s; ++yy) {
      for (std::int64_t xx = x; xx < x + s; ++xx) {
        const double d = brightest(pixel(picture, xx, yy)) - mean;
        dev += d * d;
      }
    }
    const double var = dev / n;
    // The standard deviation separates a picture from plain background. An even area gives 0,
    // while half the pixels at 0 and half at 60 give exactly 30, which is enough.
    if (std::sqrt(var) < 30.0) continue;
    const PixelRect box{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(s),
                        static_cast<std::uint32_t>(s)};
    found.push_back({box.x, box});
    gaps.push_back(box);
  }
  row.items.insert(row.items.end(), found.begin(), found.end());
}

}  // namespace ocr
