/*
 * Takes small colour and brightness measurements from frame pixels. Each measurement that reads
 * the frame first asks frame_fits whether the buffer holds it, and then reads clamped or optional
 * pixels or checks its bounds itself. Colour samples are reduced by median_colour, which edge_tone
 * and bubble_around share, while the four bright-edge functions share one walk. Nothing is kept
 * between calls.
 */
#include "phone/probes.h"

#include <algorithm>

#include "ocr/picture.h"
#include "phone/orderings.h"

namespace phone {

namespace detail {
// The zero test matters beyond the buffer size: pixel_clamped clamps to width - 1 and height - 1,
// which needs at least one pixel on each axis.
bool frame_fits(Frame frame, std::uint32_t width, std::uint32_t height) {
  return width > 0 && height > 0 && ocr::picture_fits(frame.size(), width, height);
}
}  // namespace detail

using detail::frame_fits;
using detail::pixel_clamped;
using detail::pixel_in;

bool is_bright_neutral(const Rgb& c) { return min_channel(c) >= 90 && spread(c) <= 45; }

// Taken by value because it is sorted once per channel. The channels are independent, so the
// result may be a colour that no input has: (10,200,0), (20,100,0) and (30,150,0) give (20,150,0).
// With an even number it is the upper of the two middle values.
Rgb median_colour(std::vector<Rgb> colours) {
  if (colours.empty()) return {};
  const std::size_t mid = colours.size() / 2;
  Rgb out;
  sort_rgb_by_channel_l64(colours, 0);
  out.r = colours[mid].r;
  sort_rgb_by_channel_l64(colours, 1);
  out.g = colours[mid].g;
  sort_rgb_by_channel_l64(colours, 2);
  out.b = colours[mid].b;
  return out;
}

std::vector<Rgb> column_colours(Frame frame, std::uint32_t width, std::uint32_t height, std::uint32_t column,
                                std::uint32_t first_row, std::uint32_t row_count) {
  std::vector<Rgb> out;
  if (!frame_fits(frame, width, height)) return out;
  out.reserve(row_count);
  for (std::uint32_t i = 0; i < row_count; ++i) {
    // Rows below the frame repeat its last row, so the list has row_count entries whenever the
    // frame fits.
    out.push_back(pixel_clamped(frame, width, height, column, static_cast<std::int64_t>(first_row) + 2 * std::int64_t{i}));
  }
  return out;
}

std::uint32_t edge_tone(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& rect,
                        std::uint32_t y_from, std::uint32_t y_to) {
  if (!frame_fits(frame, width, height)) return 0;
  // The band is cut to the rectangle and the frame's last row, then forced to span at least one
  // step, so that `rows` is never 0 even for a reversed or outside band. From 100 to 110 it gives
  // 5 rows: 100, 102, 104, 106 and 108.
  const std::int64_t y0 = std::max(y_from, rect.y);
  std::int64_t y1 = std::min<std::int64_t>({y_to, std::int64_t{rect.y} + rect.h, std::int64_t{height} - 1});
  if (y1 < y0 + 1) y1 = y0 + 1;
  const auto rows = static_cast<std::uint32_t>((y1 - y0 + 1) / 2);
  const std::int64_t scan_end = std::min<std::int64_t>(std::int64_t{rect.x} + rect.w / 3, width);
  std::vector<Rgb> taken;
  for (std::uint32_t i = 0; i < rows; ++i) {
    const std::int64_t row = y0 + 2 * std::int64_t{i};
    for (std::int64_t x = rect.x; x < scan_end; ++x) {
      if (!is_bright_neutral(pixel_clamped(frame, width, height, x, row))) continue;
      // The colour kept is the one 6 pixels further right, not that of the first match, which may
      // still be part of the edge.
      const Rgb beside = pixel_clamped(frame, width, height, std::min<std::int64_t>(x + 6, width - 1), row);
      if (is_bright_neutral(beside)) taken.push_back(beside);
      // Ends the row at its first bright-neutral pixel even if the one beside it failed, so a row
      // gives at most one colour.
      break;
    }
  }
  // This leaves at least one colour for the median. A result of 0 can thus mean real black as well
  // as a frame that does not fit.
  if (taken.empty()) {
    const auto column = static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{rect.x} + 6, width - 1));
    taken = column_colours(frame, width, height, column, static_cast<std::uint32_t>(y0), rows);
  }
  return pack(median_colour(std::move(taken)));
}

