/*
 * Reads colours along a recognised line to judge the bubble behind it and the ink of its letters.
 * Each probe wraps the cut-out in a Grid, returns a neutral answer if that is empty, and walks the
 * line through LinePoints, which turns a fraction of its length into a point. The samples are then
 * sorted by brightness or distance and only a share of them is used, so that letters and
 * background can be told apart without finding glyphs.
 */
#include "phone_read/line_colours.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/median.h"
#include "ocr/orderings.h"
#include "phone_read/orderings.h"

namespace phone_read {

namespace {

// A coordinate that is not a finite number counts as 0.
double finite(double v) { return std::isfinite(v) ? v : 0.0; }

// The whole part of v clamped to 0 .. hi (NaN: 0).
std::uint32_t clamp_index(double v, std::uint32_t hi) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<std::uint32_t>(v);
}

// The cut-out's frame-resolution copy as the probes see it.
struct Grid {
  // Borrowed, so a Grid must not outlive the cut-out it was made from.
  const PhoneCutout& cut;
  std::uint32_t rows = 0;
  double scale = 1.0;

  explicit Grid(const PhoneCutout& c) : cut(c) {
    if (c.crop_w > 0) rows = static_cast<std::uint32_t>(c.rgb.size() / 3 / c.crop_w);
    // A scale of 0 is read as 1 because every lookup divides by it.
    scale = c.scale == 0 ? 1.0 : c.scale;
  }
  // Has to be checked before at(): with no columns or rows, the subtraction of 1 there would wrap
  // to a huge limit.
  bool empty() const { return rows == 0 || cut.crop_w == 0; }

  // Does no range check of its own; callers clamp first.
  Colour at_cell(std::uint32_t col, std::uint32_t row) const {
    const std::uint8_t* p = cut.rgb.data() + (std::size_t{row} * cut.crop_w + col) * 3;
    return {p[0], p[1], p[2]};
  }
  // The pixel under a point in enlarged pixels.
  Colour at(double px, double py) const {
    return at_cell(clamp_index(finite(px) / scale, cut.crop_w - 1), clamp_index(finite(py) / scale, rows - 1));
  }
};

struct LinePoints {
  double x0, y0, x1, y1, h;
  explicit LinePoints(const ocr::RecognizedLine& l)
      : x0(finite(l.x0)), y0(finite(l.y0)), x1(finite(l.x1)), y1(finite(l.y1)), h(finite(l.height)) {}
  // s runs from 0 at the first end to 1 at the second. The probes add their offsets to y alone, so
  // these are vertical even on a slanted line.
  double x(double s) const { return x0 + s * (x1 - x0); }
  double y(double s) const { return y0 + s * (y1 - y0); }
};

double luma10(const Colour& c) { return static_cast<double>(weighted_luma(c)) / 10.0; }

double env_number(const char* name, double fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  const double d = std::strtod(v, &end);
  // The whole text has to be a finite number: "1.5x" and "inf" give the fallback, while a negative
  // number is accepted.
  if (end == v || *end != '\0' || !std::isfinite(d)) return fallback;
  return d;
}

}  // namespace

double name_ink_factor() { return env_number("QUORVEL_NAME_INK", 1.25); }

double bubble_tint(const PhoneCutout& cut, const ocr::RecognizedLine& line) {
  const Grid grid(cut);
  if (grid.empty()) return 0.0;
  const LinePoints l(line);
  std::vector<ToneSample> samples;
  samples.reserve(75);
  for (int m = 0; m <= 24; ++m) {
    const double s = m / 24.0;
    for (double off : {-0.3, 0.0, 0.3}) {
      const Colour c = grid.at(l.x(s), l.y(s) + off * l.h);
      samples.push_back({weighted_luma(c), c.b - c.r});
    }
  }
  sort_pairs_desc(samples);
  std::vector<std::int32_t> tints;
  // Of the 75 samples the first 25 after sorting are kept; index 75 / 6 = 12 is then the middle of
  // their sorted tints.
  for (std::size_t i = 0; i < samples.size() / 3; ++i) tints.push_back(samples[i].blue_red);
  std::sort(tints.begin(), tints.end());
  return static_cast<double>(tints[samples.size() / 6]);
}

