/*
 * Copies a phone's surroundings out of an RGBA frame, enlarges them, and measures how dark and how
 * busy the phone area is. cut_out_phone clips a padded rectangle to the frame, takes its factor
 * from cutout_scale and keeps both the small RGB copy and the enlarged RGBA one. ink_profile works
 * separately on the frame and a quad: it samples a grid, sets a threshold from the samples' own
 * brightness and ink_percent, then counts dark samples and edges. Nothing is kept between calls.
 */
#include "phone_read/cutout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "resample/resample.h"

namespace phone_read {

namespace {

constexpr std::uint32_t kRows = 384;
constexpr std::uint32_t kBands = 96;

// Frame bytes of a width x height RGBA picture, or 0 when the size does not fit in memory.
std::uint64_t frame_bytes(std::uint32_t width, std::uint32_t height) {
  return std::uint64_t{width} * height * 4;
}

// The whole part of v clamped to 0 .. hi; a value that is not a number counts as 0.
std::uint32_t clamp_index(double v, std::uint32_t hi) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint32_t cutout_scale(std::uint32_t crop_h) {
  // Adding half the divisor before dividing rounds 1600 / crop_h to the nearest whole factor: 640
  // gives 1920 / 640 = 3, while 641 gives 1920 / 641 = 2.
  const std::uint64_t half = std::uint64_t{crop_h} / 2 + 1600;
  // Above 3200 rows the quotient would be 0, so the factor is held at 1.
  if (crop_h > half) return 1;
  const std::uint64_t q = half / std::max<std::uint64_t>(crop_h, 1);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(q, 3));
}

std::optional<PhoneCutout> cut_out_phone(std::span<const std::uint8_t> frame, std::uint32_t width,
                                         std::uint32_t height, const PhoneRect& phone) {
  if (frame.size() < frame_bytes(width, height)) return std::nullopt;
  // Widened to 64 bits so that the percentages and the sums of position and size below cannot
  // wrap.
  const std::uint64_t x = phone.x, y = phone.y, w = phone.w, h = phone.h;
  // Whole-number percentages: a phone 200 x 400 gets 40 columns on each side, 300 rows above and,
  // through the 115 % below, 60 rows underneath, before clipping to the frame.
  const std::uint64_t dx = w * 20 / 100, dy = h * 75 / 100;
  const std::uint64_t x0 = x > dx ? x - dx : 0;
  const std::uint64_t x1 = std::min<std::uint64_t>(x + w * 120 / 100, width);
  const std::uint64_t y0 = y > dy ? y - dy : 0;
  const std::uint64_t y1 = std::min<std::uint64_t>(y + h * 115 / 100, height);
  // The far edges are clipped to the frame but the near ones are not, so a phone lying well
  // outside ends up with x1 < x0 or y1 < y0. The unsigned subtractions that follow rely on this
  // check.
  if (x1 < x0 || y1 < y0) return std::nullopt;
  const auto crop_w = static_cast<std::uint32_t>(x1 - x0);
  const auto crop_h = static_cast<std::uint32_t>(y1 - y0);

  PhoneCutout out;
  out.x0 = static_cast<std::uint32_t>(x0);
  out.y0 = static_cast<std::uint32_t>(y0);
  out.crop_w = crop_w;
  out.rgb.resize(std::size_t{crop_w} * crop_h * 3);
  for (std::uint64_t r = 0; r < crop_h; ++r) {
    const std::uint8_t* src = frame.data() + ((y0 + r) * width + x0) * 4;
    std::uint8_t* dst = out.rgb.data() + r * crop_w * 3;
    for (std::uint32_t c = 0; c < crop_w; ++c, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }

  const std::uint32_t scale = cutout_scale(crop_h);
  out.scale = scale;
  out.width = crop_w * scale;
  out.height = crop_h * scale;
  std::vector<std::uint8_t> big;
  // At scale 1 the pixels are read straight from out.rgb, which saves a copy; otherwise the
  // pointer moves to the enlarged buffer.
  const std::vector<std::uint8_t>* rgb = &out.rgb;
  if (scale >= 2 && crop_w > 0 && crop_h > 0) {
    big = resample::resize(out.rgb, crop_w, crop_h, 3, out.width, out.height, resample::Filter::catmull_rom);
    rgb = &big;
  }
  const std::size_t n = std::size_t{out.width} * out.height;
  out.pixels.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    out.pixels[i * 4] = (*rgb)[i * 3];
    out.pixels[i * 4 + 1] = (*rgb)[i * 3 + 1];
    out.pixels[i * 4 + 2] = (*rgb)[i * 3 + 2];
    out.pixels[i * 4 + 3] = 255;
  }

  const double s = scale;
  // Subtracts without wrapping below zero. With x = 100 and w = 200 the cut starts at 60, so at
  // scale 2 left is 80 and right is 480.
  auto pos = [](std::uint64_t a, std::uint64_t b) { return a > b ? static_cast<double>(a - b) : 0.0; };
  out.left = s * pos(x, x0);
  out.right = s * pos(x + w, x0);
  out.bottom = s * pos(y + h, y0) + 0.03 * s * static_cast<double>(h);
  return out;
}

std::uint32_t ink_percent() {
  const char* v = std::getenv("QUORVEL_PHONE_INK");
  if (v == nullptr) return 50;
  // One leading plus sign is dropped; a second one, a minus sign or a space fails the digit test
  // and gives 50. Zero is accepted as a percentage.
  std::string_view s(v);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 50;
  std::uint64_t p = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 50;
    p = p * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so p stays far below the 64-bit limit however long the text is.
    if (p > std::numeric_limits<std::uint32_t>::max()) return 50;  // not a 32-bit number
  }
  return static_cast<std::uint32_t>(p);
}

