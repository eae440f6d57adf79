/*
 * Measures the frame's pixels for page scripts: counts, runs, groups, brightness, colours, letter
 * height and area signatures. Most functions fit the rectangle to the frame, answer nothing when
 * the fitted area is empty, walk its pixels row by row or column by column, and return a number or
 * JSON text in frame coordinates. Pixels are read without a bounds check, so the frame must pass
 * frame_is_whole first and coordinates must lie inside it, which fit_rect sees to. letter_height
 * clamps its own corners, and the two signature functions pass the rectangle on as fractions of
 * the frame.
 */
#include "pagescript/frame_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/base64.h"
#include "base/median.h"
#include "json/writer.h"
#include "screens/frame_tests.h"

namespace pagescript {
namespace {

// Channels are int so that weighted sums and comparisons do not wrap at 8 bits.
struct Px {
  int r, g, b;
};

// Pixels are stored row after row, four bytes each, and the fourth is not read. x and y must be
// inside the frame. The offset is computed in size_t so that y * w does not wrap at 32 bits.
Px at(const capture::CapturedFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = f.pixels.data() + (std::size_t{y} * f.w + x) * 4;
  return {p[0], p[1], p[2]};
}

bool passes(const PxRule& rule, const capture::CapturedFrame& f, std::uint32_t x, std::uint32_t y) {
  const Px p = at(f, x, y);
  return rule.matches(p.r, p.g, p.b);
}

// One end of a fitted range: the value clamped to [0, limit] (NaN as 0), then cut towards zero.
std::uint32_t fit_edge(double v, std::uint32_t limit) {
  if (std::isnan(v)) return 0;
  return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
}

void write_colour(json::Writer& w, int r, int g, int b) {
  w.begin_object();
  w.key("b");
  w.i64(b);
  w.key("g");
  w.i64(g);
  w.key("r");
  w.i64(r);
  w.end_object();
}

// The median is taken for each channel on its own, so the answer may be a colour no pixel has:
// pure red, pure green and pure blue together give black. Callers pass at least one value per
// channel.
std::string median_answer(std::vector<std::uint8_t>& r, std::vector<std::uint8_t>& g, std::vector<std::uint8_t>& b) {
  std::string out;
  json::Writer w(out);
  write_colour(w, base::upper_median(r), base::upper_median(g), base::upper_median(b));
  return out;
}

void write_box(json::Writer& w, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  w.begin_object();
  w.key("h");
  w.u64(height);
  w.key("w");
  w.u64(width);
  w.key("x");
  w.u64(x);
  w.key("y");
  w.u64(y);
  w.end_object();
}

// Not clamped: a rectangle reaching past the frame gives fractions below 0 or above 1. An x of 480
// in a frame 1920 wide gives 0.25.
screens::Rect fractions(const capture::CapturedFrame& f, const PxRect& rect) {
  return {rect.x / f.w, rect.y / f.h, rect.w / f.w, rect.h / f.h};
}

screens::FrameView view(const capture::CapturedFrame& f) { return {f.pixels, f.w, f.h}; }

// Both a and b are included, unlike the half-open ranges of FittedArea.
bool row_has_match(const capture::CapturedFrame& f, const PxRule& rule, std::uint32_t y, std::uint32_t a,
                   std::uint32_t b) {
  for (std::uint32_t x = a; x <= b; ++x) {
    if (passes(rule, f, x, y)) return true;
  }
  return false;
}

}  // namespace

// Extra bytes are accepted, missing ones are not: 1920 x 1080 needs at least 8,294,400.
bool frame_is_whole(const capture::CapturedFrame& frame) {
  return frame.pixels.size() >= std::size_t{frame.w} * frame.h * 4;
}

// The far edge is summed before it is clamped, so a rectangle that starts left of the frame loses
// the part outside: x -5 with width 20 gives 0 to 15. One wholly beyond the right edge gets both
// ends at the frame's width and so covers nothing.
FittedArea fit_rect(const PxRect& rect, const capture::CapturedFrame& frame) {
  FittedArea a;
  a.x0 = fit_edge(rect.x, frame.w);
  a.x1 = fit_edge(rect.x + rect.w, frame.w);
  a.y0 = fit_edge(rect.y, frame.h);
  a.y1 = fit_edge(rect.y + rect.h, frame.h);
  return a;
}

// A step of 0 must become 1, or the loops that add it would not advance.
std::uint32_t sampling_step(std::optional<std::uint32_t> step) {
  const std::uint32_t s = step.value_or(1);
  return s == 0 ? 1 : std::min<std::uint32_t>(s, 64);
}

bool pixel_matches(const PxRule& rule, int red, int green, int blue) { return rule.matches(red, green, blue); }

std::vector<PixelColour> collect_rgb(const capture::CapturedFrame& frame, const FittedArea& area) {
  std::vector<PixelColour> out;
  if (area.empty()) return out;
  out.reserve(std::size_t{area.x1 - area.x0} * (area.y1 - area.y0));
  for (std::uint32_t y = area.y0; y < area.y1; ++y) {
    for (std::uint32_t x = area.x0; x < area.x1; ++x) {
      const Px p = at(frame, x, y);
      out.push_back({p.r, p.g, p.b});
    }
  }
  return out;
}

// Only sampled pixels count, and the count is not scaled back up. A fully matching 16 x 16 area at
// 0, 0 with step 4 gives count 16 and a 13 x 13 box, since the last sample is at 12. An area
// without a match still gets an answer, with count 0 and a null box and median.
std::optional<std::string> count_pixels(const capture::CapturedFrame& frame, const PxRect& rect, const PxOpts& opts) {
  const FittedArea a = fit_rect(rect, frame);
  if (a.empty()) return std::nullopt;
  const std::uint32_t s = sampling_step(opts.step);
  std::uint64_t count = 0;
  // The minimums start at the largest value so that the first match sets them; they are written
  // only when count is above 0.
  std::uint32_t minx = UINT32_MAX, miny = UINT32_MAX, maxx = 0, maxy = 0;
  std::vector<std::uint8_t> rs, gs, bs;
  for (std::uint32_t y = a.y0; y < a.y1; y += s) {
    for (std::uint32_t x = a.x0; x < a.x1; x += s) {
      const Px p = at(frame, x, y);
      if (!opts.rule.matches(p.r, p.g, p.b)) continue;
      ++count;
      minx = std::min(minx, x);
      maxx = std::max(maxx, x);
      miny = std::min(miny, y);
      maxy = std::max(maxy, y);
      if (opts.median) {
        rs.push_back(static_cast<std::uint8_t>(p.r));
        gs.push_back(static_cast<std::uint8_t>(p.g));
        bs.push_back(static_cast<std::uint8_t>(p.b));
      }
    }
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("box");
  if (count == 0) {
    w.null();
  } else {
    write_box(w, minx, miny, maxx - minx + 1, maxy - miny + 1);
  }
  w.key("count");
  w.u64(count);
  w.key("median");
  if (!opts.median || count == 0) {
    w.null();
  } else {
    write_colour(w, base::upper_median(rs), base::upper_median(gs), base::upper_median(bs));
  }
  w.end_object();
  return out;
}

// Runs are horizontal and start again on each row. Matches in the pattern 1 1 0 1 1 1 give 3, and
// an area without a match gives 0, not none.
std::optional<std::uint32_t> longest_run(const capture::CapturedFrame& frame, const PxRect& rect,
                                         const PxRule& rule) {
  const FittedArea a = fit_rect(rect, frame);
  if (a.empty()) return std::nullopt;
  std::uint32_t best = 0;
  for (std::uint32_t y = a.y0; y < a.y1; ++y) {
    std::uint32_t run = 0;
    for (std::uint32_t x = a.x0; x < a.x1; ++x) {
      run = passes(rule, frame, x, y) ? run + 1 : 0;
      best = std::max(best, run);
    }
  }
  return best;
}

// Writes one [x, length] pair per row, top to bottom, with x in frame pixels. A row without a
// match gives [0, 0], so the pair's place in the list still tells the row.
std::optional<std::string> row_runs(const capture::CapturedFrame& frame, const PxRect& rect, const PxRule& rule) {
  const FittedArea a = fit_rect(rect, frame);
  if (a.empty()) return std::nullopt;
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (std::uint32_t y = a.y0; y < a.y1; ++y) {
    std::uint32_t best_x = 0, best = 0, start = 0, run = 0;
    for (std::uint32_t x = a.x0; x < a.x1; ++x) {
      if (!passes(rule, frame, x, y)) {
        run = 0;
        continue;
      }
      if (run == 0) start = x;
      ++run;
      // Strictly greater, so the leftmost of equally long runs is kept.
      if (run > best) {
        best = run;
        best_x = start;
      }
    }
    w.element();
    w.begin_array();
    w.element();
    w.u64(best_x);
    w.element();
    w.u64(best);
    w.end_array();
  }
  w.end_array();
  return out;
}

// Groups columns, not connected shapes: a column is flagged when a pixel in it passes, and nearby
// flagged columns form one blob. Shapes one above the other in the same columns therefore share
// one box.
std::optional<std::string> find_blobs(const capture::CapturedFrame& frame, const PxRect& rect, const PxOpts& opts) {
  const FittedArea a = fit_rect(rect, frame);
  if (a.empty()) return std::nullopt;
  // The number of unflagged columns a blob may bridge. With the default 3, flagged columns 10 and
  // 14 join into a blob 5 wide, while 10 and 15 stay apart.
  const std::uint64_t gap = opts.gap.value_or(3);
  std::string out;
  json::Writer w(out);
  w.begin_array();
  // close_blob: the rows of the group's columns that hold a passing pixel give its top and bottom
  auto close_blob = [&](std::uint32_t first, std::uint32_t last) {
    std::optional<std::uint32_t> top;
    std::uint32_t bottom = 0;
    for (std::uint32_t y = a.y0; y < a.y1; ++y) {
      if (!row_has_match(frame, opts.rule, y, first, last)) continue;
      if (!top) top = y;
      bottom = y;
    }
    if (!top) return;
    w.element();
    write_box(w, first, *top, last - first + 1, bottom - *top + 1);
  };
  // The group of flagged columns being gathered, from `first` to `last`, while `open`.
  bool open = false;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint64_t unflagged = 0;
  for (std::uint32_t x = a.x0; x < a.x1; ++x) {
    bool flagged = false;
    for (std::uint32_t y = a.y0; y < a.y1 && !flagged; ++y) flagged = passes(opts.rule, frame, x, y);
    if (flagged) {
      if (!open) first = x;
      open = true;
      // last moves only on flagged columns, so the unflagged ones after a blob do not widen its
      // box.
      last = x;
      unflagged = 0;
    } else if (open && ++unflagged > gap) {
      close_blob(first, last);
      open = false;
    }
  }
  // A group still open at the right edge has not been closed by a gap, so it is written here.
  if (open) close_blob(first, last);
  w.end_array();
  return out;
}

// A pixel's brightness is its largest channel, so pure blue counts as 255.
std::optional<std::uint32_t> mean_brightness(const capture::CapturedFrame& frame, const PxRect& rect,
                                             const PxOpts& opts) {
  const FittedArea a = fit_rect(rect, frame);
  if (a.empty()) return std::nullopt;
  const std::uint32_t s = sampling_step(opts.step);
  std::uint64_t sum = 0, n = 0;
  for (std::uint32_t y = a.y0; y < a.y1; y += s) {
    for (std::uint32_t x = a.x0; x < a.x1; x += s) {
      const Px p = at(frame, x, y);
      sum += static_cast<std::uint64_t>(std::max({p.r, p.g, p.b}));
      ++n;
    }
  }
  // n is at least 1, because the area is not empty and its top-left pixel is sampled. The mean is
  // cut down to a whole number.
  return static_cast<std::uint32_t>(sum / n);
}

// The two directions have separate steps, and pixels inside the exclude rectangle are left out.
std::optional<std::string> median_colour(const capture::CapturedFrame& frame, const PxRect& rect,
                                         const MedianOpts& opts) {
  const FittedArea a = fit_rect(rect, frame);
  if (a.empty()) return std::nullopt;
  const std::uint32_t sx = sampling_step(opts.step_x);
  const std::uint32_t sy = sampling_step(opts.step_y);
  std::vector<std::uint8_t> rs, gs, bs;
  for (std::uint32_t y = a.y0; y < a.y1; y += sy) {
    for (std::uint32_t x = a.x0; x < a.x1; x += sx) {
      if (opts.exclude) {
        const auto& e = *opts.exclude;
        const std::int64_t px = x, py = y;
        // The exclude corners are frame coordinates in the order left, top, right, bottom, with
        // both ends included.
        if (e[0] <= px && px <= e[2] && e[1] <= py && py <= e[3]) continue;
      }
      const Px p = at(frame, x, y);
      rs.push_back(static_cast<std::uint8_t>(p.r));
      gs.push_back(static_cast<std::uint8_t>(p.g));
      bs.push_back(static_cast<std::uint8_t>(p.b));
    }
  }
  // The exclusion can cover the sampled pixels completely, and then there is no colour to answer.
  if (rs.empty()) return std::nullopt;
  return median_answer(rs, gs, bs);
}

// Sorts the area's pixels by their distance from against and takes the median of the leading share
// of that list.
std::optional<std::string> contrast_colour(const capture::CapturedFrame& frame, const PxRect& rect, const Rgb& against,
                                           double share) {
  const FittedArea a = fit_rect(rect, frame);
  if (a.empty()) return std::nullopt;
  std::vector<PixelColour> colours = collect_rgb(frame, a);
  sort_colours_by_distance(colours, against);
  // a share that is not a number counts as none; the clamp keeps the product within the pixel count
  const double part = std::isnan(share) ? 0.0 : std::clamp(share, 0.0, 1.0);
  // At least one pixel is used: 200 pixels at share 0.25 give 50, and 3 pixels give 1 instead of
  // 0. The empty area was turned away above, as clamp needs its upper bound to be at least 1.
  const auto n = std::clamp<std::size_t>(static_cast<std::size_t>(part * static_cast<double>(colours.size())), 1,
                                         colours.size());
  std::vector<std::uint8_t> rs(n), gs(n), bs(n);
  for (std::size_t i = 0; i < n; ++i) {
    rs[i] = static_cast<std::uint8_t>(colours[i].r);
    gs[i] = static_cast<std::uint8_t>(colours[i].g);
    bs[i] = static_cast<std::uint8_t>(colours[i].b);
  }
  return median_answer(rs, gs, bs);
}

// One count for each sampled row, or for each sampled column when axis is "cols". The step applies
// in both directions: an area 100 wide and 20 high with step 2 and "cols" gives 50 counts of at
// most 10.
std::optional<std::string> ink_profile(const capture::CapturedFrame& frame, const PxRect& rect, const PxOpts& opts) {
  const FittedArea a = fit_rect(rect, frame);
  if (a.empty()) return std::nullopt;
  const std::uint32_t s = sampling_step(opts.step);
  const bool cols = opts.axis && *opts.axis == "cols";
  std::string out;
  json::Writer w(out);
  w.begin_array();
  const std::uint32_t outer0 = cols ? a.x0 : a.y0, outer1 = cols ? a.x1 : a.y1;
  const std::uint32_t inner0 = cols ? a.y0 : a.x0, inner1 = cols ? a.y1 : a.x1;
  for (std::uint32_t o = outer0; o < outer1; o += s) {
    std::uint64_t count = 0;
    for (std::uint32_t i = inner0; i < inner1; i += s) {
      if (cols ? passes(opts.rule, frame, o, i) : passes(opts.rule, frame, i, o)) ++count;
    }
    w.element();
    w.u64(count);
  }
  w.end_array();
  return out;
}

// Takes the brightest pixel of each row, then measures from the first to the last row that is
// brighter than halfway between the dimmest and the brightest row. Dimmer rows in between are
// included.
std::uint32_t letter_height(const capture::CapturedFrame& frame, const PxRect& rect) {
  // inclusive corners, not fitted to the frame; each value clamped before it becomes an integer (NaN as 0)
  auto corner = [](double v) {
    if (std::isnan(v)) return std::uint32_t{0};
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(UINT32_MAX)));
  };
  const std::uint32_t x0 = corner(rect.x), y0 = corner(rect.y);
  const std::uint32_t x1 = corner(rect.x + rect.w - 1), y1 = corner(rect.y + rect.h - 1);
  const std::uint32_t fallback = y1 >= y0 ? y1 - y0 : 0;
  std::vector<std::uint32_t> rows;
  if (frame.h > 0) {
    // The zero-height test above keeps frame.h - 1 from wrapping, and this bound keeps the
    // inclusive loop inside the frame.
    const std::uint32_t last_row = std::min(y1, frame.h - 1);
    for (std::uint32_t y = y0; y <= last_row; ++y) {
      std::uint32_t best = 0;
      if (frame.w > 0) {
        const std::uint32_t last_col = std::min(x1, frame.w - 1);
        for (std::uint32_t x = x0; x <= last_col; ++x) {
          const Px p = at(frame, x, y);
          // Green weighs most and blue least; the weights add up to 10, so white stays 255.
          best = std::max<std::uint32_t>(best, static_cast<std::uint32_t>(3 * p.r + 6 * p.g + p.b) / 10);
        }
      }
      rows.push_back(best);
    }
  }
  if (rows.empty()) return fallback;
  const auto [lo, hi] = std::minmax_element(rows.begin(), rows.end());
  // Rows of 20, 20, 200, 210, 180 and 20 give a threshold of 115, so the third to the fifth row
  // pass and the height is 3. When the rows are equally bright the threshold equals them and none
  // passes.
  const std::uint32_t threshold = *lo + (*hi - *lo) / 2;
  std::optional<std::size_t> first, last;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] <= threshold) continue;
    if (!first) first = i;
    last = i;
  }
  // A single bright row is not taken as a letter either; it gets the fallback, as no bright row
  // does.
  if (!first || !(*first < *last)) return fallback;
  return static_cast<std::uint32_t>(*last - *first + 1);
}

// Base64 makes the bytes of the small crop a text a script can keep and later hand to
// same_signature.
std::string area_signature(const capture::CapturedFrame& frame, const PxRect& rect) {
  return base::base64_encode(screens::crop_small(view(frame), fractions(frame, rect)));
}

bool same_signature(const capture::CapturedFrame& frame, const PxRect& rect, std::string_view signature) {
  auto look = base::base64_decode(signature);
  // A signature that does not decode, or decodes to nothing, counts as different and is not
  // compared.
  if (!look || look->empty()) return false;
  return screens::region_matches(view(frame), fractions(frame, rect), *look);
}

}  // namespace pagescript
