/*
 * Locates shapes near a known point or box: a round disk along a row, a block inside a region, a
 * picture left of a bubble, and the bubble's outline around its text. The searches compare pixels
 * with one or two known colours and then refuse results whose size or proportions do not fit. They
 * do not depend on each other and keep no state. Coordinates are signed 64-bit numbers, so a walk
 * may step outside the frame, where pixel_in gives nothing.
 */
#include "phone/finders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/median.h"
#include "phone/probes.h"

namespace phone {

namespace {

using detail::pixel_in;

// A pixel counts when it is far from both colours. Outside the frame it counts as a miss, so walks
// run out there.
struct Foreground {
  Frame frame;
  std::uint32_t width, height;
  Rgb reference, background;
  bool operator()(std::int64_t x, std::int64_t y) const {
    const auto p = pixel_in(frame, width, height, x, y);
    return p && distance(*p, reference) > 40 && distance(*p, background) > 40;
  }
};

// Steps from `start` by `step` over offsets 0 .. span; the last foreground position, or nothing. Stops after more than
// `gap` misses in a row.
template <class Test>
std::optional<std::int64_t> walk_gaps(const Test& fg, std::int64_t start, int step, std::int64_t span, bool along_x,
                                      std::int64_t fixed, std::int64_t gap) {
  std::optional<std::int64_t> last;
  std::int64_t misses = 0;
  // The span is inclusive. With a gap of 3, three misses in a row are bridged and the fourth ends
  // the walk; each hit starts the count again.
  for (std::int64_t i = 0; i <= span; ++i) {
    const std::int64_t p = start + i * step;
    if (along_x ? fg(p, fixed) : fg(fixed, p)) {
      last = p;
      misses = 0;
    } else if (++misses > gap) {
      break;
    }
  }
  return last;
}

}  // namespace

std::optional<Disk> find_disk(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x0, std::int64_t y0,
                              std::uint32_t reference, std::uint32_t background, std::int32_t c, int dir,
                              std::int32_t limit) {
  if (!detail::frame_fits(frame, width, height) || (dir != 1 && dir != -1)) return std::nullopt;
  const std::int64_t cc = c;
  // For an expected size c of 60, gaps of up to 5 pixels are bridged and a run must span at least
  // 20. Small sizes fall back to 3 and 7.
  const std::int64_t gap = std::max<std::int64_t>(cc / 12, 3);
  const std::int64_t run = 35 * cc / 100 < 9 ? 7 : 35 * cc / 100 - 1;
  const std::int64_t g0 = x0 + 2 * dir;
  if (limit < 0 || g0 <= 1) return std::nullopt;
  const Foreground fg{frame, width, height, unpack(reference), unpack(background)};

  // There is no step in the loop head: the body moves g by one pixel, or past a run that was too
  // short.
  for (std::int64_t g = g0; g < std::int64_t{width} - 1 && g >= 2 && std::abs(g - g0) <= limit;) {
    if (!fg(g, y0)) {
      g += dir;
      continue;
    }
    // g is foreground here, so the walk finds at least g itself.
    const std::int64_t h = walk_gaps(fg, g, dir, 3 * cc / 2, true, y0, gap).value_or(g);
    if (std::abs(h - g) < run) {
      g = h + dir;
      continue;
    }
    // Puts the ends in left to right order, whichever way the search went.
    const std::int64_t x1 = dir < 0 ? g : h, xs = dir < 0 ? h : g;
    // The row y0 may cut the disk above or below its middle, where it is narrower. So the height
    // is measured through the middle of the run, and the width again through the middle of that
    // height.
    const std::int64_t t = (g + h) / 2;
    const std::int64_t top = walk_gaps(fg, y0, -1, cc, false, t, gap).value_or(y0);
    const std::int64_t bottom = walk_gaps(fg, y0, 1, cc, false, t, gap).value_or(y0);
    const std::int64_t v = (top + bottom) / 2;
    const std::int64_t left = walk_gaps(fg, t, -1, cc, true, v, gap).value_or(t);
    const std::int64_t right = walk_gaps(fg, t, 1, cc, true, v, gap).value_or(t);
    const std::int64_t wide = right - left + 1, d = bottom - top + 1;
    // With this environment variable set, the measurements go to stderr; the result is the same.
    if (std::getenv("QRV_DISK_DEBUG") != nullptr) {
      std::fprintf(stderr, "[disk] from %lld,%lld expect %d: x1 %lld x0 %lld y %lld..%lld x %lld..%lld -> %lldx%lld\n",
                   static_cast<long long>(x0), static_cast<long long>(y0), c, static_cast<long long>(x1),
                   static_cast<long long>(xs), static_cast<long long>(top), static_cast<long long>(bottom),
                   static_cast<long long>(left), static_cast<long long>(right), static_cast<long long>(wide),
                   static_cast<long long>(d));
    }
    // For c = 40 the height must be 20 to 80, and at a height of 40 neither the width nor the
    // first run may exceed 50.
    if (5 * d / 4 >= wide && 2 * d >= cc && 2 * cc >= d && 5 * d / 4 >= x1 - xs + 1) {
      // The second width gives the centre only when it is at least 4/5 of the height; a narrower
      // one falls back to the middle of the first run.
      return Disk{5 * wide >= 4 * d ? (left + right) / 2 : t, v, d};
    }
    // The first run that is long enough decides: if its shape does not fit, the search ends and
    // does not look further along the row.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Rect> find_block(Frame frame, std::uint32_t width, std::uint32_t height, const Rect& region,
                               std::uint32_t reference, std::uint32_t tolerance) {
  if (!detail::frame_fits(frame, width, height)) return std::nullopt;
  // A region that starts beyond the frame is left with size 0 and gives nothing.
  const std::int64_t cw = std::clamp<std::int64_t>(std::int64_t{width} - region.x, 0, region.w);
  const std::int64_t ch = std::clamp<std::int64_t>(std::int64_t{height} - region.y, 0, region.h);
  if (cw == 0 || ch == 0) return std::nullopt;
  const Rgb ref = unpack(reference);
  // For each column and each row, the number of pixels that differ from the reference. The two
  // extents are then found independently of each other.
  std::vector<std::uint32_t> cols(static_cast<std::size_t>(cw)), rows(static_cast<std::size_t>(ch));
  for (std::int64_t r = 0; r < ch; ++r) {
    for (std::int64_t k = 0; k < cw; ++k) {
      const Rgb p = pixel_at(frame, width, static_cast<std::uint32_t>(region.x + k), static_cast<std::uint32_t>(region.y + r));
      if (distance(p, ref) > tolerance) {
        ++cols[static_cast<std::size_t>(k)];
        ++rows[static_cast<std::size_t>(r)];
      }
    }
  }
  // First strong line and the last strong one before a run of more than 6 weak lines.
  auto extent = [](const std::vector<std::uint32_t>& counts) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
    std::int64_t first = -1, last = -1;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(counts.size()); ++i) {
      // One or two differing pixels are treated as noise.
      const bool strong = counts[static_cast<std::size_t>(i)] > 2;
      if (first < 0) {
        if (strong) first = last = i;
        continue;
      }
      if (strong) {
        last = i;
      } else if (i - last > 6) {
        break;
      }
    }
    if (first < 0) return std::nullopt;
    return std::pair{first, last};
  };
  const auto cx = extent(cols);
  const auto cy = extent(rows);
  if (!cx || !cy) return std::nullopt;
  const auto [l, o] = *cx;
  const auto [j, u] = *cy;
  // The block must span at least five lines both ways.
  if (!(l + 3 < o && j + 3 < u)) return std::nullopt;
  const std::int64_t bx = std::max<std::int64_t>(std::int64_t{region.x} + l - 2, 0);
  const std::int64_t by = std::max<std::int64_t>(std::int64_t{region.y} + j - 2, 0);
  return Rect{static_cast<std::uint32_t>(bx), static_cast<std::uint32_t>(by), static_cast<std::uint32_t>(o - l + 5),
              static_cast<std::uint32_t>(u - j + 5)};
}