bool is_light_on_blue(const PhoneCutout& cut, const ocr::RecognizedLine& line) {
  const Grid grid(cut);
  if (grid.empty()) return false;
  const LinePoints l(line);
  std::vector<double> inner, outer;
  std::vector<std::int32_t> tints;
  // Leaves out a twelfth of the line at each end. The 21 positions give 63 inner samples near the
  // centre line and 42 outer ones just above and below the text.
  for (int m = 2; m <= 22; ++m) {
    const double s = m / 24.0;
    for (double off : {-0.2, 0.0, 0.2}) inner.push_back(luma10(grid.at(l.x(s), l.y(s) + off * l.h)));
    for (double off : {-0.68, 0.68}) {
      const Colour c = grid.at(l.x(s), l.y(s) + off * l.h);
      outer.push_back(luma10(c));
      tints.push_back(c.b - c.r);
    }
  }
  sort_f64_desc(inner);
  // 63 / 4 = 15 samples, so the division below never meets zero.
  const std::size_t quarter = inner.size() / 4;
  double bright = 0.0;
  for (std::size_t i = 0; i < quarter; ++i) bright += inner[i];
  bright /= static_cast<double>(quarter);
  const double bg = base::upper_median(outer, ocr::cmp::f64_total{});
  const double tint = base::upper_median(tints);
  // Against a background of 100 the letters must exceed 162 and the tint 30. Up to a background of
  // 40 the tint limit stays at 12.
  return bright > 1.5 * bg + 12.0 && tint > std::max(12.0, 0.3 * bg);
}

std::string name_ink(const PhoneCutout& cut, const ocr::RecognizedLine& line) {
  const Grid grid(cut);
  if (grid.empty()) return "#000000";
  const LinePoints l(line);
  const double length = std::hypot(l.x1 - l.x0, l.y1 - l.y0) / grid.scale;
  // About one sample per cut-out pixel; the minimum of 2 keeps w / n defined for a line without
  // length.
  const std::uint32_t n = std::max<std::uint32_t>(2, clamp_index(length, 1u << 20));
  const std::int64_t k = clamp_index(0.7 * l.h / grid.scale, 1u << 20);
  // The band covers about 70 % of the line height: k = 14 gives 7 rows either side, 15 in all. A
  // very low line reads just its own row.
  const std::int64_t half = k >= 2 ? k / 2 : 0;
  std::vector<Colour> colours;
  for (std::uint32_t w = 0; w <= n; ++w) {
    const double s = static_cast<double>(w) / n;
    const std::uint32_t col = clamp_index(l.x(s) / grid.scale, grid.cut.crop_w - 1);
    const double yf = l.y(s) / grid.scale;
    // the truncated row, which may lie above the cut-out before the band is clamped
    const std::int64_t y = yf >= 0.0 ? static_cast<std::int64_t>(std::min(yf, 1e12))
                                     : -static_cast<std::int64_t>(std::min(-yf, 1e12));
    for (std::int64_t r = y - half; r <= y + half; ++r) {
      const std::int64_t row = std::clamp<std::int64_t>(r, 0, grid.rows - 1);
      colours.push_back(grid.at_cell(col, static_cast<std::uint32_t>(row)));
    }
  }
  // Averages the first count colours, so its result depends on the sort done just before. count
  // must be at least 1, which the callers ensure with std::max.
  auto mean = [&colours](std::size_t count) {
    std::int64_t r = 0, g = 0, b = 0;
    for (std::size_t i = 0; i < count; ++i) {
      r += colours[i].r;
      g += colours[i].g;
      b += colours[i].b;
    }
    const auto c = static_cast<std::int64_t>(count);
    return Colour{static_cast<std::int32_t>(r / c), static_cast<std::int32_t>(g / c), static_cast<std::int32_t>(b / c)};
  };
  sort_colours_by_luma_desc(colours);
  // The brightest third stands for the background. It has to be computed before the next sort,
  // which reorders the same list around it.
  const Colour bright = mean(std::max<std::size_t>(1, colours.size() / 3));
  sort_colours_by_distance(colours, bright);
  const Colour ink = mean(std::max<std::size_t>(1, colours.size() / 10));
  const double f = name_ink_factor();
  auto channel = [f](std::int32_t ink_c, std::int32_t bright_c) {
    // Ink as a share of the background, with its distance from white multiplied by f: ink 120 on
    // 240 at 1.25 gives 1 - 1.25 * 0.5 = 0.375, so 95 or "5f". Strong ink can fall below 0, hence
    // the clamp.
    const double v = 1.0 - f * (1.0 - static_cast<double>(ink_c) / std::max(bright_c, 1));
    return static_cast<unsigned>(255.0 * std::clamp(v, 0.0, 1.0));
  };
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (unsigned v : {channel(ink.r, bright.r), channel(ink.g, bright.g), channel(ink.b, bright.b)}) {
    out += kHex[(v >> 4) & 15];
    out += kHex[v & 15];
  }
  return out;
}

}  // namespace phone_read
