#include "phone/outline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/median.h"
#include "phone/probes.h"

namespace phone {

namespace {

double dist(const QuadPoint& a, const QuadPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Region {
  std::int64_t count = 0;
  std::int64_t border = 0;
  QuadPoint tl, tr, br, bl;
};

}  // namespace

std::optional<PhoneQuad> find_screen_corners(Frame frame, std::uint32_t width, std::uint32_t height,
                                             const PhoneRect& rect) {
  if (!detail::frame_fits(frame, width, height)) return std::nullopt;
  const std::int64_t x = rect.x, y = rect.y, w = rect.w, h = rect.h;
  const std::int64_t x0 = std::max<std::int64_t>(x - w / 10, 0), y0 = std::max<std::int64_t>(y - h / 16, 0);
  const std::int64_t x1 = std::min<std::int64_t>(x + w + w / 10, width - 1);
  const std::int64_t y1 = std::min<std::int64_t>(y + h + h / 16, height - 1);
  if (x1 < x0 || y1 < y0) return std::nullopt;
  const std::int64_t gw = (x1 - x0) / 2, gh = (y1 - y0) / 2, cols = gw + 1, rows = gh + 1;

  std::vector<std::uint32_t> samples;
  for (std::int64_t j = 1; j <= 11; ++j) {
    for (std::int64_t k = 1; k <= 7; ++k) {
      samples.push_back(luma(detail::pixel_clamped(frame, width, height, x + k * w / 8, y + j * h / 12)));
    }
  }
  std::sort(samples.begin(), samples.end());
  const std::int64_t p75 = samples[3 * samples.size() / 4];
  if (p75 < 60 || cols < 4) return std::nullopt;

  std::vector<std::uint8_t> grid(static_cast<std::size_t>(cols * rows));
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < cols; ++c) {
      grid[static_cast<std::size_t>(r * cols + c)] =
          static_cast<std::uint8_t>(luma(detail::pixel_clamped(frame, width, height, x0 + 2 * c, y0 + 2 * r)));
    }
  }
  std::vector<std::uint8_t> marked(grid.size());
  std::vector<std::int64_t> stack;
  for (const std::int64_t f : {11, 14, 16, 18}) {
    const std::int64_t t = p75 * f / 20;
    std::fill(marked.begin(), marked.end(), 0);
    auto open = [&](std::int64_t c, std::int64_t r) {
      if (c < 0 || r < 0 || c >= cols || r >= rows) return false;
      const auto i = static_cast<std::size_t>(r * cols + c);
      return !marked[i] && grid[i] >= t;
    };
    std::optional<Region> best;
    for (const std::int64_t slot : {2, 1, 3, 4, 0, 5}) {
      const std::int64_t sr = (2 * slot + 1) * rows / 12, cc = cols / 2;
      std::optional<std::int64_t> seed;
      for (std::int64_t d = 0; d < cols / 4 && !seed; ++d) {
        for (std::int64_t dy = -d; dy <= d && !seed; ++dy) {
          for (std::int64_t dx = -d; dx <= d && !seed; ++dx) {
            if (open(cc + dx, sr + dy)) seed = (sr + dy) * cols + cc + dx;
          }
        }
      }
      if (!seed) continue;
      Region reg;
      double best_sum_min = 0, best_sum_max = 0, best_diff_max = 0, best_diff_min = 0;
      marked[static_cast<std::size_t>(*seed)] = 1;
      stack.assign(1, *seed);
      while (!stack.empty()) {
        const std::int64_t i = stack.back();
        stack.pop_back();
        const std::int64_t c = i % cols, r = i / cols;
        const QuadPoint p{static_cast<double>(x0 + 2 * c), static_cast<double>(y0 + 2 * r)};
        const double sum = p.x + p.y, diff = p.x - p.y;
        if (reg.count == 0 || sum < best_sum_min) best_sum_min = sum, reg.tl = p;
        if (reg.count == 0 || sum > best_sum_max) best_sum_max = sum, reg.br = p;
        if (reg.count == 0 || diff > best_diff_max) best_diff_max = diff, reg.tr = p;
        if (reg.count == 0 || diff < best_diff_min) best_diff_min = diff, reg.bl = p;
        ++reg.count;
        if (c == 0 || r == 0 || c == gw || r == gh) ++reg.border;
        const std::int64_t nb[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
        for (const auto& n : nb) {
          if (open(n[0], n[1])) {
            marked[static_cast<std::size_t>(n[1] * cols + n[0])] = 1;
            stack.push_back(n[1] * cols + n[0]);
          }
        }
      }
      if (!best || reg.count > best->count) best = reg;
    }
    if (!best) continue;
    const Region& b = *best;
    const double top = dist(b.tl, b.tr), left = dist(b.tl, b.bl), bottom = dist(b.bl, b.br), right = dist(b.tr, b.br);
    const double fw = static_cast<double>(w), fh = static_cast<double>(h), area4 = 4.0 * static_cast<double>(b.count);
    const bool ok = b.border <= (gw + gh + 2) / 4 && top >= 0.5 * fw && 0.5 * fw * fh <= area4 &&
                    area4 <= 1.2 * fw * fh && left >= 0.5 * fh && top <= left &&
                    std::fabs(top / bottom - 1) <= 0.25 && std::fabs(left / right - 1) <= 0.25;
    if (ok) return PhoneQuad{{b.tl, b.tr, b.br, b.bl}};
  }
  return std::nullopt;
}

PhoneRect find_screen_edges(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& rect) {
  if (!detail::frame_fits(frame, width, height)) return rect;
  const std::int64_t x = rect.x, y = rect.y, w = rect.w, h = rect.h;
  const std::int64_t cx = x + w / 2, cy = y + h / 2;
  auto clamp32 = [](std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX)); };
  std::vector<std::uint32_t> centre = row_luma(frame, width, height, clamp32(cy), clamp32(x + w / 4), clamp32(x + 3 * w / 4));
  std::uint32_t t = 100;
  if (!centre.empty()) {
    t = base::upper_median(centre) / 2;
  }
  std::vector<std::int64_t> rows, cols;
  for (std::int64_t k = 1; k <= 7; ++k) rows.push_back(y + k * h / 8);
  for (std::int64_t k = 1; k <= 5; ++k) cols.push_back(x + k * w / 6);
  const std::int64_t m = w / 10;
  const std::int64_t left_limit = std::max<std::int64_t>(x - m, 0), top_limit = std::max<std::int64_t>(y - m, 0);
  const std::int64_t right_limit = std::min<std::int64_t>(x + w + m, width - 1);
  const std::int64_t bottom_limit = std::min<std::int64_t>(y + h + m, height - 1);
  auto median = [](std::vector<std::int64_t> v) { return base::upper_median(v); };
  const std::int64_t L = median(bright_edge_left(frame, width, height, rows, cx, left_limit, t));
  const std::int64_t R = median(bright_edge_right(frame, width, height, rows, cx, right_limit, t));
  const std::int64_t T = median(bright_edge_up(frame, width, height, cols, cy, top_limit, t));
  const std::int64_t B = median(bright_edge_down(frame, width, height, cols, cy, bottom_limit, t));
  if (R - L < w / 2 || B - T < h / 2) return rect;
  return {clamp32(L), clamp32(T), clamp32(R - L + 1), clamp32(B - T + 1)};
}

}  // namespace phone