bool box_is_blue(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& box) {
  if (!frame_fits(frame, width, height)) return false;
  // Columns are cut at the frame's right edge and not sampled beyond it, whereas rows below the
  // frame are still counted, as not blue.
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{box.x} + box.w, width);
  const std::int64_t cols = right > box.x ? (right - box.x + 1) / 2 : 0;
  const std::int64_t rows = (std::int64_t{box.h} + 1) / 2;
  std::int64_t samples = 0, blue = 0;
  for (std::int64_t i = 0; i < rows; ++i) {
    for (std::int64_t j = 0; j < cols; ++j) {
      ++samples;
      const auto p = pixel_in(frame, width, height, std::int64_t{box.x} + 2 * j, std::int64_t{box.y} + 2 * i);
      // The difference is taken in signed 64-bit: with B = 150 and R = 160 an unsigned one would
      // wrap to a huge value and pass.
      if (p && p->b >= 141 && std::int64_t{p->b} - p->r >= 101) ++blue;
    }
  }
  // A box without samples is not blue. The 30 % test is in integers: 3 blue of 10 pass.
  return samples > 0 && 10 * blue >= 3 * samples;
}

// Probes up and down from two columns, and all four probes must hit; the first that fails ends the
// call with nothing.
std::optional<BubbleProbe> bubble_around(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& box,
                                         std::uint32_t colour, const PhoneRect& bounds) {
  if (!frame_fits(frame, width, height)) return std::nullopt;
  const Rgb c = unpack(colour);
  // The reach is three quarters of the box height but at least 12 rows: height 20 gives 15, height
  // 10 gives 12.
  const std::uint32_t L = 3 * box.h / 4 >= 13 ? 3 * box.h / 4 : 12;
  const std::int64_t top = box.y, bottom = std::int64_t{box.y} + box.h;
  const std::int64_t bound_top = bounds.y, bound_end = std::int64_t{bounds.y} + bounds.h;
  std::vector<Rgb> hits;
  std::uint32_t passed = 0;
  for (std::uint32_t part : {4u, 2u}) {
    const std::int64_t column = std::int64_t{box.x} + box.w / part;
    if (column >= width) return std::nullopt;
    for (int dir : {-1, 1}) {
      // Both directions start on the first row outside the box; `bottom` is already one past its
      // last row.
      const std::int64_t from = dir < 0 ? top - 1 : bottom;
      std::optional<Rgb> hit;
      for (std::uint32_t k = 0; k < L && !hit; ++k) {
        const std::int64_t row = from + dir * std::int64_t{k};
        // A row outside the bounds cannot hit but still uses up a step of the reach, and it counts
        // in the distance of a later hit.
        if (row < bound_top || row >= bound_end) continue;
        const auto p = pixel_in(frame, width, height, column, row);
        if (p && distance(*p, c) > 50) {
          hit = p;
          // k is 0 when the row next to the box already hits. Hits at k = 3, 4, 3 and 5 give a
          // distance of 15.
          passed += k;
        }
      }
      if (!hit) return std::nullopt;
      hits.push_back(*hit);
    }
  }
  return BubbleProbe{median_colour(std::move(hits)), passed};
}

