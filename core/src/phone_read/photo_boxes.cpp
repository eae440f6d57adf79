/*
 * Finds picture areas in three stages over one grid of square cells. find_photo_boxes sizes the
 * cells from the text height and lets busy_cell mark them by brightness; a flood fill over Cells
 * gathers marked cells into components and drops small, sparse or text-covered ones. Last, boxes
 * stacked closely with matching sides are merged. The grid is laid in cut-out pixels, but spans
 * and results are in enlarged pixels, hence the divisions and multiplications by scale.
 */
#include "phone_read/photo_boxes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace phone_read {

namespace {

// The whole part of v clamped to 0 .. hi (NaN: 0).
std::uint64_t clamp_whole(double v, std::uint64_t hi) {
  // The negated test also catches NaN. Both bounds are checked before the cast, because converting
  // a double outside the integer's range is undefined.
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<std::uint64_t>(v);
}

struct Cells {
  std::uint64_t cols = 0, rows = 0;
  std::vector<std::uint8_t> busy, seen;
  // Answers false outside the grid, so the fill can probe neighbours at -1 or past the last column
  // unchecked.
  bool at(std::int64_t c, std::int64_t r) const {
    return c >= 0 && r >= 0 && static_cast<std::uint64_t>(c) < cols && static_cast<std::uint64_t>(r) < rows &&
           busy[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)] != 0;
  }
};

// Whether a cell of u x u pixels at (x, y) looks like part of a picture: its brightness varies a lot and spreads over
// many levels (text on a plain bubble keeps most samples at the background's level).
bool busy_cell(const PhoneCutout& cut, std::uint64_t x, std::uint64_t y, std::uint64_t u, std::uint64_t rows,
               std::vector<double>& samples) {
  samples.clear();
  for (std::uint64_t dy = 0; dy < u; dy += 2) {
    const std::uint64_t py = std::min(y + dy, rows - 1);
    for (std::uint64_t dx = 0; dx < u; dx += 2) {
      const std::uint64_t px = std::min<std::uint64_t>(x + dx, cut.crop_w - 1);
      const std::uint8_t* p = cut.rgb.data() + (py * cut.crop_w + px) * 3;
      samples.push_back((3.0 * p[0] + 6.0 * p[1] + p[2]) / 10.0);
    }
  }
  const double n = static_cast<double>(samples.size());
  double sum = 0.0, lo = 255.0, hi = 0.0;
  for (double v : samples) {
    sum += v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const double mean = sum / n;
  double var = 0.0;
  for (double v : samples) var += (v - mean) * (v - mean);
  // The spread required grows with brightness: at a mean of 100 the standard deviation must exceed
  // 18, at 200 it must exceed 30.
  if (!(std::sqrt(var / n) > 0.12 * mean + 6.0)) return false;
  std::array<std::uint64_t, 12> bins{};
  for (double v : samples) {
    const auto b = static_cast<std::size_t>((v - lo) / (hi - lo + 0.000001) * 12.0);
    ++bins[std::min<std::size_t>(11, b)];
  }
  const std::uint64_t fullest = *std::max_element(bins.begin(), bins.end());
  // A 12 x 12 cell gives 36 samples, so its fullest level may hold at most 12 of them (the limit
  // is 12.6).
  return static_cast<double>(fullest) < 0.35 * n;
}

}  // namespace