bool is_light_pixel(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x, std::int64_t row) {
  if (!detail::frame_fits(frame, width, height) || width == 0) return false;
  // Only the right side is clamped; a negative x gives false, so callers clamp the left
  // themselves.
  const auto p = pixel_in(frame, width, height, std::min<std::int64_t>(x, std::int64_t{width} - 1), row);
  return p && min_channel(*p) >= 90 && spread(*p) < 46;
}

std::optional<SidePicture> find_side_picture(Frame frame, std::uint32_t width, std::uint32_t height, const Rect& box,
                                             std::uint32_t bubble, const PhoneRect& phone) {
  if (!detail::frame_fits(frame, width, height) || height == 0) return std::nullopt;
  const std::int64_t bx = box.x, by = box.y, bh = box.h;
  // f is the expected picture size. A box 40 high gives f = 44 and a gap of 7, so the strip ends 7
  // pixels left of the box, is up to 58 wide and reaches 11 pixels above and below.
  std::int64_t f = 11 * bh / 10;
  if (f <= 20) f = 20;
  const std::int64_t gap = f / 6;
  if (bx < gap) return std::nullopt;
  const std::int64_t right = bx - gap;
  if (right < f + f / 3) return std::nullopt;
  const std::int64_t left = std::max<std::int64_t>(phone.x, right - f - f / 3);
  // After the phone's left edge has cut the strip, more than half the expected size must remain.
  if (left + f / 2 >= right) return std::nullopt;
  const std::int64_t top = std::max<std::int64_t>(by - f / 4, 0);
  const std::int64_t bottom = std::min<std::int64_t>(by + bh + f / 4, std::int64_t{height} - 1);
  const Rgb bg = unpack(edge_tone(frame, width, height, phone, static_cast<std::uint32_t>(top),
                                  static_cast<std::uint32_t>(std::max<std::int64_t>(bottom, 0))));
  const Rgb bub = unpack(bubble);
  const std::int64_t col_end = std::min<std::int64_t>(right, width);
  std::int64_t samples = 0, hits = 0, r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  for (std::int64_t r = top; r < bottom; r += 2) {
    for (std::int64_t k = left; k < col_end; k += 2) {
      const auto p = pixel_in(frame, width, height, k, r);
      if (!p) continue;
      // Only pixels inside the frame are counted, so the share of hits below is not thinned out at
      // the border.
      ++samples;
      if (distance(*p, bub) > 45 && distance(*p, bg) > 45) {
        if (hits == 0) {
          r0 = r1 = r;
          c0 = c1 = k;
        } else {
          r0 = std::min(r0, r);
          r1 = std::max(r1, r);
          c0 = std::min(c0, k);
          c1 = std::max(c1, k);
        }
        ++hits;
      }
    }
  }
  // At least 18 % of the samples must differ from both the bubble and the screen.
  if (samples == 0 || 100 * hits < 18 * samples) return std::nullopt;
  const std::int64_t a = c1 - c0, b = r1 - r0;
  // Neither side may be shorter than 0.6 of the other, and the height must be at least half the
  // box's.
  if (!(10 * a >= 6 * b && 10 * b >= 6 * a && b >= bh / 2)) return std::nullopt;
  const std::int64_t size = std::min(a, b);
  // On a phone 800 high, the shorter side must be at least 48.
  if (100 * size < 6 * std::int64_t{phone.h}) return std::nullopt;
  const std::int64_t mid = (r0 + r1) / 2;
  // Light, nearly grey pixels 4 pixels beyond both sides show that the picture stands alone on the
  // screen.
  if (!is_light_pixel(frame, width, height, std::max<std::int64_t>(c0 - 4, 0), mid) ||
      !is_light_pixel(frame, width, height, c1 + 4, mid)) {
    return std::nullopt;
  }
  // The far corner is given relative to the box's origin; its x is negative, because the picture
  // lies left of the box.
  return SidePicture{c1 - bx, r1 - by, size};
}