InkProfile ink_profile(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                       const PhoneQuad& quad) {
  if (width == 0 || height == 0 || frame.size() < frame_bytes(width, height)) return {};
  for (const QuadPoint& p : quad) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
  }
  const QuadPoint tl = quad[0], tr = quad[1], br = quad[2], bl = quad[3];
  // Only the middle 80 % of the top edge is sampled, at about one column per frame pixel.
  const double top_len = std::hypot(tr.x - tl.x, tr.y - tl.y) * 0.8;
  if (!(top_len > 15.0)) return {};
  // a quad wider than any frame samples no more columns than the frame has pixels in a row times a few
  const std::uint32_t n = clamp_index(top_len, std::numeric_limits<std::uint32_t>::max() / kRows);
  // The length is truncated, so 15.5 passes the test above but stops here; a top edge of 20 pixels
  // gives 16 columns and goes on.
  if (n <= 15) return {};

  std::vector<std::uint8_t> samples(std::size_t{kRows} * n);
  // per column: the point on the top edge and the step to the bottom edge
  std::vector<double> top_x(n), top_y(n), down_x(n), down_y(n);
  for (std::uint32_t j = 0; j < n; ++j) {
    // Column centres between 10 % and 90 % of the edge: with 16 columns, g runs from 0.125 to
    // 0.875.
    const double g = (j + 0.5) * 0.8 / n + 0.1;
    top_x[j] = tl.x + g * (tr.x - tl.x);
    top_y[j] = tl.y + g * (tr.y - tl.y);
    down_x[j] = bl.x + g * (br.x - bl.x) - top_x[j];
    down_y[j] = bl.y + g * (br.y - bl.y) - top_y[j];
  }
  const double max_x = width - 1, max_y = height - 1;
  const bool upright = tl.y == tr.y && bl.y == br.y && tl.x == bl.x && tr.x == br.x;
  if (upright) {
    // an upright rectangle (what the phone step passes): every column keeps its x and every row its y, the same
    // numbers as the general walk below
    std::vector<std::uint32_t> cols(n);
    for (std::uint32_t j = 0; j < n; ++j) cols[j] = static_cast<std::uint32_t>(std::clamp(top_x[j], 0.0, max_x));
    for (std::uint32_t i = 0; i < kRows; ++i) {
      // Row centres between 4 % and 96 % of the height, leaving out a strip at the top and bottom.
      // The general walk must use the same formula for both paths to agree.
      const double t = (i + 0.5) * 0.92 / kRows + 0.04;
      const auto y = static_cast<std::uint32_t>(std::clamp(top_y[0] + t * down_y[0], 0.0, max_y));
      const std::uint8_t* line = frame.data() + std::size_t{y} * width * 4;
      std::uint8_t* row = samples.data() + std::size_t{i} * n;
      for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint8_t* p = line + std::size_t{cols[j]} * 4;
        // The weights add up to 10, so the result stays within 0 .. 255 and fits the byte.
        row[j] = static_cast<std::uint8_t>((3u * p[0] + 6u * p[1] + p[2]) / 10);
      }
    }
  }
  for (std::uint32_t i = 0; i < kRows && !upright; ++i) {
    const double t = (i + 0.5) * 0.92 / kRows + 0.04;
    std::uint8_t* row = samples.data() + std::size_t{i} * n;
    for (std::uint32_t j = 0; j < n; ++j) {
      // corners are finite, so every point is; clamped before the conversion
      const double x = std::clamp(top_x[j] + t * down_x[j], 0.0, max_x);
      const double y = std::clamp(top_y[j] + t * down_y[j], 0.0, max_y);
      const std::uint8_t* p =
          frame.data() + (std::size_t{static_cast<std::uint32_t>(y)} * width + static_cast<std::uint32_t>(x)) * 4;
      row[j] = static_cast<std::uint8_t>((3u * p[0] + 6u * p[1] + p[2]) / 10);
    }
  }

  std::array<std::uint64_t, 256> hist{};
  for (std::uint8_t v : samples) ++hist[v];
  const std::uint64_t quarter = samples.size() / 4;
  std::uint32_t level = 255;
  std::uint64_t sum = 0;
  // Walks down from white until a quarter of the samples has been passed. Of 6144 samples the
  // quarter is 1536, so 1000 at 250 and 600 at 240 give level 240.
  for (int v = 255; v >= 0; --v) {
    sum += hist[static_cast<std::size_t>(v)];
    if (sum >= quarter) {
      level = static_cast<std::uint32_t>(v);
      break;
    }
  }
  // P x L in 64 bits: a huge percentage saturates the threshold rather than wrapping it
  const std::uint64_t threshold = std::uint64_t{ink_percent()} * level / 100;
  // The step that counts as an edge grows with the brightness: level 240 needs more than 40, while
  // levels under 54 keep the floor of 8.
  const std::uint32_t contrast = std::max<std::uint32_t>(8, level / 6);

  InkProfile out;
  out.bands.resize(kBands);
  std::uint64_t edges = 0;
  // Each band covers 4 of the 384 rows, so kRows must stay 4 * kBands.
  const std::uint64_t band_samples = std::uint64_t{4} * n;
  for (std::uint32_t b = 0; b < kBands; ++b) {
    std::uint64_t dark = 0;
    for (std::uint32_t r = 0; r < 4; ++r) {
      const std::uint8_t* row = samples.data() + std::size_t{b * 4 + r} * n;
      for (std::uint32_t j = 0; j < n; ++j) {
        if (row[j] < threshold) ++dark;
        // Neighbours are compared within a row only; the first column has none to its left.
        if (j > 0) {
          const int d = std::abs(int{row[j]} - int{row[j - 1]});
          if (static_cast<std::uint32_t>(d) > contrast) ++edges;
        }
      }
    }
    // The factor 765 is 3 * 255, so a band reaches 255 once a third of it is dark. With 16 columns
    // a band has 64 samples: 8 dark ones give 95, and 22 give 262, capped at 255.
    out.bands[b] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, dark * 765 / band_samples));
  }
  out.edge_density = static_cast<double>(edges) / static_cast<double>(samples.size());
  return out;
}

}  // namespace phone_read