std::vector<PhotoBox> find_photo_boxes(const PhoneCutout& cut, double line_height, const std::vector<LineSpan>& spans) {
  if (cut.crop_w == 0 || cut.scale == 0) return {};
  const std::uint64_t rows = cut.rgb.size() / 3 / cut.crop_w;
  const double scale = cut.scale;
  const double H = std::isfinite(line_height) ? line_height : 0.0;
  // A line height of 30 at scale 2 gives cells of 12 pixels; a zero or non-finite height falls
  // back to 6.
  const std::uint64_t u = std::max<std::uint64_t>(6, clamp_whole(0.8 * H / scale, rows + cut.crop_w));
  const std::uint64_t x_start = clamp_whole(cut.left / scale, cut.crop_w);
  const std::uint64_t x_end = clamp_whole(cut.right / scale, cut.crop_w);
  const std::uint64_t y_end = clamp_whole(cut.bottom / scale, rows);
  // Also keeps the unsigned x_end - x_start below from wrapping, and leaves at least three cells
  // each way.
  if (x_start + 3 * u >= x_end || y_end < 3 * u) return {};

  Cells g;
  g.cols = (x_end - x_start) / u;
  g.rows = y_end / u;
  g.busy.assign(g.cols * g.rows, 0);
  g.seen.assign(g.cols * g.rows, 0);
  std::vector<double> samples;
  for (std::uint64_t r = 0; r < g.rows; ++r) {
    for (std::uint64_t c = 0; c < g.cols; ++c) {
      g.busy[r * g.cols + c] = busy_cell(cut, x_start + c * u, r * u, u, rows, samples) ? 1 : 0;
    }
  }

  // The eight neighbours, then straight steps of two, so that one quiet cell between busy ones
  // does not split a picture.
  static constexpr std::array<std::pair<int, int>, 12> kSteps = {
      {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}}};
  std::vector<PhotoBox> boxes;
  std::vector<std::pair<std::int64_t, std::int64_t>> stack;
  for (std::uint64_t r0 = 0; r0 < g.rows; ++r0) {
    for (std::uint64_t c0 = 0; c0 < g.cols; ++c0) {
      const std::size_t i0 = r0 * g.cols + c0;
      if (g.busy[i0] == 0 || g.seen[i0] != 0) continue;
      // an explicit stack: a photo can cover thousands of cells
      std::uint64_t count = 0;
      std::int64_t c_lo = static_cast<std::int64_t>(c0), c_hi = c_lo, r_lo = static_cast<std::int64_t>(r0), r_hi = r_lo;
      g.seen[i0] = 1;
      stack.assign(1, {c_lo, r_lo});
      while (!stack.empty()) {
        const auto [c, r] = stack.back();
        stack.pop_back();
        ++count;
        c_lo = std::min(c_lo, c);
        c_hi = std::max(c_hi, c);
        r_lo = std::min(r_lo, r);
        r_hi = std::max(r_hi, r);
        for (const auto& [dc, dr] : kSteps) {
          const std::int64_t nc = c + dc, nr = r + dr;
          if (!g.at(nc, nr)) continue;
          std::uint8_t& seen = g.seen[static_cast<std::size_t>(nr) * g.cols + static_cast<std::size_t>(nc)];
          if (seen != 0) continue;
          // Marked when pushed, not when popped, so a cell reached from several neighbours is
          // counted once.
          seen = 1;
          stack.emplace_back(nc, nr);
        }
      }
      const auto width = static_cast<std::uint64_t>(c_hi - c_lo + 1);
      const auto height = static_cast<std::uint64_t>(r_hi - r_lo + 1);
      // The smallest component kept spans 5 x 4 cells, and at least 6 of those 20 must be busy.
      if (width < 5 || height < 4 || count * 10 < width * height * 3) continue;
      std::uint64_t text_rows = 0;
      for (std::int64_t r = r_lo; r <= r_hi; ++r) {
        const double top = static_cast<double>(r) * u * scale, bottom = static_cast<double>(r + 1) * u * scale;
        for (const LineSpan& s : spans) {
          // Spans of four line heights or more do not count as text. With H at 0 every span is
          // skipped, so no component is dropped for its text.
          if (!(std::abs(s.hi - s.lo) < 4.0 * H)) continue;
          if (top < std::max(s.lo, s.hi) && bottom > std::min(s.lo, s.hi)) {
            ++text_rows;
            break;
          }
        }
      }
      if (text_rows * 10 >= height * 6) continue;
      const double su = static_cast<double>(u) * scale;
      boxes.push_back({(static_cast<double>(x_start) + static_cast<double>(c_lo) * u) * scale,
                       static_cast<double>(r_lo) * su, static_cast<double>(width) * su,
                       static_cast<double>(height) * su});
    }
  }

  const double c = static_cast<double>(u) * scale;
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t a = 0; a < boxes.size() && !merged; ++a) {
      for (std::size_t b = 0; b < boxes.size() && !merged; ++b) {
        if (a == b) continue;
        PhotoBox& A = boxes[a];
        const PhotoBox& B = boxes[b];
        const double a_bottom = A.y + A.h;
        // With cells of 24 and A ending at y = 240, B may start anywhere from 216 to 336.
        if (B.y < a_bottom - c || B.y > a_bottom + 4 * c) continue;
        if (std::abs(A.x - B.x) > 1.5 * c || std::abs(A.x + A.w - (B.x + B.w)) > 1.5 * c) continue;
        const double x0 = std::min(A.x, B.x), y0 = std::min(A.y, B.y);
        const double x1 = std::max(A.x + A.w, B.x + B.w), y1 = std::max(a_bottom, B.y + B.h);
        A = {x0, y0, x1 - x0, y1 - y0};
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(b));
        // The erase invalidates A and B; this flag ends both scans before they are used again and
        // restarts the search. Each merge removes one box, so the loop ends.
        merged = true;
      }
    }
  }
  std::erase_if(boxes, [c](const PhotoBox& b) { return b.h < 3 * c; });
  return boxes;
}

}  // namespace phone_read