std::optional<Rect> find_bubble_outline(Frame frame, std::uint32_t width, std::uint32_t height, const Rect& box,
                                        std::uint32_t bubble, std::uint32_t background, const PhoneRect& phone) {
  const Rgb a = unpack(bubble), b = unpack(background);
  // Colours this close give no boundary to find.
  if (distance(a, b) < 4 || !detail::frame_fits(frame, width, height)) return std::nullopt;
  const std::int64_t x = box.x, y = box.y, w = box.w, h = box.h;
  // Twice the box height, kept between 20 and 80: h = 25 gives 50 steps.
  const std::uint32_t steps = static_cast<std::uint32_t>(2 * std::min<std::int64_t>(std::max<std::int64_t>(h, 10), 40));
  const std::int64_t xmin = phone.x, ymin = phone.y;
  const std::int64_t xlim = std::int64_t{phone.x} + phone.w, ylim = std::int64_t{phone.y} + phone.h;
  auto reach = [&](std::vector<std::uint32_t> reports) -> std::optional<std::int64_t> {
    // One finished walk is not enough for a side. With two or more, the median keeps a single
    // stray walk from setting the edge.
    if (reports.size() < 2) return std::nullopt;
    return base::upper_median(reports);
  };
  // Five sideways walks start at sixths of the height, or seven upright ones at eighths of the
  // width, so none starts at a corner of the box.
  auto walks = [&](bool rows, std::int64_t from, std::int64_t dx, std::int64_t dy) {
    std::vector<std::uint32_t> reports;
    const int count = rows ? 5 : 7;
    for (int k = 1; k <= count; ++k) {
      const std::int64_t sx = rows ? from : x + k * w / 8;
      const std::int64_t sy = rows ? y + k * h / 6 : from;
      const ColourRun r = colour_run_along(frame, width, height, sx, sy, dx, dy, steps, xmin, ymin, xlim, ylim, a, b);
      if (r.ended) reports.push_back(r.last);
    }
    return reach(std::move(reports));
  };
  const auto lx = walks(true, x, -1, 0);
  const auto rx = walks(true, x + w, 1, 0);
  const auto ty = walks(false, y, 0, -1);
  const auto by = walks(false, y + h, 0, 1);
  // A side without a result drops the whole outline, since no edge is guessed.
  if (!lx || !rx || !ty || !by) return std::nullopt;
  // The reaches are added outside the box: x = 100, w = 80 with reaches of 12 and 15 gives x = 88
  // and a width of 107.
  const std::int64_t ox = x - *lx < 1 ? 0 : x - *lx;
  const std::int64_t oy = y - *ty < 1 ? 0 : y - *ty;
  return Rect{static_cast<std::uint32_t>(ox), static_cast<std::uint32_t>(oy),
              static_cast<std::uint32_t>(w + *lx + *rx), static_cast<std::uint32_t>(h + *ty + *by)};
}

}  // namespace phone