ColourRun colour_run_along(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x, std::int64_t y,
                           std::int64_t dx, std::int64_t dy, std::uint32_t max_steps, std::int64_t xmin,
                           std::int64_t ymin, std::int64_t xlim, std::int64_t ylim, const Rgb& a, const Rgb& b) {
  ColourRun run;
  if (max_steps < 1 || !frame_fits(frame, width, height)) return run;
  const std::int64_t x0 = std::max<std::int64_t>(xmin, 0), y0 = std::max<std::int64_t>(ymin, 0);
  const std::int64_t x1 = std::min<std::int64_t>(xlim, width), y1 = std::min<std::int64_t>(ylim, height);
  std::uint32_t misses = 0;
  // Starts at step 1, so the pixel at (x, y) itself is not judged, and `last` = 0 can stand for no
  // A pixel found.
  for (std::uint32_t i = 1; i <= max_steps; ++i) {
    const std::int64_t px = x + std::int64_t{i} * dx, py = y + std::int64_t{i} * dy;
    // Leaving the bounds returns with `ended` still false, even after A pixels were seen.
    if (px < x0 || py < y0 || px >= x1 || py >= y1) return run;
    const Rgb p = pixel_at(frame, width, static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
    // A pixel equally far from both colours is a miss.
    if (distance(p, a) < distance(p, b)) {
      run.last = i;
      misses = 0;
    } else if (++misses >= 3 && run.last > 0) {
      run.ended = true;
      return run;
    }
  }
  return run;
}

std::vector<std::uint32_t> row_luma(Frame frame, std::uint32_t width, std::uint32_t height, std::uint32_t row,
                                    std::uint32_t start, std::uint32_t end) {
  std::vector<std::uint32_t> out;
  if (!frame_fits(frame, width, height) || end <= start) return out;
  out.reserve(end - start);
  // Columns past the right edge repeat the last pixel, so the list has end - start entries.
  for (std::uint32_t c = start; c < end; ++c) out.push_back(luma(pixel_clamped(frame, width, height, c, row)));
  return out;
}

namespace {

// One walk per listed position; `along_x` walks columns of a row, otherwise rows of a column.
std::vector<std::int64_t> walk(Frame frame, std::uint32_t width, std::uint32_t height,
                               const std::vector<std::int64_t>& positions, std::int64_t start, std::int64_t limit,
                               std::uint32_t threshold, bool along_x, int dir) {
  std::vector<std::int64_t> out;
  if (!frame_fits(frame, width, height)) return out;
  const std::int64_t last = along_x ? std::int64_t{width} - 1 : std::int64_t{height} - 1;
  // Only the limit is clamped to the frame, not the start. The test below then skips the walk when
  // the start already lies past that end.
  const std::int64_t end = dir < 0 ? std::max<std::int64_t>(limit, 0) : std::min(limit, last);
  for (const std::int64_t p : positions) {
    // Each listed position adds one entry, so results line up with the input list; a walk that
    // meets no bright pixel reports the start.
    std::int64_t best = start;
    if ((dir < 0 && start >= end) || (dir > 0 && start <= end)) {
      int misses = 0;
      for (std::int64_t pos = start; dir < 0 ? pos >= end : pos <= end; pos += dir) {
        const Rgb c = along_x ? pixel_clamped(frame, width, height, pos, p) : pixel_clamped(frame, width, height, p, pos);
        if (luma(c) >= threshold) {
          best = pos;
          misses = 0;
        } else if (++misses >= 6) {
          break;
        }
      }
    }
    out.push_back(best);
  }
  return out;
}

}  // namespace

// The four public walkers differ only in the axis and the sign passed to walk: rows are listed for
// left and right, columns for up and down.
std::vector<std::int64_t> bright_edge_left(Frame frame, std::uint32_t width, std::uint32_t height,
                                           const std::vector<std::int64_t>& rows, std::int64_t start,
                                           std::int64_t limit, std::uint32_t threshold) {
  return walk(frame, width, height, rows, start, limit, threshold, true, -1);
}

std::vector<std::int64_t> bright_edge_right(Frame frame, std::uint32_t width, std::uint32_t height,
                                            const std::vector<std::int64_t>& rows, std::int64_t start,
                                            std::int64_t limit, std::uint32_t threshold) {
  return walk(frame, width, height, rows, start, limit, threshold, true, 1);
}

std::vector<std::int64_t> bright_edge_up(Frame frame, std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::int64_t>& columns, std::int64_t start,
                                         std::int64_t limit, std::uint32_t threshold) {
  return walk(frame, width, height, columns, start, limit, threshold, false, -1);
}

std::vector<std::int64_t> bright_edge_down(Frame frame, std::uint32_t width, std::uint32_t height,
                                           const std::vector<std::int64_t>& columns, std::int64_t start,
                                           std::int64_t limit, std::uint32_t threshold) {
  return walk(frame, width, height, columns, start, limit, threshold, false, 1);
}

}  // namespace phone
